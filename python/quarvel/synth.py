"""Event files made with the project's writer, for tests and benchmarks.

An event is a dict with the event-header fields ``run_id``, ``event_id``,
``running_event_id``, ``first_ls_id``, ``seconds``, ``nanoseconds``,
``event_type``, ``event_version``, ``additional_info`` and ``stations``, a list
of station dicts with ``lsid``, ``hardware_type`` (1 to 7, or "german",
"french", "dutch", "dummy"), ``hardware_version``, ``version`` (None for the
old layout without the version word), ``event_nr``, ``gps_seconds``,
``gps_nanoseconds``, ``trigger_flag``, ``trigger_kinds`` (names as
Station.trigger_kinds gives them), ``trigger_pos``, ``sampling_freq``,
``channel_mask``, ``traces`` (channels x samples), ``info_words``,
``signal_thresholds``, ``noise_thresholds`` (four values or None each),
``lna1_on`` and ``lna2_on``. Missing fields take the writer's defaults.
"""

import os

import numpy as np

import quarvel
from quarvel import _output

from ._quarvel import (ADC_RESOLUTIONS, HARDWARE_TYPES, SAMPLING_FREQUENCIES, hardware_type_named,
                       write_event_file)


def _station(station):
    station = dict(station)
    hardware = station.get("hardware_type", 3)
    if isinstance(hardware, str):
        hardware = hardware_type_named(hardware)
        station["hardware_type"] = hardware
    traces = station.get("traces")
    if traces is not None:
        traces = np.asarray(traces)
        if traces.ndim == 1:
            traces = traces[np.newaxis, :]
        if traces.size and (traces.dtype.kind not in "ui" or traces.min() < 0
                            or traces.max() >= 1 << ADC_RESOLUTIONS.get(hardware, 16)):
            raise ValueError(f"station {station.get('lsid')}: samples must be integers of "
                             f"{ADC_RESOLUTIONS.get(hardware, 16)} bits")
        station["traces"] = np.ascontiguousarray(traces, dtype=np.uint16)
    return station


def _event(event):
    event = dict(event)
    event["stations"] = [_station(s) for s in event.get("stations", [])]
    return event


def write_file(path, events, header=None):
    """Writes an event file: `header` (a dict of file-header fields), then
    every event of `events`, which may be any iterable. Returns the number of
    events written. The file appears only when complete; on a failure an
    existing file of that name stays as it was."""
    path = os.fspath(path)
    with _output.replacing(path) as temporary:
        try:
            return write_event_file(temporary, dict(header or {}),
                                    (_event(e) for e in events))
        except quarvel.QuarvelError as error:
            raise quarvel.QuarvelError(str(error).replace(temporary, path)) from None


# Stations of a synthetic run: (lsid, hardware, hardware version, version
# word, channel mask). Every hardware type and both packings of Dutch data,
# the old German layout without the version word among them.
ROSTER = (
    (11, "german", 2, 2, 0xF),
    (12, "german", 0, None, 0x3),
    (21, "dutch", 6, 2, 0xF),
    (23, "dutch", 2, 2, 0x5),
    (31, "french", 1, 2, 0x3),
    (41, "dummy", 0, 2, 0x0),
)


def synthetic_events(events=20, seed=1, tracelength=256, run_id=1, roster=ROSTER):
    """Events of a synthetic run: every station of `roster` in every event,
    noise around the baseline plus a pulse in every trace. The same seed gives
    the same events."""
    rng = np.random.default_rng(seed)
    seconds = 1_300_000_000
    made = []
    for number in range(1, events + 1):
        seconds += int(rng.integers(1, 5))
        stations = []
        for lsid, hardware, hw_version, version, mask in roster:
            channels = bin(mask & 0xF).count("1")
            # French converters deliver 14 bits in 16-bit words.
            bits = 14 if hardware == "french" else 12
            station = {
                "lsid": lsid,
                "hardware_type": hardware,
                "hardware_version": hw_version,
                "version": version,
                "event_nr": number & 0xFFFF,
                "gps_seconds": seconds,
                "gps_nanoseconds": int(rng.integers(0, 1_000_000_000)),
                "trigger_pos": tracelength // 2,
                "sampling_freq": SAMPLING_FREQUENCIES.get(HARDWARE_TYPES[hardware], 0),
                "channel_mask": mask,
            }
            if hardware != "dummy":
                station["trigger_kinds"] = ["self"]
                baseline = 1 << (bits - 1)
                noise = rng.normal(0, 20, size=(channels, tracelength))
                pulse = np.zeros(tracelength)
                at = int(rng.integers(tracelength // 4, tracelength // 2))
                width = min(32, tracelength - at)
                pulse[at:at + width] = 400 * np.exp(-np.arange(width) / 6) * np.cos(
                    0.6 * np.arange(width))
                samples = np.clip(np.rint(baseline + noise + pulse), 0, (1 << bits) - 1)
                station["traces"] = samples.astype(np.uint16)
                station["signal_thresholds"] = [100 + lsid if c < 2 else None for c in range(4)]
            stations.append(station)
        made.append({
            "run_id": run_id,
            "event_id": number,
            "running_event_id": number,
            "seconds": seconds,
            "nanoseconds": int(rng.integers(0, 1_000_000_000)),
            "event_type": 0x01,
            "stations": stations,
        })
    return made


def synthetic_run(path, events=20, seed=1, tracelength=256, run_id=1, file_id=1):
    """Writes a synthetic run file (see synthetic_events) and returns its events."""
    made = synthetic_events(events, seed, tracelength, run_id)
    write_file(path, made, {"run_id": run_id, "file_id": file_id})
    return made

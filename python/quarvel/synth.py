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
from quarvel._paths import name_list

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


def synthetic_run(path, events=20, seed=1, tracelength=0, run_id=1, file_id=1, hardware=()):
    """Writes a realistic synthetic run file with the project's one generator,
    the one `quarvel synth` uses: the same arguments give the same bytes.
    Several stations per event of mixed hardware types and versions, noise
    plus a pulse in every trace, increasing event times, plausible trigger
    kinds and thresholds. `events` is 0 to 1000000, as for the tool.
    `tracelength` (samples per channel, rounded up to a multiple of 4, at
    most 65532) replaces each station's own when given; `hardware` names
    the types to use ("german", "dutch", "french", "dummy", one name alone
    for that type only; all when empty).
    Returns the number of station blocks written."""
    from ._quarvel import write_synthetic_run

    names = [hardware] if isinstance(hardware, bytes) else name_list(hardware)
    for name in names:
        if not isinstance(name, str):
            raise TypeError(f"hardware names types such as 'german', not {name!r}")
    types = [hardware_type_named(name) for name in names]
    path = os.fspath(path)
    with _output.replacing(path) as temporary:
        try:
            return write_synthetic_run(temporary, int(events), int(seed), int(run_id),
                                       int(file_id), int(tracelength), types)
        except quarvel.QuarvelError as error:
            raise quarvel.QuarvelError(str(error).replace(temporary, path)) from None

"""Shared fixtures: run files written by the project's writer."""

import gc

import numpy as np
import pytest

import quarvel
import quarvel.synth

UTC_MINUS_GPS = 315964815  # what the reader takes off stamps stored in UTC


def traces_for(hardware, channels, length, seed):
    """Distinct samples over the whole range of the hardware's sample width."""
    bits = 16 if hardware == "french" else 12
    rng = np.random.default_rng(seed)
    return rng.integers(0, 1 << bits, size=(channels, length), dtype=np.uint16)


def station(lsid, hardware, hw_version=2, version=2, mask=0xF, length=8, seed=0, **fields):
    """A station dict for quarvel.synth with traces for every present channel."""
    described = {"lsid": lsid, "hardware_type": hardware, "hardware_version": hw_version,
                 "version": version, "channel_mask": mask, "sampling_freq": 200}
    if hardware != "dummy":
        described["traces"] = traces_for(hardware, bin(mask & 0xF).count("1"), length,
                                         seed * 1000 + lsid)
    described.update(fields)
    return described


def event(event_id, stations, **fields):
    described = {"run_id": 123, "event_id": event_id, "running_event_id": 1000 + event_id,
                 "seconds": 1_300_000_000 + event_id, "nanoseconds": 500 + event_id,
                 "event_type": 0x01, "stations": stations}
    described.update(fields)
    return described


# Every hardware type, version and layout the reader distinguishes: German with
# and without the version word, Dutch in both packings, French, dummy.
ROSTER = [
    dict(lsid=11, hardware="german", hw_version=2, mask=0xF, gps_seconds=1_300_000_011,
         signal_thresholds=[300, 301, None, None], trigger_kinds=["external_fd_t3"]),
    dict(lsid=12, hardware="german", hw_version=0, version=None, mask=0x5,
         gps_seconds=1_262_304_000, trigger_kinds=["self"]),
    dict(lsid=21, hardware="dutch", hw_version=6, mask=0xA, gps_seconds=1_300_000_021,
         signal_thresholds=[None, 310, None, 312], noise_thresholds=[None, 20, None, 22],
         trigger_kinds=["random"]),
    dict(lsid=23, hardware="dutch", hw_version=2, mask=0x1, length=12, trigger_kinds=["calib"]),
    dict(lsid=31, hardware="french", hw_version=1, mask=0x3, gps_seconds=1_300_000_031,
         signal_thresholds=[0x123, 0x456, None, None], lna1_on=True, lna2_on=False,
         trigger_kinds=["external_el"]),
    dict(lsid=41, hardware="dummy", mask=0x0),
]


def roster_events(count=3):
    return [event(n, [station(seed=n, **member) for member in ROSTER]) for n in range(1, count + 1)]


@pytest.fixture
def run_events():
    return roster_events()


@pytest.fixture
def run_path(tmp_path, run_events):
    """A run file of every hardware type, named after the DAQ's convention."""
    path = tmp_path / "kv000123.f0007"
    quarvel.synth.write_file(path, run_events, {"run_id": 123, "file_id": 7})
    return path


@pytest.fixture(autouse=True)
def no_run_left_open():
    """A test that drops an open run must not keep the next one from opening."""
    yield
    gc.collect()

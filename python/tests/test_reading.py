"""Reading runs: the header, iteration, events and stations of every hardware
type against what the writer wrote."""

import os
import subprocess

import numpy as np
import pytest

import quarvel
import quarvel.synth
from conftest import ROSTER, UTC_MINUS_GPS, event, station

HARDWARE = {"german": 3, "french": 2, "dutch": 1, "dummy": 7}


def test_header_and_numbers_from_the_name(run_path):
    with quarvel.open(run_path) as run:
        assert run.header == {"length": 36, "run_id": 123, "run_mode": 1, "file_id": 7,
                              "first_event_id": 1, "first_event_time": 1_300_000_001,
                              "last_event_id": 3, "last_event_time": 1_300_000_003,
                              "additional_info": (0, 1)}
        assert (run.run_number, run.file_number) == (123, 7)
        assert run.path == str(run_path) and not run.closed
    assert run.closed


@pytest.mark.parametrize("name, numbers", [
    ("kvt000042.f0003", (42, 3)),
    ("kv000000.f0001", (None, 1)),
    ("run.dat", (None, None)),
])
def test_numbers_from_other_names(tmp_path, name, numbers):
    path = tmp_path / name
    quarvel.synth.write_file(path, [])
    with quarvel.open(path) as run:
        assert (run.run_number, run.file_number) == numbers


@pytest.mark.parametrize("buffered", [False, True])
def test_events_and_stations_read_back_as_written(run_path, run_events, buffered):
    seen = 0
    with quarvel.open(run_path, buffered=buffered) as run:
        for index, (read, written) in enumerate(zip(run, run_events, strict=True)):
            assert read.index == index
            assert (read.run_id, read.event_id, read.running_event_id) == (123, index + 1,
                                                                          1001 + index)
            assert (read.first_ls_id, read.nanoseconds) == (11, written["nanoseconds"])
            assert (read.event_type, read.event_version) == (0x01, 2)
            assert read.gps_seconds == written["seconds"]  # version 2: already GPS
            assert read.trigger_kinds == ("self",)
            assert read.ls_count == len(read) == len(ROSTER)
            assert [s.lsid for s in read.stations] == [m["lsid"] for m in ROSTER]
            for got, wrote in zip(read, written["stations"], strict=True):
                assert got.hardware_type == HARDWARE[wrote["hardware_type"]]
                assert got.hardware == wrote["hardware_type"]
                expected = wrote.get("traces", np.zeros((0, 0), np.uint16))
                assert got.traces.dtype == np.uint16
                np.testing.assert_array_equal(got.traces, expected)
                for row, channel in enumerate(got.channels):
                    np.testing.assert_array_equal(got.trace(channel), expected[row])
            seen += 1
    assert seen == len(run_events)


def test_station_fields_of_every_hardware_type(run_path):
    with quarvel.open(run_path) as run:
        stations = {s.lsid: s for s in next(iter(run))}
        german, old_german, dutch, old_dutch, french, dummy = stations.values()

        assert (german.hardware_version, german.version, german.channels) == (2, 2, (1, 2, 3, 4))
        assert german.signal_thresholds == (300, 301, None, None)
        assert german.noise_thresholds == (None,) * 4
        assert set(german.trigger_kinds) == {"external_t3", "external_fd_t3", "external_gui_t3"}
        assert german.gps_seconds == 1_300_000_011
        assert (german.tracelength, german.sampling_freq, german.adc_resolution) == (8, 200, 12)

        # The old layout has no version word: its stamps are UTC.
        assert (old_german.version, old_german.channels) == (0, (1, 3))
        assert old_german.gps_seconds == 1_262_304_000 - UTC_MINUS_GPS
        assert old_german.trigger_kinds == ("self",)

        assert dutch.channels == (2, 4) and dutch.channel_mask == 0xA
        assert dutch.signal_thresholds == (None, 310, None, 312)
        assert dutch.noise_thresholds == (None, 20, None, 22)
        assert dutch.trigger_kinds == ("random",)
        assert (old_dutch.hardware_version, old_dutch.tracelength) == (2, 12)
        assert old_dutch.trigger_kinds == ("calib",)

        assert french.signal_thresholds == (0x123, 0x456, None, None)
        assert french.trigger_kinds == ("external_el",)
        assert (french.info_words[10], french.info_words[11]) == (0x8123, 0x0456)
        assert french.info_words.dtype == np.uint16 and len(french.info_words) >= 12

        assert (dummy.hardware, dummy.channels, dummy.traces.shape) == ("dummy", (), (0, 0))
        assert dummy.trigger_kinds == ()


def test_station_lookup_and_indexing(run_path):
    with quarvel.open(run_path) as run:
        first = next(iter(run))
        assert first.station(31).hardware == "french"
        assert first[-1].lsid == 41 and first[0].lsid == 11
        with pytest.raises(KeyError, match="no station 99"):
            first.station(99)
        with pytest.raises(IndexError):
            first[len(ROSTER)]
        with pytest.raises(ValueError, match="no channel 1 .present: 2, 4."):
            first.station(21).trace(1)


@pytest.mark.parametrize("event_type, kinds", [
    (0x01, ("self",)),
    (0x28, ("external_t3",)),
    (0x11, ("self", "random")),
    (0x06, ("external_el", "calib")),
    (0x80, ()),
])
def test_event_trigger_kinds(tmp_path, event_type, kinds):
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.write_file(path, [event(1, [station(1, "german")], event_type=event_type)])
    with quarvel.open(path) as run:
        assert next(iter(run)).trigger_kinds == kinds


@pytest.mark.parametrize("first_block_version, seconds", [
    (1, 1_262_304_000 - UTC_MINUS_GPS),  # old event, old first block: UTC converted
    (2, 1_262_304_000),  # the first block says GPS
])
def test_time_of_an_old_event_follows_its_first_block(tmp_path, first_block_version, seconds):
    path = tmp_path / "kv000001.f0001"
    blocks = [station(1, "german", version=first_block_version), station(2, "german", version=1)]
    quarvel.synth.write_file(path, [event(1, blocks, event_version=1, seconds=1_262_304_000)])
    with quarvel.open(path) as run:
        read = next(iter(run))
        read[1].lsid  # selecting another block must not change the event's time
        assert read.gps_seconds == seconds


def test_iterating_again_starts_at_the_first_event(run_path):
    with quarvel.open(run_path, buffered=True) as run:
        first = [e.event_id for e in run]
        partly = iter(run)
        next(partly)
        next(partly)
        assert [e.event_id for e in run] == first == [1, 2, 3]


def test_a_run_without_events(tmp_path):
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.write_file(path, [])
    with quarvel.open(path) as run:
        assert list(run) == []
        assert run.header["first_event_id"] == -1


def test_hardware_names_of_the_format(tmp_path):
    assert quarvel.synth.HARDWARE_TYPES == HARDWARE
    # The older name of the dummy type is taken on input; reading gives the canonical one.
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.write_file(path, [event(1, [station(1, "ospa", mask=0x0, traces=None),
                                              station(2, "French", mask=0x1)])])
    with quarvel.open(path) as run:
        stations = list(next(iter(run)).stations)
        assert [s.hardware for s in stations] == ["dummy", "french"]
    with pytest.raises(KeyError, match="unknown hardware type 'swiss'"):
        quarvel.synth.write_file(path, [event(1, [station(1, "swiss")])])


def test_synthetic_runs_state_the_sampling_frequency_of_each_hardware(tmp_path):
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.synthetic_run(path, events=3, tracelength=16)
    with quarvel.open(path) as run:
        frequencies = {s.hardware: s.sampling_freq for e in run for s in e.stations}
        lengths = {s.tracelength for e in run for s in e.stations if s.hardware != "dummy"}
    assert frequencies == {"german": 80, "dutch": 200, "french": 180, "dummy": 0}
    assert lengths == {16}


def test_one_generator_for_the_tool_and_python(tmp_path):
    tool = os.environ.get("QUARVEL_CLI")
    if not tool or not os.path.exists(tool):
        pytest.skip("the quarvel tool is not built")
    for args, kwargs in [([], {}), (["--events", "7", "--seed", "5", "--hardware", "ospa,dutch"],
                                    {"events": 7, "seed": 5, "hardware": ["dummy", "dutch"]})]:
        by_tool, by_python = tmp_path / "kv000042.f0001", tmp_path / "python.f0001"
        subprocess.run([tool, "synth", "-o", str(by_tool), *args], check=True,
                       capture_output=True, timeout=60)
        quarvel.synth.synthetic_run(by_python, run_id=42, **kwargs)
        assert by_tool.read_bytes() == by_python.read_bytes()
    with pytest.raises(KeyError, match="unknown hardware type 'swiss'"):
        quarvel.synth.synthetic_run(by_python, hardware=["swiss"])


# Counts the generator cannot make are refused, by the tool and by Python
# alike, and an existing file stays as it was. (Python alone sets a trace
# length: the tool's stations keep their own.)
@pytest.mark.parametrize("option, value, python, tool", [
    ("--events", -1, "events must not be negative",
     "--events: Value -1 not in range 0 to 1000000"),
    ("--events", 1000001, "events must be at most 1000000",
     "--events: Value 1000001 not in range 0 to 1000000"),
    ("--seed", -1, "seed must not be negative",
     "--seed: '-1' is not a whole number from 0 to 18446744073709551615"),
    ("--seed", 2**64, "seed must be at most 18446744073709551615",
     "--seed: '18446744073709551616' is not a whole number from 0 to 18446744073709551615"),
    (None, {"tracelength": -4}, "tracelength must not be negative", None),
    (None, {"tracelength": 65533}, "tracelength must be at most 65532", None),
    (None, {"run_id": 2**31}, "run_id must be at most 2147483647", None),
    (None, {"file_id": -2**31 - 1}, "file_id must be at least -2147483648", None),
])
def test_counts_the_generator_cannot_make_are_refused(tmp_path, option, value, python, tool):
    path = tmp_path / "kv000042.f0001"
    path.write_bytes(b"kept")
    arguments = value if option is None else {option.lstrip("-"): value}
    with pytest.raises(ValueError) as raised:
        quarvel.synth.synthetic_run(path, **arguments)
    assert raised.value.args == (python,)
    assert path.read_bytes() == b"kept" and os.listdir(tmp_path) == [path.name]
    if option is None:
        return
    command = os.environ.get("QUARVEL_CLI")
    if not command or not os.path.exists(command):
        pytest.skip("the quarvel tool is not built")
    refused = subprocess.run([command, "synth", "-o", str(path), option, str(value)],
                             capture_output=True, text=True, timeout=60)
    assert (refused.returncode, refused.stdout) == (2, "")
    assert refused.stderr.splitlines()[0] == tool
    assert path.read_bytes() == b"kept" and os.listdir(tmp_path) == [path.name]


def test_counts_at_the_generator_s_bounds_are_made(tmp_path):
    path = tmp_path / "kv000042.f0001"
    assert quarvel.synth.synthetic_run(path, events=0, seed=2**64 - 1) == 0
    assert path.stat().st_size == 40  # the file header alone
    # The longest trace passes the check; whether a block holds it depends on
    # its channels, which the writer says.
    with pytest.raises(quarvel.QuarvelError, match="more than the 65535 its length can hold$"):
        quarvel.synth.synthetic_run(path, events=1, tracelength=65532)
    assert path.stat().st_size == 40

"""Export to HDF5: the layout read back with h5py, chunked datasets, and
files that cannot be read."""

import pathlib
import subprocess
import sys

import h5py
import numpy as np
import pytest

import quarvel
import quarvel.export
import quarvel.synth
from conftest import event, roster_events, station


@pytest.fixture
def two_runs(tmp_path, run_path):
    other = tmp_path / "kv000124.f0001"
    quarvel.synth.write_file(other, roster_events(5)[3:], {"run_id": 124})
    return [run_path, other]


def traces_of(group, row):
    rows, offset = group["stations/trace_rows"][row], group["stations/trace_offset"][row]
    length = group["stations/tracelength"][row]
    return group["traces"][offset:offset + rows * length].reshape(rows, length)


@pytest.mark.parametrize("chunk_events", [1, 1024])
def test_events_stations_and_traces_read_back(two_runs, tmp_path, chunk_events):
    output = tmp_path / "runs.h5"
    quarvel.export.export(two_runs + [two_runs[0]], output, chunk_events=chunk_events)
    with h5py.File(output) as exported:
        assert exported.attrs["format"] == "quarvel-hdf5" and exported.attrs["format_version"] == 1
        assert list(exported["runs"]) == ["kv000123.f0007", "kv000123.f0007~2", "kv000124.f0001"]
        for name, path in [("kv000123.f0007", two_runs[0]), ("kv000124.f0001", two_runs[1])]:
            group = exported["runs"][name]
            assert group.attrs["path"] == str(path)
            with quarvel.open(path) as run:
                assert group.attrs["run_number"] == run.run_number
                assert group.attrs["header_run_id"] == run.header["run_id"]
                for column, values in run.events().items():
                    np.testing.assert_array_equal(group["events"][column][()], values)
                for column, values in run.stations().items():
                    np.testing.assert_array_equal(group["stations"][column][()], values)
                row = 0
                for read in run:
                    for block in read:
                        np.testing.assert_array_equal(traces_of(group, row), block.traces)
                        row += 1
                assert row == len(group["stations/lsid"])
            for dataset in [group["traces"], group["events/event_id"], group["stations/lsid"]]:
                assert dataset.chunks is not None and dataset.maxshape == (None,)


def test_a_run_without_events_gets_empty_columns(tmp_path):
    path, output = tmp_path / "kv000001.f0001", tmp_path / "empty.h5"
    quarvel.synth.write_file(path, [])
    quarvel.export.export([path], output)
    with h5py.File(output) as exported:
        group = exported["runs/kv000001.f0001"]
        assert group["events/event_id"].shape == (0,) and group["stations/lsid"].shape == (0,)
        assert group["traces"].shape == (0,)


def test_a_file_that_cannot_be_read_is_named_and_nothing_is_written(two_runs, tmp_path):
    broken, output = tmp_path / "kv000125.f0001", tmp_path / "runs.h5"
    quarvel.synth.write_file(broken, [event(1, [station(1, "german")])] * 2)
    broken.write_bytes(broken.read_bytes()[:-10])
    with pytest.raises(quarvel.QuarvelError, match=f"^{broken}: cannot read the event at byte .* after event_id 1:"):
        quarvel.export.export(two_runs + [broken], output)
    assert list(tmp_path.glob("runs.h5*")) == []


def test_the_export_command(two_runs, tmp_path):
    output = tmp_path / "runs.h5"
    done = subprocess.run([sys.executable, "-m", "quarvel", "export", *map(str, two_runs),
                           "-o", str(output)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    with h5py.File(output) as exported:
        assert len(exported["runs/kv000124.f0001/events/event_id"]) == 2
    done = subprocess.run([sys.executable, "-m", "quarvel", "export", str(tmp_path / "none"),
                           "-o", str(output)], capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stderr) == (
        1, f"python3 -m quarvel export: {tmp_path / 'none'}: No such file or directory\n")


def test_an_output_that_is_not_a_regular_file_is_refused_and_left(two_runs, tmp_path):
    directory = tmp_path / "out.h5"
    directory.mkdir()
    with pytest.raises(quarvel.QuarvelError) as raised:
        quarvel.export.export(two_runs, directory)
    assert str(raised.value) == f"{directory}: not a regular file (a directory)"
    assert directory.is_dir()
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        [p.name for p in map(pathlib.Path, two_runs) if p.parent == tmp_path] + ["out.h5"])

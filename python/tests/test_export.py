"""Export to HDF5: the layout read back with h5py, chunked datasets, and
files that cannot be read."""

import json
import os
import pathlib
import shutil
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


def numeric(table):
    """The columns the export writes, with nulls as their fill values."""
    return {name: (values.filled() if isinstance(values, np.ma.MaskedArray) else values)
            for name, values in table.items() if values.dtype != object}


@pytest.mark.parametrize("step_size, compression", [(1, "lzf"), ("64 MB", "gzip"),
                                                    ("2 kB", None)])
def test_events_stations_and_traces_read_back(two_runs, tmp_path, step_size, compression):
    output = tmp_path / "runs.h5"
    quarvel.export.export(two_runs + [two_runs[0]], output, step_size=step_size,
                          compression=compression)
    with h5py.File(output) as exported:
        assert exported.attrs["format"] == "quarvel-hdf5" and exported.attrs["format_version"] == 2
        assert list(exported["runs"]) == ["kv000123.f0007", "kv000123.f0007~2", "kv000124.f0001"]
        for name, path in [("kv000123.f0007", two_runs[0]), ("kv000124.f0001", two_runs[1])]:
            group = exported["runs"][name]
            assert group.attrs["path"] == str(path)
            with quarvel.open(path) as run:
                assert group.attrs["run_number"] == run.run_number
                assert group.attrs["header_run_id"] == run.header["run_id"]
                for column, values in numeric(run.events()).items():
                    np.testing.assert_array_equal(group["events"][column][()], values)
                for column, values in numeric(run.stations()).items():
                    np.testing.assert_array_equal(group["stations"][column][()], values)
                row = 0
                for read in run:
                    for block in read:
                        np.testing.assert_array_equal(traces_of(group, row), block.traces)
                        row += 1
                assert row == len(group["stations/lsid"])
            for dataset in [group["traces"], group["events/event_id"], group["stations/lsid"]]:
                assert dataset.chunks is not None and dataset.maxshape == (None,)
                assert dataset.compression == compression


def test_a_file_name_that_is_not_utf8(run_path, tmp_path):
    """HDF5 names are UTF-8: the group shows the byte that is not as \\xNN, and
    the path attribute keeps the name's bytes, by which the file is found."""
    path = os.fsencode(tmp_path) + b"/kv\xe9.f0001"
    shutil.copyfile(run_path, path)
    output = tmp_path / "runs.h5"
    quarvel.export.export([os.fsdecode(path), run_path], output)
    with h5py.File(output) as exported:
        assert list(exported["runs"]) == ["kv000123.f0007", "kv\\xe9.f0001"]
        group = exported["runs/kv\\xe9.f0001"]
        # h5py gives the bytes back as os.fsdecode does.
        assert group.attrs["path"] == os.fsdecode(path)
        assert exported["runs/kv000123.f0007"].attrs["path"] == str(run_path)
        with quarvel.open(run_path) as run:
            np.testing.assert_array_equal(group["events/event_id"], run.events()["event_id"])


@pytest.mark.parametrize("alone", [str, pathlib.Path, os.fsencode])
def test_one_path_alone_stands_for_a_list_of_it(run_path, tmp_path, alone):
    """A string is not a list of one-letter paths."""
    output = tmp_path / "one.h5"
    quarvel.export.export(alone(run_path), output)
    with h5py.File(output) as exported, quarvel.open(run_path) as run:
        assert list(exported["runs"]) == [os.path.basename(run_path)]
        np.testing.assert_array_equal(exported["runs"][os.path.basename(run_path)]
                                      ["events/event_id"], run.events()["event_id"])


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


def test_datasets_carry_the_schema_and_fill_values(run_path, tmp_path):
    output = tmp_path / "runs.h5"
    quarvel.export.export([run_path], output)
    with h5py.File(output) as exported, quarvel.open(run_path) as run:
        stations = exported["runs/kv000123.f0007/stations"]
        threshold = stations["signal_threshold_3"]
        assert threshold.attrs["unit"] == "ADC counts"
        assert threshold.attrs["description"] == "signal threshold of channel 3"
        assert threshold.attrs["null_when"].startswith("channel 3 is absent")
        assert threshold.attrs["fill_value"] == 0xFFFF == threshold.fillvalue
        assert stations["gps_time_ns"].attrs["unit"] == "ns"
        assert "fill_value" not in stations["lsid"].attrs
        assert json.loads(stations.attrs["hardware_names"])["7"] == "dummy"
        table = run.stations()
        # Where the table is null the dataset holds the fill value, and only there.
        filled = threshold[()] == threshold.attrs["fill_value"]
        np.testing.assert_array_equal(filled, np.ma.getmaskarray(table["signal_threshold_3"]))
        times = stations["gps_time_ns"][()]
        assert times.dtype == np.int64
        # Chunks are sized for the data: a small run gets chunks of its own size.
        assert stations["lsid"].chunks[0] <= 64


def test_h5dump_reads_the_layout(run_path, tmp_path):
    output = tmp_path / "runs.h5"
    quarvel.export.export([run_path], output, compression="gzip")
    done = subprocess.run(["h5dump", "-H", str(output)], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    header = done.stdout
    assert 'GROUP "kv000123.f0007"' in header
    assert 'DATASET "gps_time_ns"' in header and "H5T_STD_I64LE" in header
    assert 'DATASET "signal_threshold_1"' in header and "H5T_STD_U16LE" in header
    assert 'ATTRIBUTE "unit"' in header
    done = subprocess.run(["h5dump", "-p", "-H", "-d", "/runs/kv000123.f0007/traces",
                           str(output)], capture_output=True, text=True, timeout=60)
    assert "DEFLATE" in done.stdout and "CHUNKED" in done.stdout


def test_progress_bar_on_request(run_path, tmp_path, capsys):
    quarvel.export.export([run_path], tmp_path / "runs.h5", progress=True)
    err = capsys.readouterr().err
    assert "export" in err and "100%" in err
    quarvel.export.export([run_path], tmp_path / "quiet.h5")  # not a terminal: no bar
    assert capsys.readouterr().err == ""


def test_hardware_names_are_the_bindings_and_the_rows(tmp_path):
    """Every hardware kind, and a type outside the format's table: the
    attribute names each type a row carries as the stations table does."""
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.write_file(path, [event(1, [station(1, "german"), station(2, "german"),
                                              station(3, "dutch"), station(4, "french"),
                                              station(5, "dummy", mask=0x0)])])
    content = bytearray(path.read_bytes())
    ls_id_at = 40 + 44 + 4  # the first block: after the event header, its length and event_nr
    content[ls_id_at + 1] = (content[ls_id_at + 1] & ~0x07) | 5
    path.write_bytes(bytes(content))
    output = tmp_path / "runs.h5"
    quarvel.export.export([path], output)
    with h5py.File(output) as exported, quarvel.open(path) as run:
        stations = exported["runs/kv000001.f0001/stations"]
        names = {int(k): v for k, v in json.loads(stations.attrs["hardware_names"]).items()}
        table = run.stations()
        assert list(table["hardware"]) == ["unknown", "german", "dutch", "french", "dummy"]
        assert [names[t] for t in stations["hardware_type"][()]] == list(table["hardware"])
        assert names == {**{n: name for name, n in quarvel.synth.HARDWARE_TYPES.items()},
                         5: "unknown"}


@pytest.fixture(scope="module")
def big_run(tmp_path_factory):
    """A run whose export takes a moment: about 30 MB of traces."""
    path = tmp_path_factory.mktemp("big") / "kv000001.f0001"
    quarvel.synth.synthetic_run(path, events=1000, tracelength=2048)
    return path


# Ctrl-C, a termination or a hangup during an export ends the command line
# as it ends the tool: by the signal, without a traceback, the output absent
# or the old one kept, and no temporary left.
@pytest.mark.parametrize("old", [None, b"the old output\n"])
@pytest.mark.parametrize("stop", ["SIGINT", "SIGTERM", "SIGHUP"])
def test_an_interrupted_export_ends_quietly_and_leaves_no_temporary(big_run, tmp_path, old,
                                                                    stop):
    import signal
    import time

    stop = getattr(signal, stop)
    output = tmp_path / "out.h5"
    if old is not None:
        output.write_bytes(old)
    child = subprocess.Popen([sys.executable, "-m", "quarvel", "export", str(big_run),
                              "-o", str(output), "--step-size", "1 MB"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    # Mid-export: the temporary holds some of the run.
    while child.poll() is None and not any(
            p.stat().st_size > 1 << 20 for p in tmp_path.glob(".out.h5.quarvel-tmp-*")):
        assert time.monotonic() < deadline, "the export wrote no temporary"
        time.sleep(0.01)
    child.send_signal(stop)
    out, err = child.communicate(timeout=60)
    assert (child.returncode, out, err) == (-stop, "", "")
    assert sorted(p.name for p in tmp_path.iterdir()) == ([] if old is None else ["out.h5"])
    if old is not None:
        assert output.read_bytes() == old

"""Tables through run objects: the same rows as the Run's own tables, any
number of runs at once from any threads with the GIL released, and the same
refusals as the tool in the same words."""

import os
import subprocess
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import quarvel
import quarvel.synth


def same_tables(a, b):
    assert list(a) == list(b)
    for name in a:
        assert np.ma.getmaskarray(a[name]).tolist() == np.ma.getmaskarray(b[name]).tolist(), name
        assert np.ma.getdata(a[name]).tolist() == np.ma.getdata(b[name]).tolist(), name


def test_the_rows_of_the_runs_own_tables(run_path):
    read = quarvel.read_tables(run_path, traces=True)
    with quarvel.open(run_path) as run:
        same_tables(read["events"], run.events())
        chunk = next(run.tables(chunk_events=1000, traces=True))
    same_tables(read["stations"], chunk["stations"])
    np.testing.assert_array_equal(read["samples"], chunk["samples"])
    frame = quarvel.read_tables(run_path, library="pd")["stations"]
    assert frame["signal_threshold_3"].dtype == "UInt16"


@pytest.fixture
def four_runs(tmp_path):
    paths = []
    for n in range(4):
        path = tmp_path / f"kv00004{n}.f0001"
        quarvel.synth.synthetic_run(path, events=150 + 10 * n, seed=n, run_id=40 + n)
        paths.append(path)
    return paths


def test_four_threads_reading_four_runs_equal_one_thread(four_runs):
    alone = [quarvel.read_tables(p, traces=True) for p in four_runs]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(lambda p: quarvel.read_tables(p, traces=True), four_runs * 2))
    for i, tables in enumerate(together):
        expected = alone[i % 4]
        for name in ("events", "stations"):
            same_tables(tables[name], expected[name])
        np.testing.assert_array_equal(tables["samples"], expected["samples"])


def test_two_runs_at_once_beside_an_open_run(four_runs):
    with quarvel.open(four_runs[0]) as run:
        first = next(iter(run))
        # The open run keeps its event; other runs are read meanwhile.
        tables = [quarvel.read_tables(p) for p in four_runs[1:3]]
        assert first.current and first.event_id == 1
    assert [t["events"]["event_id"][0] for t in tables] == [1, 1]
    assert len({len(t["events"]["event_id"]) for t in tables}) == 2


def read_open_run(path):
    with quarvel.open(path) as run:
        run.stations()
        for event in run:
            event[0].traces


@pytest.mark.parametrize("read", [lambda p: quarvel.read_tables(p, traces=True), read_open_run],
                         ids=["read_tables", "open"])
def test_the_gil_is_released_while_a_run_is_read(tmp_path, read):
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.synthetic_run(path, events=1500, seed=9)
    done = threading.Event()
    steps = 0

    def reads():
        for _ in range(3):
            read(path)
        done.set()

    reader = threading.Thread(target=reads)
    reader.start()
    while not done.is_set():  # held GIL: this loop would not run during the reads
        steps += 1
    reader.join()
    assert steps > 1000


def refusals(tmp_path):
    short = tmp_path / "short"
    short.write_bytes(b"0123456789ab")
    text = tmp_path / "notes.txt"
    text.write_text("a text of more than forty bytes, which is no run file at all\n")
    return [(short, "not a run file: 12 bytes, shorter than the 40-byte file header"),
            (text, "not a run file: its file header gives a length of 1702109281, run files "
                   "have 36"),
            (tmp_path, "not a regular file (a directory)"),
            (tmp_path / "absent", "No such file or directory")]


def test_open_and_read_tables_refuse_what_the_tool_refuses(tmp_path):
    tool = os.environ.get("QUARVEL_CLI")
    for path, reason in refusals(tmp_path):
        for read in (quarvel.open, quarvel.read_tables):
            with pytest.raises(quarvel.QuarvelError) as raised:
                read(path)
            assert str(raised.value) == f"{path}: {reason}", read
        if tool and os.path.exists(tool) and path != tmp_path:
            done = subprocess.run([tool, "events", str(path)], capture_output=True, text=True,
                                  timeout=60)
            assert (done.returncode, done.stderr) == (1, f"quarvel: {path}: {reason}\n")


def test_a_damaged_event_is_named_in_one_line(tmp_path):
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.synthetic_run(path, events=5, seed=2)
    path.write_bytes(path.read_bytes()[:-7])
    with pytest.raises(quarvel.QuarvelError) as raised:
        quarvel.read_tables(path)
    message = str(raised.value)
    assert message.startswith(f"{path}: event at byte ") and "\n" not in message

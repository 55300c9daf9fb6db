"""Runs opened with quarvel.open, each read through a run object of its own:
interleaved walks of several runs, runs read from several threads, and one
run shared between threads. (The GIL released: test_run_objects.py.)"""

import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import quarvel
import quarvel.synth


@pytest.fixture
def four_runs(tmp_path):
    paths = []
    for n in range(4):
        path = tmp_path / f"kv00005{n}.f0001"
        quarvel.synth.synthetic_run(path, events=60 + 7 * n, seed=10 + n, run_id=50 + n)
        paths.append(path)
    return paths


def digest(path):
    """Everything a walk over the run's objects gives, event by event."""
    rows = []
    with quarvel.open(path) as run:
        for event in run:
            stations = [(s.lsid, s.hardware, s.gps_time_ns, s.signal_thresholds, s.channels,
                         s.traces.tolist()) for s in event]
            rows.append((event.index, event.event_id, event.gps_time_ns, event.trigger_kinds,
                         stations))
    return rows


def test_two_runs_iterated_interleaved_give_each_its_own_events(four_runs):
    a_path, b_path = four_runs[:2]
    alone = {p: quarvel.read_tables(p)["events"]["event_id"].tolist() for p in (a_path, b_path)}
    with quarvel.open(a_path) as a, quarvel.open(b_path) as b:
        seen = {a_path: [], b_path: []}
        walks = {a_path: iter(a), b_path: iter(b)}
        held = {}
        while walks:
            for path in list(walks):
                try:
                    event = next(walks[path])
                except StopIteration:  # the end leaves the run's last event
                    del walks[path]
                    held.pop(path, None)
                    continue
                # The other run's event stays current while this one moves.
                for other, kept in held.items():
                    if other != path:
                        assert kept.current and kept.stations[0].lsid == kept[0].lsid
                held[path] = event
                seen[path].append((event.run_id, event.event_id))
    for path, number in ((a_path, 50), (b_path, 51)):
        assert seen[path] == [(number, i) for i in alone[path]]
    assert len(seen[a_path]) != len(seen[b_path])


def test_four_threads_reading_four_runs_equal_one_thread(four_runs):
    alone = [digest(p) for p in four_runs]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(digest, four_runs * 2))
    for i, rows in enumerate(together):
        assert rows == alone[i % 4]


def test_one_run_shared_by_threads_is_guarded(four_runs):
    """Each whole-table walk of a shared run gives the whole table, or says that
    a newer walk of another thread took the run over; nothing in between."""
    with quarvel.open(four_runs[2]) as run:
        expected = run.stations()["gps_time_ns"].tolist()
        results, errors = [], []

        def read():
            for _ in range(5):
                try:
                    results.append(run.stations()["gps_time_ns"].tolist())
                except quarvel.QuarvelError as error:
                    errors.append(str(error))

        threads = [threading.Thread(target=read) for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert results and all(r == expected for r in results)
    assert len(results) + len(errors) == 20
    assert all(e == f"a newer walk over the events of {four_runs[2]} has moved the reader; this "
               "one cannot go on" for e in errors)


def test_traces_of_a_left_event_stay_valid_and_the_event_raises(four_runs):
    with quarvel.open(four_runs[0]) as run, quarvel.open(four_runs[1]) as other:
        walk = iter(run)
        first = next(walk)
        station = first[0]
        kept = station.traces.copy()
        traces = station.traces
        next(iter(other))
        next(walk)
        with pytest.raises(quarvel.StaleEventError):
            station.traces
        np.testing.assert_array_equal(traces, kept)

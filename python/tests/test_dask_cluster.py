"""A cluster as users start one: a scheduler and two single-threaded workers,
each its own process started from the command line on 127.0.0.1. The
dataframes, map_ranges and map_runs run on it; one worker is killed while
map_runs is half-way through, and every result still comes back."""

import json
import os
import signal
import subprocess
import sys
import threading
import time

import dask
import pandas as pd
import pytest
from distributed import Client

import quarvel
import quarvel.dask
import quarvel.synth

STARTUP_SECONDS = 60


def wait_until(condition, what):
    deadline = time.monotonic() + STARTUP_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError(f"no {what} after {STARTUP_SECONDS} s")
        time.sleep(0.05)


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    """(client, worker processes, directory of the workers' marks)."""
    directory = tmp_path_factory.mktemp("cluster")
    marks = directory / "marks"
    marks.mkdir()
    scheduler_file = directory / "scheduler.json"
    env = dict(os.environ)
    # The workers import quarvel and this test module, as the caller does.
    env["PYTHONPATH"] = os.pathsep.join(
        [os.path.dirname(__file__), os.path.dirname(os.path.dirname(quarvel.__file__)),
         env.get("PYTHONPATH", "")])
    env["QUARVEL_TEST_MARKS"] = str(marks)
    started = []

    def start(module, *arguments):
        log = open(directory / f"{module}-{len(started)}.log", "wb")
        started.append(subprocess.Popen([sys.executable, "-m", f"distributed.cli.{module}",
                                         *arguments], env=env, stdout=log,
                                        stderr=subprocess.STDOUT, cwd=directory))
        log.close()
        return started[-1]

    try:
        start("dask_scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
              "--scheduler-file", str(scheduler_file))
        wait_until(lambda: scheduler_file.exists() and scheduler_file.stat().st_size > 0,
                   "scheduler file")
        address = json.loads(scheduler_file.read_text())["address"]
        assert address.startswith("tcp://127.0.0.1:")
        workers = [start("dask_worker", address, "--host", "127.0.0.1", "--nthreads", "1",
                         "--no-nanny", "--no-dashboard", "--name", f"worker-{n}",
                         "--local-directory", str(directory / f"worker-{n}"))
                   for n in (1, 2)]
        client = Client(address, timeout=STARTUP_SECONDS)
        try:
            client.wait_for_workers(2, timeout=STARTUP_SECONDS)
            yield client, workers, marks
        finally:
            client.close()
    finally:
        for process in reversed(started):
            if process.poll() is None:
                process.terminate()
        for process in started:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


@pytest.fixture(scope="module")
def paths(tmp_path_factory):
    directory = tmp_path_factory.mktemp("runs")
    made = []
    for number in range(1, 13):
        path = str(directory / f"kv{number:06d}.f0001")
        quarvel.synth.synthetic_run(path, 6 + number, seed=number, tracelength=64,
                                    run_id=number)
        made.append(path)
    return made


def local_frame(make, paths, **options):
    return make(paths, **options).compute(scheduler="sync").reset_index(drop=True)


@pytest.mark.parametrize("make", [quarvel.dask.events_dataframe,
                                  quarvel.dask.stations_dataframe])
def test_dataframes_on_the_cluster(cluster, paths, make):
    client, _, _ = cluster
    frame = make(paths, blocksize="4 kB")
    assert frame.npartitions > len(paths)
    on_cluster = client.compute(frame).result().reset_index(drop=True)
    pd.testing.assert_frame_equal(on_cluster, local_frame(make, paths))
    counts = client.compute(frame.groupby("path").size()).result()
    assert counts.sort_index().tolist() == local_frame(make, paths).groupby("path").size().tolist()


def test_skipped_ranges_on_the_cluster(cluster, paths, tmp_path):
    client, _, _ = cluster
    cut = str(tmp_path / "kv000099.f0001")
    with open(paths[0], "rb") as source, open(cut, "wb") as target:
        target.write(source.read()[:5000])
    found = quarvel.dask.events_dataframe([paths[1], cut], blocksize=2000, skip_errors=True)
    frame, skipped = client.compute([found.frame, found.skipped], sync=True)
    alone, alone_skipped = dask.compute(found.frame, found.skipped, scheduler="sync")
    pd.testing.assert_frame_equal(frame.reset_index(drop=True), alone.reset_index(drop=True))
    pd.testing.assert_frame_equal(skipped.reset_index(drop=True),
                                  alone_skipped.reset_index(drop=True))
    assert skipped.path.unique().tolist() == [cut] and skipped.end.max() == 5000


def range_summary(run):
    return os.getpid(), [(event.index, event.event_id) for event in run]


def test_map_ranges_on_the_cluster(cluster, paths):
    client, workers, _ = cluster
    found = quarvel.dask.map_ranges(range_summary, paths, blocksize="4 kB", client=client)
    assert found.errors == {} and found.damage == []
    assert len(found.results) > len(paths)
    # Every range came back, read by the workers, in file and byte order.
    assert list(found.results) == [quarvel.dask.ByteRange(shown, start, end) for
                                   (shown, _, start, end), in
                                   quarvel.dask._partitions(paths, "4 kB")]
    assert {pid for pid, _ in found.results.values()} <= {w.pid for w in workers}
    for path in paths:
        with quarvel.open(path) as run:
            expected = [event.event_id for event in run]
        ranges = [events for key, (_, events) in found.results.items() if key.path == path]
        assert [i for events in ranges for _, i in events] == expected
        assert all([n for n, _ in events] == list(range(len(events))) for events in ranges)


def slow_summary(run):
    """Marks which worker began which run, then takes its time, so that a
    worker can be killed while it holds tasks."""
    marks = os.environ["QUARVEL_TEST_MARKS"]
    open(os.path.join(marks, f"{os.getpid()}-{run.run_number}"), "w").close()
    time.sleep(0.3)
    return run.run_number, run.events()["event_id"].tolist()


def test_map_runs_survives_a_killed_worker(cluster, paths):
    client, workers, marks = cluster
    found = {}
    mapping = threading.Thread(target=lambda: found.update(
        value=quarvel.dask.map_runs(slow_summary, paths, client, group_bytes=None)))
    mapping.start()
    victim = workers[0]
    try:
        # Half-way: the victim has begun a run and half the runs have begun.
        wait_until(lambda: len(os.listdir(marks)) >= len(paths) // 2 and any(
            m.startswith(f"{victim.pid}-") for m in os.listdir(marks)), "half of the runs")
        victim.send_signal(signal.SIGKILL)
        victim.wait(timeout=20)
    finally:
        mapping.join(timeout=120)
    assert not mapping.is_alive()
    result = found["value"]
    assert result.errors == {}
    expected = {}
    for path in paths:
        with quarvel.open(path) as run:
            expected[path] = (run.run_number, run.events()["event_id"].tolist())
    assert result.results == expected
    assert len(client.scheduler_info()["workers"]) == 1
    # The runs the killed worker had begun or held were read again by the other.
    begun = {}
    for mark in os.listdir(marks):
        pid, run_number = mark.split("-")
        begun.setdefault(int(run_number), set()).add(int(pid))
    assert sorted(begun) == list(range(1, 13))
    assert any(len(pids) == 2 for pids in begun.values())

"""Many files on Dask: map_runs, stations_table and map_ranges on a local
cluster of two single-threaded process workers, with files that cannot be
read or are damaged among them. The same on a cluster started from the command
line is in test_dask_cluster."""

import os
import time
import warnings
from contextlib import nullcontext

import numpy as np
import pandas as pd
import pytest

import quarvel
import quarvel.dask
import quarvel.synth
from conftest import roster_events


def local_client(workers):
    cluster, client = quarvel.dask.local_cluster(workers=workers)
    yield client
    client.close()
    cluster.close()


@pytest.fixture(scope="module")
def client():
    yield from local_client(2)


@pytest.fixture(scope="module")
def paths(tmp_path_factory):
    directory = tmp_path_factory.mktemp("runs")
    made = []
    for number in range(1, 5):
        path = directory / f"kv00020{number}.f0001"
        quarvel.synth.write_file(path, roster_events(number), {"run_id": 200 + number})
        made.append(str(path))
    broken = directory / "kv000209.f0001"
    broken.write_bytes(b"\x24\x00\x00")
    return made, str(broken), str(directory / "kv000210.f0001")


def summary(run):
    traces = next(iter(run)).station(11).traces
    return os.getpid(), run.run_number, run.events()["event_id"].tolist(), int(traces.sum())


def test_map_runs_gives_every_result_and_every_error(client, paths):
    good, broken, missing = paths
    found = quarvel.dask.map_runs(summary, [good[0], broken, *good[1:], missing], client)
    assert list(found.results) == good and list(found.errors) == [broken, missing]
    for path in good:
        with quarvel.open(path) as run:
            expected = summary(run)
        assert found.results[path][1:] == expected[1:]
        assert found.results[path][0] != os.getpid()  # read in a worker process
    assert found.errors[broken] == (f"QuarvelError: {broken}: not a run file: 3 bytes, shorter "
                                    "than the 40-byte file header")
    assert found.errors[missing] == f"QuarvelError: {missing}: No such file or directory"


def fails_for_run_3(run):
    if run.run_number == 203:
        raise ValueError("no good")
    return run.run_number


def test_errors_of_the_function_are_reported_with_their_path(client, paths):
    good, _, _ = paths
    found = quarvel.dask.map_runs(fails_for_run_3, good, client)
    assert found.results == {good[0]: 201, good[1]: 202, good[3]: 204}
    assert found.errors == {good[2]: "ValueError: no good"}


def test_without_skipping_the_first_error_is_raised(client, paths):
    good, broken, _ = paths
    with pytest.raises(ValueError, match="no good"):
        quarvel.dask.map_runs(fails_for_run_3, good, client, skip_errors=False)
    with pytest.raises(quarvel.QuarvelError, match=f"^{broken}: not a run file: 3 bytes"):
        quarvel.dask.map_runs(fails_for_run_3, [good[0], broken], client, skip_errors=False)
    with pytest.raises(quarvel.QuarvelError, match=f"^{broken}: not a run file: 3 bytes"):
        quarvel.dask.stations_table([good[0], broken], client, skip_errors=False)


def test_skipped_files_as_a_table(client, paths):
    good, broken, missing = paths
    found = quarvel.dask.map_runs(fails_for_run_3, [*good, broken, missing], client)
    skipped = found.skipped
    assert list(skipped.columns) == list(quarvel.dask.SKIPPED_COLUMNS)
    assert skipped.path.tolist() == [good[2], broken, missing]
    assert skipped.start.tolist() == [0, 0, 0]
    assert skipped.end.tolist()[:2] == [os.path.getsize(good[2]), 3]
    assert skipped.end.isna().tolist() == [False, False, True]
    assert skipped.error.tolist() == [found.errors[p] for p in skipped.path]


def worker_pid(run):
    return os.getpid(), run.run_number


@pytest.mark.parametrize("group_bytes, tasks", [(None, 5), (1, 5), ("1 MiB", 1)])
def test_small_files_share_tasks(client, paths, group_bytes, tasks):
    good, broken, _ = paths
    chosen = [*good, broken]
    client.run(lambda: None)  # both workers are up
    groups = quarvel.dask._groups(chosen, group_bytes)
    assert len(groups) == tasks and [p for g in groups for p in g] == chosen
    found = quarvel.dask.map_runs(worker_pid, chosen, client, group_bytes=group_bytes)
    assert [found.results[p][1] for p in good] == [201, 202, 203, 204]
    if tasks == 1:  # one task: one worker read every file
        assert len({found.results[p][0] for p in good}) == 1


def test_progress_bar_shows_the_tasks(client, paths, capsys):
    good, _, _ = paths
    found = quarvel.dask.map_runs(worker_pid, good, client, group_bytes=None, progress=True)
    assert len(found.results) == 4
    shown = capsys.readouterr()
    assert "100% Completed" in shown.out + shown.err


def test_stations_table_of_all_files(client, paths):
    good, broken, _ = paths
    found = quarvel.dask.stations_table([*good, broken], client)
    assert list(found.errors) == [broken]
    expected = []
    for path in good:
        with quarvel.open(path) as run:
            expected.append(run.stations())
    for name in expected[0]:
        np.testing.assert_array_equal(found.table[name],
                                      np.concatenate([table[name] for table in expected]))
    rows = [len(table["lsid"]) for table in expected]
    assert found.table["path"].tolist() == [p for p, n in zip(good, rows) for _ in range(n)]


# ---------------------------------------------------------------------------
# map_ranges: a function of a run mapped over byte ranges of big runs


def trace_summary(run):
    """The events of a ranged run with a sum of their traces, and the worker."""
    events = []
    for event in run:
        known = [s for s in event if s.hardware != "unknown"]
        events.append((event.index, event.event_id, event.offset,
                       sum(int(s.traces.sum()) for s in known)))
    return os.getpid(), run.byte_range, events


@pytest.fixture(scope="module")
def big_runs(tmp_path_factory):
    """A run of 40 events and a copy of it with events 10 to 14 zeroed."""
    directory = tmp_path_factory.mktemp("big")
    big = str(directory / "kv000300.f0001")
    quarvel.synth.synthetic_run(big, 40, seed=3, tracelength=64, run_id=300)
    with quarvel.open(big) as run:
        offsets = [event.offset for event in run]
    data = open(big, "rb").read()
    damaged = str(directory / "kv000300.f0002")
    with open(damaged, "wb") as out:
        out.write(data[:offsets[10]] + bytes(offsets[15] - offsets[10]) + data[offsets[15]:])
    return big, damaged


def local_loop(function, paths, blocksize):
    """map_ranges' results, errors and damage, by a loop in this process over
    the ranged runs of the same byte ranges."""
    results, errors, damage = {}, {}, []
    for part in quarvel.dask._partitions(paths, blocksize):
        (shown, path, start, end), = part
        key = quarvel.dask.ByteRange(shown, start, end)
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", quarvel.DamagedRunWarning)
                run = quarvel.open(path, byte_range=(start, end))
        except quarvel.QuarvelError as error:
            errors[key] = f"QuarvelError: {error}"
            continue
        with run:
            results[key] = function(run)
            damage.extend((shown, *d) for d in run.damage)
    return results, errors, damage


def test_map_ranges_gives_what_a_local_loop_over_the_ranges_gives(client, paths, big_runs):
    good, _, missing = paths
    big, damaged = big_runs
    chosen = [big, good[0], damaged, missing]
    found = quarvel.dask.map_ranges(trace_summary, chosen, blocksize=3000, client=client)
    results, errors, damage = local_loop(trace_summary, chosen, 3000)
    assert list(found.results) == list(results)
    for key, (pid, byte_range, events) in found.results.items():
        assert pid != os.getpid()  # read in a worker process
        assert (byte_range, events) == results[key][1:]
        assert byte_range == key[1:]
    assert found.errors == errors == {
        quarvel.dask.ByteRange(missing, 0, None): f"QuarvelError: {missing}: No such file or "
                                                  "directory"}
    assert found.damage == damage and len(damage) == 1
    # A file no bigger than the blocksize is one range; big ones are cut.
    assert [key for key in found.results if key.path == good[0]] == [
        quarvel.dask.ByteRange(good[0], 0, None)]
    size = os.path.getsize(big)
    assert [key.start for key in found.results if key.path == big] == list(range(0, size, 3000))
    # Together the ranges hold every event of the file once, and of the
    # damaged copy exactly those of a whole walk past its damage.
    for path in (big, damaged):
        with pytest.warns(quarvel.DamagedRunWarning) if path == damaged else nullcontext():
            with quarvel.open(path, recover=True) as run:
                whole = [(e.event_id, e.offset) for e in run]
                whole_damage = run.damage
        ranged = [(i, o) for key, (_, _, events) in found.results.items() if key.path == path
                  for _, i, o, _ in events]
        assert ranged == whole and len(whole) == (40 if path == big else 35)
    assert [(s, e) for _, s, e, _ in found.damage] == [(s, e) for s, e, _ in whole_damage]
    # The skipped table: the damage and the range that failed, in file order.
    skipped = found.skipped
    assert list(skipped.columns) == list(quarvel.dask.SKIPPED_COLUMNS)
    assert skipped.path.tolist() == [damaged, missing]
    assert skipped.start.tolist() == [whole_damage[0][0], 0]
    assert skipped.end.tolist()[0] == whole_damage[0][1] and skipped.end.isna().tolist()[1]
    assert skipped.error.tolist() == [whole_damage[0][2], *found.errors.values()]


def test_the_dataframes_and_map_ranges_skip_the_same_rows(client, paths, big_runs, tmp_path):
    """One table of what was skipped, whichever way a run is read: the same
    damaged bytes and the same file that cannot be read, with the same error
    in each row, Run.damage's line for damage."""
    _, _, missing = paths
    _, damaged = big_runs
    cut = str(tmp_path / "kv000300.f0003")  # zeroed in the middle and cut in its last event
    with open(damaged, "rb") as source, open(cut, "wb") as out:
        out.write(source.read()[:-100])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", quarvel.DamagedRunWarning)
        with quarvel.open(cut, recover=True) as run:
            damage = run.damage
    assert len(damage) == 2 and "after event 10, before event 16: " in damage[0][2]
    expected = quarvel.dask._skipped_frame(
        [(cut, *range_) for range_ in damage]
        + [(missing, 0, None, f"QuarvelError: {missing}: No such file or directory")])
    ranges = quarvel.dask.map_ranges(trace_summary, [cut, missing], blocksize=3000, client=client)
    pd.testing.assert_frame_equal(ranges.skipped, expected)
    for make in (quarvel.dask.events_dataframe, quarvel.dask.stations_dataframe):
        for blocksize in (3000, None):
            found = make([cut, missing], blocksize=blocksize, skip_errors=True)
            skipped = found.skipped.compute(scheduler="sync").reset_index(drop=True)
            pd.testing.assert_frame_equal(skipped, expected)


def test_a_path_named_twice_is_read_once_and_a_directory_is_one_failure(client, paths,
                                                                        big_runs):
    """Results are keyed by path, so a path given twice has one result, and
    its damage is listed once, as for the path alone. A directory has no bytes
    of a run to cut into ranges."""
    good, _, _ = paths
    _, damaged = big_runs
    directory = os.path.dirname(damaged)
    alone = quarvel.dask.map_ranges(trace_summary, damaged, blocksize=3000, client=client)
    found = quarvel.dask.map_ranges(trace_summary, [damaged, directory, damaged], blocksize=3000,
                                    client=client)
    assert list(found.results) == list(alone.results)
    assert found.damage == alone.damage and len(found.damage) == 1
    refused = f"QuarvelError: {directory}: not a regular file (a directory)"
    assert found.errors == {quarvel.dask.ByteRange(directory, 0, None): refused}
    assert found.skipped.path.tolist() == [damaged, directory]
    runs = quarvel.dask.map_runs(worker_pid, [good[0], directory, good[0]], client)
    assert list(runs.results) == [good[0]] and runs.errors == {directory: refused}
    assert runs.skipped.end.isna().tolist() == [True]


def fails_at_event_5(run):
    if any(event.event_id == 5 for event in run):
        raise ValueError("no good")
    return run.byte_range


def test_a_range_the_function_fails_on_is_reported_with_its_bytes(client, paths, big_runs,
                                                                  capsys):
    big, _ = big_runs
    _, _, missing = paths
    found = quarvel.dask.map_ranges(fails_at_event_5, big, blocksize=4000, client=client,
                                    progress=True)
    assert "100% Completed" in "".join(capsys.readouterr())
    with quarvel.open(big) as run:
        at = [event.offset for event in run][4]
    failed = quarvel.dask.ByteRange(big, at - at % 4000, at - at % 4000 + 4000)
    assert found.errors == {failed: "ValueError: no good"}
    size = os.path.getsize(big)
    assert [key for key in found.results] == [
        quarvel.dask.ByteRange(big, s, s + 4000 if s + 4000 < size else None)
        for s in range(0, size, 4000) if s != failed.start]
    assert all(value == key[1:] for key, value in found.results.items())
    with pytest.raises(quarvel.dask.RangeError) as raised:
        quarvel.dask.map_ranges(fails_at_event_5, big, blocksize=4000, client=client,
                                skip_errors=False)
    assert str(raised.value) == (f"{big}: bytes {failed.start} to {failed.end}: "
                                 "ValueError: no good")
    with pytest.raises(quarvel.dask.RangeError) as raised:
        quarvel.dask.map_ranges(fails_at_event_5, [missing, big], client=client,
                                skip_errors=False)
    assert str(raised.value) == (f"{missing}: bytes 0 to its end: QuarvelError: {missing}: "
                                 "No such file or directory")


def started_at(run):
    return time.monotonic_ns()  # one clock for every process of the machine


@pytest.fixture(scope="module")
def one_worker():
    """One worker of one thread: the tasks run one after another, in the
    order the scheduler hands them out."""
    yield from local_client(1)


@pytest.fixture(scope="module")
def sized_runs(tmp_path_factory):
    """Runs of 6, 24, 3 and 12 events: a big one between smaller ones."""
    directory = tmp_path_factory.mktemp("sized")
    made = []
    for number, events in enumerate([6, 24, 3, 12], start=1):
        path = str(directory / f"kv00040{number}.f0001")
        quarvel.synth.synthetic_run(path, events, seed=number, tracelength=64, run_id=400 + number)
        made.append(path)
    return made


def test_the_largest_files_and_ranges_start_first(one_worker, sized_runs):
    # The last tasks to run are the shortest, so the workers finish together.
    found = quarvel.dask.map_runs(started_at, sized_runs, one_worker, group_bytes=None)
    assert list(found.results) == sized_runs  # results stay in the order asked for
    by_size = sorted(sized_runs, key=os.path.getsize, reverse=True)
    assert sorted(sized_runs, key=found.results.get) == by_size
    # Ranges of the same size keep their file and byte order; a file's last,
    # shorter range and the small files come after them.
    blocksize = os.path.getsize(sized_runs[2]) + 1
    ranges = quarvel.dask.map_ranges(started_at, sized_runs, blocksize, one_worker)
    keys = list(ranges.results)
    assert keys == sorted(keys, key=lambda k: (sized_runs.index(k.path), k.start))

    def size(key):
        return (key.end or os.path.getsize(key.path)) - key.start

    assert sorted(keys, key=ranges.results.get) == sorted(keys, key=size, reverse=True)

"""Many files on Dask: map_runs and stations_table on a local cluster of two
single-threaded process workers, with files that cannot be read among them.
The same on a cluster started from the command line is in test_dask_cluster."""

import os

import numpy as np
import pytest

import quarvel
import quarvel.dask
import quarvel.synth
from conftest import roster_events


@pytest.fixture(scope="module")
def client():
    cluster, client = quarvel.dask.local_cluster(workers=2)
    yield client
    client.close()
    cluster.close()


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

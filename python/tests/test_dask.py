"""Many files on Dask: map_runs and stations_table on a local cluster of two
single-threaded process workers, with files that cannot be read among them."""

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
    assert found.errors[broken].startswith(f"QuarvelError: {broken}: cannot read the file header:")
    assert "reading file header failed !" in found.errors[broken]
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

"""Many run files on Dask: one file per task, on process workers.

The library holds one reader state per process, so the tasks of one process
read their files one after the other; a cluster of process workers with one
thread each reads as many files at once as it has workers.

    results = quarvel.dask.map_runs(lambda run: len(run.events()["index"]), paths)
    results.results   # {path: value} for every file that was read
    results.errors    # {path: "QuarvelError: ..."} for every file that was not
"""

import os
import threading
from collections import namedtuple

import numpy as np

RunResults = namedtuple("RunResults", "results errors")
RunResults.__doc__ = """What map_runs gives back: `results` maps each path that was
read to the function's value, `errors` each path that was not to its error
("ExceptionName: message"); both in the order of the paths."""

StationsTable = namedtuple("StationsTable", "table errors")
StationsTable.__doc__ = """The station rows of every file that was read, with a
"path" column, and the errors of the files that were not (see RunResults)."""

# Tasks that share a worker process take turns at its one reader state.
_reader_turn = threading.Lock()


def _read_run(function, path, buffered):
    import quarvel

    try:
        with _reader_turn, quarvel.open(path, buffered) as run:
            return True, function(run)
    except Exception as error:  # reported with its path, never lost
        return False, f"{type(error).__name__}: {error}"


def local_cluster(workers=None):
    """A LocalCluster of `workers` process workers (default: one per core) with
    one thread each, and its client."""
    from distributed import Client, LocalCluster

    workers = workers or len(os.sched_getaffinity(0))
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address=":0")
    return cluster, Client(cluster)


def map_runs(function, paths, client=None, buffered=False):
    """Runs `function(run)` on every run file of `paths`, one file per task,
    and returns RunResults. Without `client`, a local cluster with one
    single-threaded process worker per core is started and closed again.
    `function` must be picklable (a module-level function or a lambda that
    cloudpickle carries)."""
    paths = [os.fspath(path) for path in paths]
    cluster = None
    if client is None:
        cluster, client = local_cluster()
    try:
        # Workers need not share the caller's working directory.
        futures = client.map(_read_run, [function] * len(paths),
                             [os.path.abspath(path) for path in paths],
                             [buffered] * len(paths), pure=False)
        results, errors = {}, {}
        for path, future in zip(paths, futures):
            try:
                read, value = future.result()
            except Exception as error:  # the task itself failed, e.g. its worker died
                read, value = False, f"{type(error).__name__}: {error}"
            (results if read else errors)[path] = value
        return RunResults(results, errors)
    finally:
        if cluster is not None:
            client.close()
            cluster.close()


def _stations(run):
    return run.stations()


def stations_table(paths, client=None, buffered=False):
    """The station tables of all `paths` as one dict of NumPy arrays, with a
    "path" column naming each row's file, and the errors of files that could
    not be read: a StationsTable."""
    found = map_runs(_stations, paths, client, buffered)
    tables = list(found.results.items())
    if not tables:
        return StationsTable({}, found.errors)
    table = {name: np.concatenate([t[name] for _, t in tables]) for name in tables[0][1]}
    table["path"] = np.concatenate([np.full(len(t["lsid"]), p) for p, t in tables])
    return StationsTable(table, found.errors)

"""Run files on Dask: lazy tables of events and stations, big runs split into
byte ranges, and any function of a run mapped over many files.

    frame = quarvel.dask.events_dataframe(paths, blocksize="256 MB")
    frame.groupby("path").event_id.count().compute()

    found = quarvel.dask.map_runs(lambda run: len(run.events()["event_index"]), paths)
    found.results   # {path: value} for every file that was read
    found.errors    # {path: "QuarvelError: ..."} for every file that was not

    found = quarvel.dask.map_ranges(lambda run: len(run.events()["event_index"]), big_run)
    found.results   # {ByteRange(path, start, end): value} for every range read

A byte-range partition holds the events that begin inside its range, so that
the partitions of a file together hold each of its events exactly once. With
`skip_errors`, what cannot be read is left out and reported in a table of
skipped byte ranges (path, start, end, error) instead of failing the
computation.

The partitions of the dataframes, and the quarvel.Run that map_runs and
map_ranges hand their function, read through run objects of their own with
the GIL released, any number at once in the threads of a worker.
"""

import functools
import os
import stat
from collections import namedtuple

import numpy as np

from quarvel._paths import name_list, path_list


SKIPPED_COLUMNS = ("path", "start", "end", "error")


def _skipped_frame(rows):
    """The table of skipped byte ranges; `end` is missing where the file's size
    is unknown (a file that cannot be opened)."""
    import pandas as pd

    rows = list(rows)
    return pd.DataFrame({
        "path": pd.Series([r[0] for r in rows], dtype=object),
        "start": pd.Series([r[1] for r in rows], dtype="int64"),
        "end": pd.Series([r[2] for r in rows], dtype="Int64"),
        "error": pd.Series([r[3] for r in rows], dtype=object),
    })


def _size_or_none(path):
    """The size of a regular file; None for anything else, whose size (a
    directory's, say) is no run's."""
    try:
        status = os.stat(path)
    except OSError:
        return None
    return status.st_size if stat.S_ISREG(status.st_mode) else None


class _SkippedTable:
    """`skipped`: what was not read, as the table of skipped byte ranges
    (path, start, end, error) that the dataframes give."""

    __slots__ = ()

    @property
    def skipped(self):
        return _skipped_frame(self._skipped_rows())


class RunResults(_SkippedTable, namedtuple("RunResults", "results errors")):
    """What map_runs gives back: `results` maps each path that was read to the
    function's value, `errors` each path that was not to its error
    ("ExceptionName: message"); both in the order of the paths. `skipped` is
    the same errors as a table of byte ranges: the whole file, with its size
    where it is known."""

    __slots__ = ()

    def _skipped_rows(self):
        return [(path, 0, _size_or_none(path), error) for path, error in self.errors.items()]


ByteRange = namedtuple("ByteRange", "path start end")
ByteRange.__doc__ = """The bytes [start, end) of the run file `path`, as map_ranges
cut it; end None for the end of the file (the last range of a file)."""


class RangeResults(_SkippedTable, namedtuple("RangeResults", "results errors damage")):
    """What map_ranges gives back, in file and byte order: `results` maps each
    ByteRange that was read to the function's value, `errors` each that was
    not to its error ("ExceptionName: message"), and `damage` lists the
    damaged byte ranges the ranges that were read skipped, as (path, start,
    end, reason) at the file's byte offsets (see quarvel.Run.damage).
    `skipped` is both as a table of byte ranges: the ranges that failed (end
    the file's size where the range reaches to its end and the size is
    known) and the damage, in file and byte order."""

    # No __slots__: map_ranges keeps the order of its files in _paths.
    _paths = ()

    def _skipped_rows(self):
        rows = [(path, start, _size_or_none(path) if end is None else end, error)
                for (path, start, end), error in self.errors.items()]
        rows.extend(self.damage)
        order = {path: n for n, path in
                 enumerate(dict.fromkeys([*self._paths, *(row[0] for row in rows)]))}
        return sorted(rows, key=lambda row: (order[row[0]], row[1]))


StationsTable = namedtuple("StationsTable", "table errors")
StationsTable.__doc__ = """The station rows of every file that was read, with a
"path" column, and the errors of the files that were not (see RunResults)."""

Skipping = namedtuple("Skipping", "frame skipped")
Skipping.__doc__ = """A lazy table and the lazy table of the byte ranges its
partitions skipped (columns path, start, end, error). Both come from the same
reading tasks: compute them together, dask.compute(frame, skipped), to read
each range once."""


def _error_text(error):
    return f"{type(error).__name__}: {error}"


def _range_error(error):
    """A reading error as the skipped table gives it: the reader's own lines,
    or the type and message of anything else."""
    import quarvel

    return str(error) if isinstance(error, quarvel.QuarvelError) else _error_text(error)


# ---------------------------------------------------------------------------
# Dataframes


def _read_range(path, start, end, events, stations, columns=None):
    """The tables of the events that begin in [start, end) of `path`, read by a
    run object of its own with the GIL released, and the skipped ranges as
    (start, end, reason, error) tuples: `reason` the reader's own line, and
    `error` the text of the table of skipped ranges, which map_ranges gives
    too (Run.damage's line of damage, "ExceptionName: message" for a range
    that cannot be read). With `columns`, the tables hold only those."""
    from ._quarvel import _read_range_tables

    try:
        tables = _read_range_tables(path, start, end, events=events, stations=stations,
                                    columns=columns)
    except Exception as error:  # the file cannot be opened: the whole range is lost
        return None, [(start, end, _range_error(error), _error_text(error))]
    return tables, [(begin, stop, reason, line) for (begin, stop, reason), (_, _, line)
                    in zip(tables["skipped"], tables["damage"])]


def _table_meta(table):
    """An empty pandas frame with the table's columns and types and "path"."""
    from ._quarvel import empty_tables
    from .tables import to_pandas

    columns = dict(empty_tables()[table])
    columns["path"] = np.array([], dtype=object)
    return to_pandas(columns)


class _RangeReader:
    """Reads one partition, a tuple of ranges (shown path, path, start, end),
    as a pandas frame of the asked columns, and only those are built; Dask's
    column projection narrows `columns`. A partition of a file split into
    ranges counts its event_index on from `before`, the events of the file's
    earlier ranges. The frame's attrs["quarvel_skipped"] lists the ranges that
    were skipped."""

    def __init__(self, table, columns, skip_errors):
        self.table = table
        self._columns = list(columns)
        self.skip_errors = skip_errors

    @property
    def columns(self):
        return self._columns

    def project_columns(self, columns):
        if list(columns) == self._columns:
            return self
        return _RangeReader(self.table, columns, self.skip_errors)

    def _rows(self, range_, before):
        """The columns of one range with its number of rows, and the ranges it
        skipped."""
        import quarvel

        shown, path, start, end = range_
        events = self.table == "events"
        read = [name for name in self._columns if name != "path"]
        # A stations frame of "path" alone counts its rows by one small column.
        built = read or ([] if events else ["station_index"])
        tables, skipped = _read_range(path, start, end, events=events, stations=not events,
                                      columns=built)
        if skipped and not self.skip_errors:
            begin, end, error, _ = skipped[0]
            # The reader's lines name the file first; so does this error.
            error = error.removeprefix(f"{path}: ")
            raise quarvel.QuarvelError(
                f"{shown}: bytes {begin} to {'its end' if end is None else end} cannot be read: "
                f"{error}")
        skipped = [(shown, begin, stop, line) for begin, stop, _, line in skipped]
        if tables is None:
            return None, skipped
        rows = tables[self.table]
        if before and "event_index" in rows:
            rows["event_index"] = rows["event_index"] + before
        count = len(tables["offsets"]) if events else len(rows[built[0]])
        return ({name: (np.full(count, shown, dtype=object) if name == "path" else rows[name])
                 for name in self._columns}, count), skipped

    def __call__(self, part, before=0):
        from .tables import concatenate, to_pandas

        found, skipped, count = [], [], 0
        for range_ in part:
            rows, lost = self._rows(range_, before)
            skipped.extend(lost)
            if rows is not None:
                found.append(rows[0])
                count += rows[1]
        if not self._columns:  # no column, but a row for each event or block all the same
            import pandas as pd

            frame = pd.DataFrame(index=pd.RangeIndex(count))
        elif found:
            frame = to_pandas(found[0] if len(found) == 1 else concatenate(found))
        else:
            frame = _table_meta(self.table)[self._columns]
        frame.attrs["quarvel_skipped"] = skipped
        return frame


def _event_count(part):
    """The events that begin in the range of a partition of one range, counted
    by a walk that builds no rows."""
    (_, path, start, end), = part
    tables, _ = _read_range(path, start, end, events=False, stations=False)
    return 0 if tables is None else len(tables["offsets"])


def _starts(counts):
    """The events before each of a file's ranges, given the events in each."""
    return np.concatenate([[0], np.cumsum(counts)]).tolist()


def _before_layer(name, parts):
    """The events of a file's earlier ranges, for each partition: counted by
    walks of their own that build no rows, summed once per file, so that a
    partition waits for the counts only, never for the partitions before it.
    None when no file is split."""
    import operator

    # The partitions of each file that is split: they follow one another, the
    # first beginning at 0 (a file named twice is read twice, each on its own).
    files = []
    for index, part in enumerate(parts):
        (_, _, start, _), *others = part
        if start > 0:
            files[-1].append(index)
        elif not others:
            files.append([index])
    split = [indices for indices in files if len(indices) > 1]
    if not split:
        return None
    graph = {(name, index): 0 for index in range(len(parts))}
    for number, indices in enumerate(split):
        for position, index in enumerate(indices[1:], 1):
            graph[(name, index)] = (operator.getitem, (f"{name}-starts", number), position)
        for index in indices[:-1]:
            graph[(f"{name}-count", index)] = (_event_count, parts[index])
        graph[(f"{name}-starts", number)] = (_starts, [(f"{name}-count", index)
                                                       for index in indices[:-1]])
    return graph


def _read_layer(name, reader, parts, before):
    """The layer of reading tasks, one per partition: a layer Dask projects
    onto the columns a computation uses. Where files are split and
    event_index is read, each task also takes the events before its range
    (the layer `before`); a projection without event_index needs no counts."""
    from dask.blockwise import Blockwise, BlockwiseDepDict, blockwise_token
    from dask.layers import DataFrameIOLayer

    layer = DataFrameIOLayer(name, reader.columns, parts, reader, label=name.rsplit("-", 1)[0])
    if before is not None and "event_index" in reader.columns:
        inputs = BlockwiseDepDict({(i,): part for i, part in enumerate(parts)})
        Blockwise.__init__(layer, output=name, output_indices="i",
                           dsk={name: (reader, blockwise_token(0), blockwise_token(1))},
                           indices=[(inputs, "i"), (before, "i")],
                           numblocks={before: (len(parts),)})

    def project_columns(columns):
        from dask.base import tokenize

        projected = reader.project_columns(columns)
        if projected is reader:
            return layer
        return _read_layer(f"{layer.label}-{tokenize(name, projected.columns)}", projected,
                           parts, before)

    layer.project_columns = project_columns
    return layer


def _skipped_of(frame):
    return _skipped_frame(frame.attrs.get("quarvel_skipped", ()))


def _partitions(paths, blocksize, group_bytes=None, sizes=None):
    """The ranges (shown path, absolute path, start, end) of every partition:
    one file, or one `blocksize` range of a bigger file, or with `group_bytes`
    consecutive whole files of about that many bytes together. Only the
    files' sizes are looked at (and go into the dict `sizes`, when given,
    None for a file that cannot be looked at); the last range of a file
    reaches to its end, wherever that is then."""
    from dask.utils import parse_bytes

    step = parse_bytes(blocksize) if blocksize is not None else None
    if step is not None and step <= 0:
        raise ValueError("blocksize must be positive")
    limit = parse_bytes(group_bytes) if group_bytes else None
    parts = []
    group, total = [], 0
    for shown in path_list(paths):
        # Workers need not share the caller's working directory.
        path = os.path.abspath(shown)
        # A file that cannot be looked at is reported by the partition that
        # tries to read it.
        size = _size_or_none(path) if step is not None or limit or sizes is not None else None
        if sizes is not None:
            sizes[path] = size
        if step is not None and size is not None and size > step:
            if group:
                parts.append(group)
                group, total = [], 0
            parts.extend([(shown, path, s, s + step if s + step < size else None)]
                         for s in range(0, size, step))
            continue
        whole = (shown, path, 0, None)
        if limit is None:
            parts.append([whole])
            continue
        if group and total + (size or 0) > limit:
            parts.append(group)
            group, total = [], 0
        group.append(whole)
        total += size or 0
        if total >= limit:
            parts.append(group)
            group, total = [], 0
    if group:
        parts.append(group)
    return [tuple(part) for part in parts]


def _dataframe(table, paths, blocksize, columns, skip_errors, group_bytes):
    from dask.base import tokenize
    from dask.dataframe.core import new_dd_object
    from dask.highlevelgraph import HighLevelGraph

    meta = _table_meta(table)
    if columns is not None:
        columns = name_list(columns)
        unknown = [c for c in columns if c not in meta.columns]
        if unknown:
            raise ValueError(f"no such {table} columns: {', '.join(unknown)}")
        meta = meta[list(columns)]
    parts = _partitions(paths, blocksize, group_bytes)
    if not parts:
        raise ValueError("no run files given")
    reader = _RangeReader(table, meta.columns, skip_errors)
    token = tokenize(table, parts, list(meta.columns), skip_errors)
    name = f"quarvel-{table}-{token}"
    layers = {}
    dependencies = {name: set()}
    before = _before_layer(f"quarvel-before-{token}", parts)
    if before is not None:
        layers[f"quarvel-before-{token}"] = before
        dependencies[f"quarvel-before-{token}"] = set()
        dependencies[name] = {f"quarvel-before-{token}"}
    layers[name] = _read_layer(name, reader, parts,
                               f"quarvel-before-{token}" if before is not None else None)
    frame = new_dd_object(HighLevelGraph(layers, dependencies), name, meta,
                          [None] * (len(parts) + 1))
    if not skip_errors:
        return frame
    skipped = frame.map_partitions(_skipped_of, meta=_skipped_frame(()), enforce_metadata=False)
    return Skipping(frame, skipped)


def events_dataframe(paths, blocksize=None, columns=None, skip_errors=False, group_bytes=None):
    """A lazy Dask DataFrame of the events of all `paths`, one row per event,
    with the columns of Run.events() and "path"; nothing is read until it is
    computed. One partition per file, or with `blocksize` (bytes, or a text
    such as "256 MB") one per byte range of that size of a bigger file,
    holding the events that begin inside it. With `group_bytes`, consecutive
    smaller files share a partition of about that many bytes, so that many
    small files make fewer, bigger tasks. `columns` chooses columns; Dask also
    narrows them to what a computation uses, and only those are read.

    A range that cannot be read fails the computation with QuarvelError; with
    `skip_errors`, it is left out and a Skipping(frame, skipped) is returned,
    `skipped` a lazy table of the byte ranges left out (path, start, end,
    error)."""
    return _dataframe("events", paths, blocksize, columns, skip_errors, group_bytes)


def stations_dataframe(paths, blocksize=None, columns=None, skip_errors=False,
                       group_bytes=None):
    """A lazy Dask DataFrame of the station blocks of all `paths`, one row per
    block, with the columns of Run.stations() and "path"; partitions, columns,
    `skip_errors` and `group_bytes` as for events_dataframe."""
    return _dataframe("stations", paths, blocksize, columns, skip_errors, group_bytes)


# ---------------------------------------------------------------------------
# map_runs


def _read_group(group, function, buffered, skip_errors):
    """(read, value) for each path of the group: the function's value, or the
    error of a file that could not be read or that the function failed on."""
    import quarvel

    found = []
    for path in group:
        try:
            with quarvel.open(path, buffered) as run:
                found.append((True, function(run)))
        except Exception as error:  # reported with its path, never lost
            if not skip_errors:
                raise
            found.append((False, _error_text(error)))
    return found


def _groups(paths, group_bytes, sizes=None):
    """Consecutive paths whose sizes add up to about `group_bytes` each share a
    task; a bigger file has one of its own. The sizes looked at go into the
    dict `sizes`, when given (0 for a file that cannot be looked at)."""
    from dask.utils import parse_bytes

    limit = parse_bytes(group_bytes) if group_bytes else 0
    groups, group, total = [], [], 0
    for path in paths:
        size = _size_or_none(path) or 0  # a file that cannot be read: the task reports it
        if sizes is not None:
            sizes[path] = size
        if group and total + size > limit:
            groups.append(group)
            group, total = [], 0
        group.append(path)
        total += size
    if group:
        groups.append(group)
    return groups


def local_cluster(workers=None, threads_per_worker=1):
    """A LocalCluster of `workers` process workers (default: one per core) with
    `threads_per_worker` threads each, and its client. One thread is the
    default: with a function of runs that works in Python, as most do, threads
    of one process wait for one another's GIL (python/benchmarks/
    dask_efficiency.py: 200 runs took 1.5 s on 14 workers of 1 thread, 4.3 s
    on 7 of 2)."""
    from distributed import Client, LocalCluster

    workers = workers or len(os.sched_getaffinity(0))
    cluster = LocalCluster(n_workers=workers, threads_per_worker=threads_per_worker,
                           processes=True, dashboard_address=":0")
    return cluster, Client(cluster)


def _map_groups(task, groups, sizes, client, skip_errors, progress, failure, **options):
    """Runs task(group, skip_errors=..., **options) for every group on the
    cluster and gives the (read, value) of every member of every group, in
    order: all gathered in one call, with Dask's progress bar when asked.
    The groups start largest first (`sizes`: the bytes of each), so that the
    last tasks to run are the shortest and the workers finish close together;
    Dask runs the tasks of one map in the order they are given. Without
    `client`, a local cluster is started and closed again. A task that failed
    itself (e.g. every worker it ran on died) gives (False, error) for each
    member, or without `skip_errors` raises failure(group, error)."""
    from distributed import progress as progress_bar
    from distributed import wait

    cluster = None
    if client is None:
        cluster, client = local_cluster()
    try:
        # One callable for all tasks: its arguments are serialised once, not
        # once per task (a third of the time to the first task started).
        task = functools.partial(task, skip_errors=skip_errors, **options)
        order = sorted(range(len(groups)), key=lambda i: -sizes[i])  # stable for equal sizes
        submitted = client.map(task, [groups[i] for i in order], pure=False)
        futures = [None] * len(groups)
        for index, future in zip(order, submitted):
            futures[index] = future
        if progress:
            progress_bar(futures, notebook=False)
        wait(futures)
        finished = [f for f in futures if f.status == "finished"]
        gathered = dict(zip(finished, client.gather(finished)))
        found = []
        for group, future in zip(groups, futures):
            if future in gathered:
                found.extend(gathered[future])
                continue
            # The task itself failed, e.g. every worker it ran on died.
            error = future.exception()
            if not skip_errors:
                raise failure(group, error)
            found.extend((False, _error_text(error)) for _ in group)
        return found
    finally:
        if cluster is not None:
            client.close()
            cluster.close()


def map_runs(function, paths, client=None, buffered=False, skip_errors=True,
             group_bytes="32 MiB", progress=False):
    """Runs `function(run)` on every run file of `paths` and returns
    RunResults. Files smaller than `group_bytes` share tasks (None: one task per
    file); the tasks of the most bytes start first, so that a big file does
    not run alone at the end. All results come back in one gather; with
    `progress`, Dask's progress bar shows the tasks as they finish. Without
    `client`, a local cluster with one single-threaded process worker per core
    is started and closed again. A task whose worker dies is run again on
    another.

    With `skip_errors` (the default) a file that cannot be read, or that the
    function fails on, is reported in `errors`; without it, the first such
    error is raised. `function` must be picklable (a module-level function or
    a lambda that cloudpickle carries). A path named twice is read once, as
    its result is kept under its name."""
    paths = list(dict.fromkeys(path_list(paths)))
    sizes = {}
    groups = _groups([os.path.abspath(path) for path in paths], group_bytes, sizes)
    task_bytes = [sum(sizes[path] for path in group) for group in groups]
    found = _map_groups(_read_group, groups, task_bytes, client, skip_errors, progress,
                        lambda group, error: error, function=function, buffered=buffered)
    results, errors = {}, {}
    for path, (read, value) in zip(paths, found):
        (results if read else errors)[path] = value
    return RunResults(results, errors)


class RangeError(RuntimeError):
    """A byte range of a run file that map_ranges could not read, or that its
    function failed on: the path, the bytes and the error in one line."""


def _bytes_text(start, end):
    return f"bytes {start} to {'its end' if end is None else end}"


def _range_failure(range_, error):
    if isinstance(error, RangeError):  # raised by the task, with its range
        return error
    shown, _, start, end = range_
    return RangeError(f"{shown}: {_bytes_text(start, end)}: {_error_text(error)}")


def _range_bytes(range_, sizes):
    """The bytes of a range (shown path, path, start, end): to the file's end
    in `sizes` where `end` is None, 0 for a file that cannot be looked at."""
    _, path, start, end = range_
    if end is None:
        end = sizes.get(path) or start
    return max(0, end - start)


def _read_ranges(part, function, skip_errors):
    """(read, (value, damage)) for each range (shown path, path, start, end)
    of the partition, or (read, error) for one that could not be read or that
    the function failed on; `damage` the damaged byte ranges the range's run
    skipped, as (shown path, start, end, reason)."""
    import warnings

    import quarvel

    found = []
    for range_ in part:
        shown, path, start, end = range_
        try:
            with warnings.catch_warnings():
                # The damage comes back with the results.
                warnings.simplefilter("ignore", quarvel.DamagedRunWarning)
                run = quarvel.open(path, byte_range=(start, end))
            with run:
                value = function(run)
                damage = [(shown, *damaged) for damaged in run.damage]
            found.append((True, (value, damage)))
        except Exception as error:  # reported with its path and bytes, never lost
            if not skip_errors:
                raise _range_failure(range_, error) from error
            found.append((False, _error_text(error)))
    return found


def map_ranges(function, paths, blocksize="256 MB", client=None, skip_errors=True,
               progress=False):
    """Runs `function(run)` on the byte ranges of `blocksize` (bytes, or a
    text such as "256 MB") of every run file of `paths`, each a task, and
    returns RangeResults in file and byte order. `run` is
    quarvel.open(path, byte_range=(start, end)): it holds the events that
    begin in its range, so that the ranges of a file together visit each of
    its events once, skipping damage, and its event indexes count from the
    range's first event. A file no bigger than `blocksize` is one range. The
    biggest ranges start first, as the tasks of map_runs do.

    Results are gathered in one call; `client`, `progress`, a worker that
    dies and `skip_errors` as for map_runs. Without `skip_errors`, the first
    range that cannot be read or that the function fails on raises
    RangeError: "PATH: bytes START to END: ExceptionName: message". Damage
    is not an error: it is skipped and listed in `damage` either way. A path
    named twice is read once, as for map_runs."""
    shown = list(dict.fromkeys(path_list(paths)))
    sizes = {}
    parts = _partitions(shown, blocksize, sizes=sizes)
    part_bytes = [sum(_range_bytes(range_, sizes) for range_ in part) for part in parts]
    found = _map_groups(_read_ranges, parts, part_bytes, client, skip_errors, progress,
                        lambda part, error: _range_failure(part[0], error), function=function)
    results, errors, damage = {}, {}, []
    for (path, _, start, end), (read, value) in zip((r for p in parts for r in p), found):
        key = ByteRange(path, start, end)
        if read:
            results[key], lost = value
            damage.extend(lost)
        else:
            errors[key] = value
    outcome = RangeResults(results, errors, damage)
    outcome._paths = tuple(shown)
    return outcome


def _stations(run):
    return run.stations()


def stations_table(paths, client=None, buffered=False, skip_errors=True):
    """The station tables of all `paths` as one dict of NumPy arrays, with a
    "path" column naming each row's file, and the errors of files that could
    not be read: a StationsTable. Without `skip_errors`, the first error is
    raised instead."""
    found = map_runs(_stations, paths, client, buffered, skip_errors)
    tables = list(found.results.items())
    if not tables:
        return StationsTable({}, found.errors)
    from .tables import concatenate

    table = concatenate([t for _, t in tables])
    table["path"] = np.concatenate([np.full(len(t["lsid"]), p) for p, t in tables])
    return StationsTable(table, found.errors)

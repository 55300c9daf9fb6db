"""The lazy dataframes of events and stations, computed in this process: the
whole tables, by file and by byte ranges, their types, column projection,
and the skipped ranges beside them."""

import os
import shutil

import dask
import pandas as pd
import pytest
from dask.core import flatten
from dask.dataframe.optimize import optimize_dataframe_getitem

import quarvel
import quarvel.tables
import quarvel.dask
from test_ranges import SHAPES, covered, whole, write_run


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    directory = tmp_path_factory.mktemp("shapes")
    return [write_run(directory / f"kv{number:06d}.f0001", events, length, seed=number)
            for number, (events, length) in enumerate(SHAPES, 1)]


@pytest.fixture(scope="module")
def intact(tmp_path_factory):
    path = write_run(tmp_path_factory.mktemp("intact") / "kv000077.f0001", 12, 48)
    return path, quarvel._quarvel._read_range_tables(path)["offsets"].tolist()


def expected_frame(paths, table):
    frames = []
    for path in paths:
        events, stations = whole(path)
        rows = events if table == "events" else stations
        frame = quarvel.tables.to_pandas(rows)
        frame["path"] = path
        frames.append(frame)
    return pd.concat(frames, ignore_index=True)


@pytest.mark.parametrize("table, make", [("events", quarvel.dask.events_dataframe),
                                         ("stations", quarvel.dask.stations_dataframe)])
@pytest.mark.parametrize("blocksize", [None, 1000, "3 kB"])
def test_dataframes_hold_the_whole_tables(runs, table, make, blocksize):
    frame = make(runs, blocksize=blocksize)
    computed = frame.compute(scheduler="sync").reset_index(drop=True)
    expected = expected_frame(runs, table)
    pd.testing.assert_frame_equal(computed, expected)
    # The lazy frame's types are those of the computed one.
    assert frame.dtypes.to_dict() == computed.dtypes.to_dict()
    sizes = [os.path.getsize(p) for p in runs]
    step = None if blocksize is None else dask.utils.parse_bytes(blocksize)
    assert frame.npartitions == (len(runs) if step is None else
                                 sum(max(1, -(-size // step)) for size in sizes))


@pytest.mark.parametrize("table", ["events", "stations"])
def test_small_files_share_partitions(runs, table):
    make = getattr(quarvel.dask, f"{table}_dataframe")
    first, second, third = (os.path.getsize(p) for p in runs[:3])
    paths = [runs[0], runs[1], runs[2], runs[0], runs[1]]
    frame = make(paths, group_bytes=first + second + third)
    assert frame.npartitions == 2  # the first three files, then the last two
    computed = frame.compute(scheduler="sync").reset_index(drop=True)
    pd.testing.assert_frame_equal(computed, expected_frame(paths, table))
    # A file split into ranges keeps its partitions, and one named twice is
    # numbered from its first event each time.
    big = runs[4]
    step = max(second, third)
    frame = make([big, runs[1], runs[2], big], blocksize=step, group_bytes="1 MB")
    computed = frame.compute(scheduler="sync").reset_index(drop=True)
    pd.testing.assert_frame_equal(computed, expected_frame([big, runs[1], runs[2], big], table))
    assert frame.npartitions == 2 * -(-os.path.getsize(big) // step) + 1


def test_nothing_is_read_before_the_frame_is_computed(tmp_path):
    later = tmp_path / "kv000301.f0001"
    frame = quarvel.dask.events_dataframe(later)  # one path alone; the file is not there yet
    assert frame.columns[-1] == "path" and "event_id" in frame.columns
    write_run(later, 3)
    computed = frame.compute(scheduler="sync")
    assert computed.event_id.tolist() == [1, 2, 3]
    assert computed.path.tolist() == [str(later)] * 3


def test_columns_are_chosen_and_projected(runs):
    frame = quarvel.dask.stations_dataframe(runs, columns=["lsid", "path", "tracelength"])
    assert list(frame.columns) == ["lsid", "path", "tracelength"]
    expected = expected_frame(runs, "stations")
    got = frame.compute(scheduler="sync").reset_index(drop=True)
    pd.testing.assert_frame_equal(got, expected[["lsid", "path", "tracelength"]])
    with pytest.raises(ValueError, match="no such stations columns: lsd"):
        quarvel.dask.stations_dataframe(runs, columns=["lsd"])
    # No column at all still has a row for each event or block.
    for table, make in (("events", quarvel.dask.events_dataframe),
                        ("stations", quarvel.dask.stations_dataframe)):
        rows = len(expected_frame(runs, table))
        for blocksize in (None, 1000):
            for frame in (make(runs, columns=[], blocksize=blocksize),
                          make(runs, blocksize=blocksize)[[]]):
                computed = frame.compute(scheduler="sync")
                assert (len(computed), list(computed.columns)) == (rows, []), (table, blocksize)

    # A computation that uses one column reads only that one into its frames.
    whole_frame = quarvel.dask.events_dataframe(runs)
    narrowed = whole_frame.event_id.max()
    graph = optimize_dataframe_getitem(narrowed.__dask_graph__(),
                                       keys=list(flatten(narrowed.__dask_keys__())))
    layers = [layer for layer in graph.layers.values() if hasattr(layer, "columns")]
    assert [layer.columns for layer in layers] == [["event_id"]]
    assert narrowed.compute(scheduler="sync") == expected_frame(runs, "events").event_id.max()


@pytest.fixture
def reads(monkeypatch):
    """The range reads a computation makes: for each, the tables it asked for
    and the columns the reader built."""
    made = []
    read = quarvel._quarvel._read_range_tables

    def recording(path, start=0, end=None, events=True, stations=True, columns=None):
        tables = read(path, start, end, events=events, stations=stations, columns=columns)
        made.append(("events" if events else "stations" if stations else "count",
                     sorted(next((t for n, t in tables.items() if n in ("events", "stations")),
                                 {}))))
        return tables

    monkeypatch.setattr(quarvel._quarvel, "_read_range_tables", recording)
    return made


PROJECTIONS = [
    # (table, blocksize, computation, the columns each read builds, count walks)
    ("events", None, lambda f: f.event_id.sum(), ["event_id"], False),
    ("events", 1000, lambda f: f.event_id.sum(), ["event_id"], False),
    ("events", 1000, lambda f: f[["event_index", "gps_seconds"]].max(),
     ["event_index", "gps_seconds"], True),
    ("stations", 1000, lambda f: f.groupby("lsid").tracelength.max(), ["lsid", "tracelength"],
     False),
    ("stations", 1000, lambda f: f.path.value_counts(), ["station_index"], False),
    ("stations", "3 kB", lambda f: f[f.event_index > 3].lsid.count(), ["event_index", "lsid"],
     True),
]


@pytest.mark.parametrize("table, blocksize, compute, built, counted", PROJECTIONS)
def test_a_computation_builds_only_the_columns_it_uses(runs, reads, table, blocksize, compute,
                                                       built, counted):
    make = getattr(quarvel.dask, f"{table}_dataframe")
    got = compute(make(runs, blocksize=blocksize)).compute(scheduler="sync")
    expected = compute(expected_frame(runs, table))
    if isinstance(expected, pd.Series):
        pd.testing.assert_series_equal(got.sort_index(), expected.sort_index(), check_dtype=False)
    else:
        assert got == expected
    frame = make(runs, blocksize=blocksize)
    assert {what for what, _ in reads} == ({table, "count"} if counted else {table})
    assert all(columns == sorted(built) for what, columns in reads if what == table)
    assert len([r for r in reads if r[0] == table]) == frame.npartitions  # each range read once


@pytest.fixture
def damaged_and_missing(intact, tmp_path):
    source, offsets = intact
    cut = str(tmp_path / "kv000078.f0001")
    shutil.copyfile(source, cut)
    os.truncate(cut, offsets[5] + 100)
    return source, cut, str(tmp_path / "kv000079.f0001"), offsets


def test_skipped_ranges_are_reported_beside_the_frame(damaged_and_missing):
    source, cut, missing, offsets = damaged_and_missing
    directory = os.path.dirname(cut)  # its size is no run's: one range, one row
    found = quarvel.dask.events_dataframe([source, cut, directory, missing], blocksize=2000,
                                          skip_errors=True)
    frame, skipped = dask.compute(found.frame, found.skipped, scheduler="sync")
    counts = frame.groupby("path").size().to_dict()
    assert counts == {source: 12, cut: 5}
    # The partitions of the damaged file number its events as a whole-file
    # walk past the damage does.
    with pytest.warns(quarvel.DamagedRunWarning):
        recovered = quarvel.tables.to_pandas(quarvel.read_tables(cut, recover=True)["events"])
    rows = frame[frame.path == cut].drop(columns="path").reset_index(drop=True)
    pd.testing.assert_frame_equal(rows, recovered)
    rows = skipped.reset_index(drop=True)
    assert rows.path.tolist()[0] == cut and rows.path.tolist()[-1] == missing
    assert covered([(s, e, "") for s, e in zip(rows.start[:-2], rows.end[:-2])]) == [
        (offsets[5], offsets[5] + 100)]
    assert rows.path.tolist()[-2:] == [directory, missing]
    assert rows.start.tolist()[-2:] == [0, 0] and rows.end.isna().tolist()[-2:] == [True, True]
    assert rows.error.tolist()[-2:] == [
        f"QuarvelError: {directory}: not a regular file (a directory)",
        f"QuarvelError: {missing}: No such file or directory"]
    assert list(skipped.columns) == list(quarvel.dask.SKIPPED_COLUMNS)
    assert skipped.dtypes.to_dict() == found.skipped.dtypes.to_dict()


def test_without_skipping_a_bad_range_fails_the_computation(damaged_and_missing):
    source, cut, _, offsets = damaged_and_missing
    frame = quarvel.dask.events_dataframe([source, cut], blocksize=2000)
    with pytest.raises(quarvel.QuarvelError) as raised:
        frame.compute(scheduler="sync")
    assert str(raised.value) == (
        f"{cut}: bytes {offsets[5]} to {offsets[5] + 100} cannot be read: event at byte "
        f"{offsets[5]} truncated at end of file: the file ends after 100 of the event's "
        f"{offsets[6] - offsets[5]} bytes")

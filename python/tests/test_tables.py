"""Whole-file tables: one row per event or station block with the schema's
columns and types, the same values as the objects give, missing values
masked (NumPy) or <NA> (pandas), signed times, and chunks that add up to
the whole."""

import numpy as np
import pandas as pd
import pytest

import quarvel
import quarvel.synth
import quarvel.tables
from conftest import event, station

PYTHON_COLUMNS = {
    table: [c for c in quarvel.tables.columns(table) if c["in_python"]]
    for table in ("events", "stations")
}
# Properties of other names on the objects.
RENAMED = {"event_index": "index", "station_index": "index"}


def objects_as_rows(run):
    events, stations = [], []
    for ev in run:
        events.append({c["name"]: getattr(ev, RENAMED.get(c["name"], c["name"]))
                       for c in PYTHON_COLUMNS["events"]})
        for st in ev:
            stations.append({c["name"]: getattr(st, RENAMED.get(c["name"], c["name"])
                                                if c["name"] != "event_index" else "event_index")
                             for c in PYTHON_COLUMNS["stations"]})
    return events, stations


def as_list(column):
    """The column's values, None where masked."""
    if isinstance(column, np.ma.MaskedArray):
        return [None if masked else value
                for value, masked in zip(column.data.tolist(), np.ma.getmaskarray(column))]
    return column.tolist()


def test_tables_hold_what_the_objects_give(run_path):
    with quarvel.open(run_path) as run:
        event_rows, station_rows = objects_as_rows(run)
        for table, rows in ((run.events(), event_rows), (run.stations(), station_rows)):
            assert list(table) == list(rows[0])
            for name, column in table.items():
                assert column.ndim == 1 and len(column) == len(rows), name
                assert as_list(column) == [row[name] for row in rows], name


def test_values_as_written(run_path, run_events):
    written = [s for e in run_events for s in e["stations"]]
    with quarvel.open(run_path) as run:
        stations, events = run.stations(), run.events()
    for channel in range(4):
        for kind in ("signal", "noise"):
            got = as_list(stations[f"{kind}_threshold_{channel + 1}"])
            for value, described in zip(got, written):
                if f"{kind}_thresholds" in described:
                    assert value == described[f"{kind}_thresholds"][channel]
                elif described["hardware_type"] == "dummy":
                    assert value is None
    assert stations["hardware"].tolist() == [s["hardware_type"] for s in written]
    assert events["gps_nanoseconds"].tolist() == [e["nanoseconds"] for e in run_events]
    np.testing.assert_array_equal(events["gps_time_ns"],
                                  events["gps_seconds"] * 10**9 + events["gps_nanoseconds"])
    # The German block of the old layout has its stamp stored in UTC.
    assert stations["from_utc"].tolist() == [s["lsid"] == 12 for s in written]


def test_column_types_are_the_schemas(run_path):
    with quarvel.open(run_path) as run:
        tables = {"events": run.events(), "stations": run.stations()}
        frames = {"events": run.events(library="pd"), "stations": run.stations(library="pd")}
    for name, table in tables.items():
        for column in PYTHON_COLUMNS[name]:
            values = table[column["name"]]
            expected = object if column["type"] == "string" else np.dtype(column["type"])
            assert values.dtype == expected, column["name"]
            assert isinstance(values, np.ma.MaskedArray) == (column["null_when"] is not None)
            shown = frames[name][column["name"]].dtype
            if column["null_when"] is not None:
                assert shown == pd.api.types.pandas_dtype(column["type"].capitalize()
                                                          .replace("Uint", "UInt"))
            else:
                assert shown == expected, column["name"]
    assert tables["stations"]["signal_threshold_3"].fill_value == 0xFFFF


def test_missing_values_do_not_enter_a_mean(tmp_path):
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.write_file(path, [event(n, [
        station(3, "german", signal_thresholds=[300 + n, 200, None, None]),
        station(7, "dutch", mask=0x2, signal_thresholds=[None, 400, None, None]),
        station(9, "dummy", mask=0)]) for n in range(1, 4)])
    with quarvel.open(path) as run:
        frame = run.stations(library="pd")
        table = run.stations()
    assert frame["signal_threshold_1"].isna().tolist() == [False, True, True] * 3
    assert frame["signal_threshold_1"].mean() == pytest.approx(302)
    assert table["signal_threshold_1"].mean() == pytest.approx(302)
    assert frame["signal_threshold_2"].mean() == pytest.approx(300)
    assert frame["noise_threshold_1"].isna().all()


def test_arrival_time_differences_are_signed(tmp_path):
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.write_file(path, [event(1, [
        station(3, "german", gps_seconds=1_300_000_019, gps_nanoseconds=500_003_979),
        station(4, "german", gps_seconds=1_300_000_019, gps_nanoseconds=500_000_000),
        station(5, "german", gps_seconds=1_300_000_018, gps_nanoseconds=999_999_000)])])
    with quarvel.open(path) as run:
        frame = run.stations(library="pd")
        table = run.stations()
        first = run.event(1)
        objects = [s.gps_time_ns for s in first]
    assert (frame["gps_time_ns"][1] - frame["gps_time_ns"][0]) == -3979
    assert (frame["gps_time_ns"][2] - frame["gps_time_ns"][1]) == -500_001_000
    assert np.diff(table["gps_time_ns"]).tolist() == [-3979, -500_001_000]
    assert objects[1] - objects[0] == -3979
    # From GPS nanoseconds to a datetime: the epoch is 1980-01-06, not 1970.
    when = pd.Timestamp("1980-01-06") + pd.to_timedelta(frame["gps_time_ns"][0], unit="ns")
    assert quarvel.utc(frame["gps_time_ns"][0]) == "2021-03-17T07:06:41.500003979Z"
    assert str(when) == "2021-03-17 07:06:59.500003979"  # 18 leap seconds ahead of UTC


def test_nanoseconds_out_of_range_are_flagged_not_folded(tmp_path):
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.write_file(path, [event(1, [
        station(3, "german", gps_seconds=1_300_000_019, gps_nanoseconds=1_000_000_000)],
        nanoseconds=-5, seconds=1_300_000_019, event_version=2)])
    with quarvel.open(path) as run:
        events, stations = run.events(library="pd"), run.stations()
        only = run.event(1)
        assert (only.gps_nanoseconds, only.nanoseconds_valid, only.gps_time_ns) == (-5, False, None)
    assert events["gps_seconds"][0] == 1_300_000_019
    assert events["gps_nanoseconds"][0] == -5 and not events["nanoseconds_valid"][0]
    assert events["gps_time_ns"].isna()[0]
    assert stations["gps_nanoseconds"][0] == 1_000_000_000
    assert np.ma.getmaskarray(stations["gps_time_ns"])[0]


def test_a_table_after_iteration_covers_the_whole_file(run_path):
    with quarvel.open(run_path) as run:
        walk = iter(run)
        next(walk)
        next(walk)
        assert run.events()["event_id"].tolist() == [1, 2, 3]
        with pytest.raises(quarvel.QuarvelError, match="newer walk"):
            next(walk)


def test_empty_run_gives_empty_columns(tmp_path):
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.write_file(path, [])
    with quarvel.open(path) as run:
        events, stations = run.events(), run.stations(library="pd")
        assert list(run.tables()) == []
    assert "event_id" in events and len(events["event_id"]) == 0
    assert len(stations) == 0 and stations["signal_threshold_1"].dtype == "UInt16"


@pytest.mark.parametrize("chunk_events", [1, 2, 5])
def test_chunks_add_up_to_the_whole_tables_and_traces(run_path, run_events, chunk_events):
    with quarvel.open(run_path) as run:
        whole_events, whole_stations = run.events(), run.stations()
        chunks = list(run.tables(chunk_events=chunk_events, traces=True))
    counts = [len(c["events"]["event_index"]) for c in chunks]
    assert counts[:-1] == [chunk_events] * (len(chunks) - 1)
    for whole, name in ((whole_events, "events"), (whole_stations, "stations")):
        joined = quarvel.tables.concatenate([c[name] for c in chunks])
        for column, values in whole.items():
            assert as_list(joined[column]) == as_list(values), column
    written = [s.get("traces") for e in run_events for s in e["stations"]]
    read = []
    for chunk in chunks:
        rows, samples = chunk["stations"], chunk["samples"]
        for offset, count, length in zip(rows["trace_offset"], rows["trace_rows"],
                                         rows["tracelength"]):
            read.append(samples[offset:offset + count * length].reshape(count, length))
    assert len(read) == len(written)
    for got, expected in zip(read, written):
        if expected is None:
            assert got.size == 0
        else:
            np.testing.assert_array_equal(got, expected)


def test_chunks_by_memory_size(tmp_path):
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.synthetic_run(path, events=300, seed=3, tracelength=64)
    with quarvel.open(path) as run:
        whole = len(run.events()["event_id"])
        chunks = list(run.tables(step_size="200 kB", traces=True, library="pd"))
    sizes = [quarvel.tables.chunk_bytes({"samples": c["samples"]}) for c in chunks]
    assert sum(len(c["events"]) for c in chunks) == whole == 300
    assert isinstance(chunks[0]["stations"], pd.DataFrame)
    # After the first, measuring chunk, each is near the step, none far above.
    assert len(chunks) > 3
    assert max(sizes[1:-1]) < 2 * 200_000


@pytest.mark.parametrize("text, size", [
    ("100 MB", 100_000_000), ("1.5GiB", 3 << 29), ("64kB", 64_000), ("512", 512), (2048, 2048),
    ("10 MiB", 10 << 20)])
def test_sizes(text, size):
    assert quarvel.tables.parse_size(text) == size


@pytest.mark.parametrize("text", ["", "ten MB", "5 parsecs", "0", "-3 MB"])
def test_sizes_refused(text):
    with pytest.raises(ValueError, match="step_size"):
        quarvel.tables.parse_size(text)


def test_run_event_length_and_repr(run_path):
    with quarvel.open(run_path) as run:
        second = run.event(2)
        assert second.event_id == 2 and second.index == 1
        assert repr(second) == "<quarvel.Event 1 event_id 2, 6 stations>"
        assert repr(second[0]) == "<quarvel.Station 11 of event_id 2, german, 4 channels x 8 samples>"
        with pytest.raises(KeyError, match="no event with event_id 99"):
            run.event(99)
        with pytest.raises(TypeError, match="no index of its events"):
            len(run)
        assert repr(run) == f"<quarvel.Run {str(run_path)!r} run 123 file 7, open>"


def test_docstrings_give_units(run_path):
    assert "in ns" in quarvel.Station.gps_time_ns.__doc__
    assert "in MHz" in quarvel.Station.sampling_freq.__doc__
    assert "None when channel 2 is absent" in quarvel.Station.signal_threshold_2.__doc__
    assert quarvel.Event.gps_seconds.__doc__.endswith("in s.")

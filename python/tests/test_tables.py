"""Whole-file tables: one row per event or station block, the same values as
the objects give, and chunks that add up to the whole."""

import numpy as np
import pytest

import quarvel
import quarvel.synth

EVENT_COLUMNS = {  # column: attribute of Event
    "index": "index", "run_id": "run_id", "event_id": "event_id",
    "running_event_id": "running_event_id", "first_ls_id": "first_ls_id", "length": "length",
    "gps_seconds": "gps_seconds", "nanoseconds": "nanoseconds", "event_type": "event_type",
    "event_version": "event_version", "ls_count": "ls_count",
    "is_self_triggered": "is_self_triggered", "is_external_el_trigger": "is_external_el_trigger",
    "is_calib_trigger": "is_calib_trigger", "is_random_trigger": "is_random_trigger",
    "is_external_t3_trigger": "is_external_t3_trigger",
}

STATION_COLUMNS = {  # column: attribute of Station
    "event_index": "event_index", "event_id": "event_id", "station_index": "index",
    "lsid": "lsid", "hardware_type": "hardware_type", "hardware_version": "hardware_version",
    "version": "version", "length": "length", "event_nr": "event_nr",
    "header_length": "header_length", "channel_mask": "channel_mask",
    "channel_count": "channel_count", "tracelength": "tracelength",
    "sampling_freq": "sampling_freq", "adc_resolution": "adc_resolution",
    "trigger_flag": "trigger_flag", "trigger_pos": "trigger_pos", "gps_seconds": "gps_seconds",
    "gps_nanoseconds": "gps_nanoseconds", "is_self_triggered": "is_self_triggered",
    "is_external_el_trigger": "is_external_el_trigger", "is_calib_trigger": "is_calib_trigger",
    "is_random_trigger": "is_random_trigger", "is_external_t3_trigger": "is_external_t3_trigger",
}


def objects_as_rows(run):
    events, stations = [], []
    for event in run:
        events.append({c: getattr(event, a) for c, a in EVENT_COLUMNS.items()})
        events[-1]["additional_info_0"], events[-1]["additional_info_1"] = event.additional_info
        for station in event:
            row = {c: getattr(station, a) for c, a in STATION_COLUMNS.items()}
            row["info_size"] = len(station.info_words)
            for channel in range(4):
                for kind in ("signal", "noise"):
                    value = getattr(station, kind + "_thresholds")[channel]
                    row[f"{kind}_threshold_{channel + 1}"] = 0xFFFF if value is None else value
            for source in ("fd", "gui", "sd"):
                row[f"is_external_{source}_t3_trigger"] = (
                    f"external_{source}_t3" in station.trigger_kinds)
            stations.append(row)
    return events, stations


def assert_table_holds(table, rows):
    assert set(table) == set(rows[0])
    for name, column in table.items():
        assert column.ndim == 1 and len(column) == len(rows), name
        assert column.tolist() == [row[name] for row in rows], name


def test_tables_hold_what_the_objects_give(run_path):
    with quarvel.open(run_path) as run:
        event_rows, station_rows = objects_as_rows(run)
        assert_table_holds(run.events(), event_rows)
        assert_table_holds(run.stations(), station_rows)


def test_column_types(run_path):
    with quarvel.open(run_path) as run:
        events, stations = run.events(), run.stations()
    assert events["gps_seconds"].dtype == np.uint32 and events["event_id"].dtype == np.int32
    assert events["is_self_triggered"].dtype == np.bool_
    assert stations["lsid"].dtype == np.uint16 and stations["gps_nanoseconds"].dtype == np.uint32
    assert stations["signal_threshold_1"].dtype == np.uint16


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
        events, stations = run.events(), run.stations()
        assert list(run.tables()) == []
    assert "event_id" in events and len(events["event_id"]) == 0
    assert "lsid" in stations and len(stations["lsid"]) == 0


@pytest.mark.parametrize("chunk_events", [1, 2, 5])
def test_chunks_add_up_to_the_whole_tables_and_traces(run_path, run_events, chunk_events):
    with quarvel.open(run_path) as run:
        whole_events, whole_stations = run.events(), run.stations()
        chunks = list(run.tables(chunk_events=chunk_events, traces=True))
    assert [len(c["events"]["index"]) for c in chunks][:-1] == [chunk_events] * (len(chunks) - 1)
    for name, column in whole_events.items():
        np.testing.assert_array_equal(np.concatenate([c["events"][name] for c in chunks]), column)
    for name, column in whole_stations.items():
        np.testing.assert_array_equal(np.concatenate([c["stations"][name] for c in chunks]),
                                      column)
    written = [s.get("traces") for e in run_events for s in e["stations"]]
    stations = [(c["stations"], c["samples"]) for c in chunks]
    read = []
    for rows, samples in stations:
        for offset, count, length in zip(rows["trace_offset"], rows["trace_rows"],
                                         rows["tracelength"]):
            read.append(samples[offset:offset + count * length].reshape(count, length))
    assert len(read) == len(written)
    for got, expected in zip(read, written):
        if expected is None:
            assert got.size == 0
        else:
            np.testing.assert_array_equal(got, expected)

"""The tool's outputs as their users read them: pandas.read_csv without
arguments, JSON Lines checked by jsonschema against `quarvel schema
--json-schema`, and jq selections; the same columns and signed time
differences as the Python tables."""

import io
import json
import os
import shutil
import subprocess

import jsonschema
import numpy as np
import pandas as pd
import pytest

import quarvel
import quarvel.synth
import quarvel.tables
from conftest import event, station

CLI = os.environ.get("QUARVEL_CLI", "")
pytestmark = pytest.mark.skipif(not os.path.exists(CLI), reason="the quarvel tool is not built")


def tool(*args):
    done = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.fixture
def runs(tmp_path, run_path):
    """Two run files in one directory: the roster run and one with known times."""
    directory = tmp_path / "runs"
    directory.mkdir()
    first = directory / run_path.name
    shutil.copy(run_path, first)
    second = directory / "kv000123.f0008"
    quarvel.synth.write_file(second, [event(7, [
        station(3, "german", gps_seconds=1_300_000_019, gps_nanoseconds=500_003_979),
        station(4, "german", gps_seconds=1_300_000_019, gps_nanoseconds=500_000_000),
    ], seconds=1_300_000_019, event_version=2)])
    damaged = directory / "kv000123.f0009"
    quarvel.synth.write_file(damaged, [event(8, [
        station(5, "dutch", mask=0x1, gps_seconds=1_300_000_019, gps_nanoseconds=1_000_000_000),
    ], nanoseconds=-5, seconds=1_300_000_019, event_version=2)])
    return directory, [first, second, damaged]


@pytest.mark.parametrize("table", ["events", "stations"])
def test_read_csv_gives_the_schemas_types_and_na(runs, table):
    directory, paths = runs
    frame = pd.read_csv(io.StringIO(tool(table, directory, "--format", "csv")))
    columns = quarvel.tables.columns(table)
    assert list(frame) == [c["name"] for c in columns]
    for column in columns:
        kind = frame[column["name"]].dtype.kind
        if column["type"] == "string":
            assert kind == "O", column["name"]
        elif column["type"] == "bool":
            assert kind == "b", column["name"]
        elif column["null_when"] is None:
            assert kind in "iu", column["name"]
        else:  # integers with NA: pandas reads them as floats with NaN
            assert kind in "iuf", column["name"]
    assert sorted(set(frame["file"])) == [str(p) for p in paths]
    # The numbers are those of the Python tables, missing as NA.
    for path in paths:
        with quarvel.open(path) as run:
            expected = getattr(run, table)(library="pd")
        rows = frame[frame["file"] == str(path)].reset_index(drop=True)
        for name in expected:
            got, want = rows[name], expected[name]
            assert got.isna().tolist() == want.isna().tolist(), name
            if got.dtype.kind == "O":
                assert got.tolist() == want.tolist(), name
            elif got.dtype.kind == "f":  # a column with NA: float64, exact below 2**53 only
                assert got[~got.isna()].tolist() == pytest.approx(
                    want[~want.isna()].astype("float64").tolist(), rel=1e-15), name
            else:
                assert got.tolist() == want.tolist(), name


def test_arrival_time_difference_from_csv_json_and_jq(runs):
    directory, paths = runs
    frame = pd.read_csv(io.StringIO(tool("stations", paths[1], "--format", "csv")))
    assert frame["gps_time_ns"].dtype == np.int64
    assert frame["gps_time_ns"][1] - frame["gps_time_ns"][0] == -3979
    records = [json.loads(line) for line in tool("stations", paths[1], "--format",
                                                 "json").splitlines()]
    assert records[1]["gps_time_ns"] - records[0]["gps_time_ns"] == -3979
    # A damaged nanoseconds field: shown as it is, flagged, no time; the
    # seconds and nanoseconds columns stay exact integers.
    damaged = pd.read_csv(io.StringIO(tool("stations", paths[2], "--format", "csv")))
    assert pd.isna(damaged["gps_time_ns"][0]) and not damaged["nanoseconds_valid"][0]
    assert damaged["gps_nanoseconds"].dtype == np.int64
    assert (damaged["gps_seconds"][0], damaged["gps_nanoseconds"][0]) == (1_300_000_019,
                                                                          1_000_000_000)
    events = [json.loads(line) for line in tool("events", paths[2], "--format",
                                                "json").splitlines()]
    assert (events[0]["gps_nanoseconds"], events[0]["gps_time_ns"], events[0]["utc"]) == (
        -5, None, None)
    # jq holds numbers as doubles, which keep nanoseconds since 1980 to about
    # 256 ns only; differences come out exact from the two integer fields.
    difference = subprocess.run(
        ["jq", "-s", "(.[1].gps_seconds - .[0].gps_seconds) * 1000000000 "
                     "+ .[1].gps_nanoseconds - .[0].gps_nanoseconds"],
        input=tool("stations", paths[1], "--format", "json"), capture_output=True, text=True,
        timeout=60)
    assert difference.stdout.strip() == "-3979"


def test_jq_selections(runs):
    directory, paths = runs
    records = tool("stations", directory, "--format", "json")
    cases = [
        ('select(.hardware == "german") | .lsid', ["11", "12"] * 3 + ["3", "4"]),
        ('select(.signal_threshold_4 != null) | .signal_threshold_4', ["312"] * 3),
        ('select(.nanoseconds_valid | not) | [.lsid, .gps_nanoseconds] | @csv',
         ["5,1000000000"]),
        ('select(.file | endswith("f0008")) | .utc', ['"2021-03-17T07:06:41.500003979Z"',
                                                      '"2021-03-17T07:06:41.500000000Z"']),
    ]
    for program, expected in cases:
        done = subprocess.run(["jq", "-r" if "@csv" in program else "-c", program],
                              input=records, capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, done.stderr
        assert done.stdout.split() == expected, program


def test_every_json_record_validates_against_the_json_schema(runs):
    directory, _ = runs
    schema = json.loads(tool("schema", "--json-schema"))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    count = 0
    for table in ("events", "stations"):
        for line in tool(table, directory, "--format", "json").splitlines():
            validator.validate(json.loads(line))
            count += 1
    assert count == 5 + 21
    # The schema holds: a sentinel or a missing column is refused.
    record = json.loads(tool("stations", directory, "--format", "json").splitlines()[0])
    for broken in ({**record, "signal_threshold_3": 65536}, {**record, "hardware": "ospa"},
                   {k: v for k, v in record.items() if k != "gps_time_ns"},
                   {**record, "utc": "2021-03-17 07:06:41"}):
        with pytest.raises(jsonschema.ValidationError):
            validator.validate(broken)
    assert quarvel.json_schema() == tool("schema", "--json-schema")

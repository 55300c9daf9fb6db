"""quarvel.open(path, recover=True) on the corpus of damaged runs: iteration
and the tables give exactly the events the damage left untouched, in order,
run.damage the skipped byte ranges (the same as quarvel salvage reports),
with a warning; without recover the first damage raises."""

import json
import os
import subprocess
import sys
import warnings

import pytest

import quarvel
import quarvel.synth
from conftest import event, station

MAKER = os.environ.get("QUARVEL_MAKE_DAMAGED_RUNS") or None
CLI = os.environ.get("QUARVEL_CLI") or None
pytestmark = pytest.mark.skipif(MAKER is None, reason="the tool's tests are not built")


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    directory = tmp_path_factory.mktemp("damaged")
    subprocess.run([MAKER, str(directory)], check=True, timeout=60)
    cases = json.loads((directory / "cases.json").read_text())
    for case in cases:
        case["path"] = directory / case["file"]
    return cases


def salvage_ranges(path, tmp_path):
    done = subprocess.run([CLI, "salvage", str(path), "-o", str(tmp_path / "salvaged"),
                           "--format", "json"], capture_output=True, text=True, timeout=60)
    assert done.returncode in (0, 1), done.stderr
    return [(r["begin"], r["end"]) for r in json.loads(done.stdout)["damaged"]]


def test_exactly_the_untouched_events_past_every_damage(corpus, tmp_path):
    for case in corpus:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            run = quarvel.open(case["path"], recover=True)
        with run:
            assert [e.event_id for e in run] == case["untouched"], case["name"]
            assert run.events()["event_id"].tolist() == case["untouched"], case["name"]
            chunked = [i for chunk in run.tables(chunk_events=5)
                       for i in chunk["events"]["event_id"].tolist()]
            assert chunked == case["untouched"], case["name"]
            assert sorted(set(run.stations()["event_id"].tolist())) == case["untouched"]
            damage = run.damage
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", quarvel.DamagedRunWarning)
            tables = quarvel.read_tables(case["path"], recover=True)
        assert tables["events"]["event_id"].tolist() == case["untouched"], case["name"]
        assert tables["damage"] == damage, "one scan for both"
        previous_end = 0
        for start, end, reason in damage:
            assert previous_end <= start < end and reason, case["name"]
            previous_end = end
        if CLI is not None:
            assert [(s, e) for s, e, _ in damage] == salvage_ranges(case["path"], tmp_path)
        if damage:
            assert len(caught) == 1 and caught[0].category is quarvel.DamagedRunWarning
            skipped = sum(e - s for s, e, _ in damage)
            assert str(caught[0].message) == (
                f"{case['path']}: {len(damage)} damaged byte range"
                f"{'' if len(damage) == 1 else 's'} ({skipped} bytes) skipped; see Run.damage")
        else:
            assert caught == [] and not case["header_intact"], case["name"]


def test_without_recover_the_first_damage_raises(corpus):
    """Or the reader takes a damaged event whole, as an event all the same:
    either way the events are not the untouched ones."""
    for case in corpus:
        if not case["header_intact"] or case["untouched"] == list(range(1, 25)):
            continue  # no event is damaged: only the header or bytes between events
        ids = []
        try:
            with quarvel.open(case["path"]) as run:
                ids = [e.event_id for e in run]
        except quarvel.QuarvelError as error:
            assert "cannot read" in str(error), case["name"]
        else:
            assert ids != case["untouched"], case["name"]


def test_the_export_command_recovers_when_asked(corpus, tmp_path):
    import h5py

    case = next(c for c in corpus if c["name"] == "several damages")
    output = tmp_path / "runs.h5"
    arguments = [sys.executable, "-m", "quarvel", "export", str(case["path"]), "-o", str(output)]
    refused = subprocess.run(arguments, capture_output=True, text=True, timeout=120)
    assert refused.returncode == 1 and not output.exists()
    assert refused.stderr.startswith(f"python3 -m quarvel export: {case['path']}: cannot read")
    assert len(refused.stderr.splitlines()) == 1
    done = subprocess.run([*arguments, "--recover"], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "DamagedRunWarning" in done.stderr
    with h5py.File(output) as exported:
        ids = exported[f"runs/{case['file']}/events/event_id"][:].tolist()
    assert ids == case["untouched"]


def test_an_intact_run_recovers_without_a_warning(tmp_path):
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.write_file(path, [event(n, [station(1, "german")]) for n in (1, 2, 3)])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with quarvel.open(path, recover=True) as run:
            assert run.recover and run.damage == []
            assert [e.event_id for e in run] == [1, 2, 3]
            assert [e.event_id for e in run] == [1, 2, 3], "a second walk from the first"
    with quarvel.open(path) as run:
        assert not run.recover and run.damage == []


def test_recover_refuses_what_it_cannot_do(tmp_path):
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.write_file(path, [event(1, [station(1, "german")])])
    with pytest.raises(quarvel.QuarvelError, match="recover=True reads unbuffered only"):
        quarvel.open(path, buffered=True, recover=True)
    with pytest.raises(quarvel.QuarvelError) as raised:
        quarvel.open("/dev/zero", recover=True)
    assert str(raised.value) == "/dev/zero: not a regular file (a character device)"

"""Runs of a byte range, quarvel.open(path, byte_range=(start, end)): the
ranges of any tiling of a file, intact or damaged, together visit exactly the
events of a whole-file walk past damage, in order, each once, and skip
exactly its damaged bytes; arguments that are no byte range are refused."""

import os
import warnings

import numpy as np
import pytest

import quarvel
from test_ranges import (DAMAGE, SHAPES, bad_block_length, covered, length_too_big,
                         readable_only, write_run, zero_header, zero_span)


def visit(run):
    """(event_id, offset, first station's traces) of every event the run's
    walk visits, with each event's index."""
    seen = []
    for event in run:
        known = [s for s in event.stations if s.hardware != "unknown"]
        trace = known[0].traces.tobytes() if known else b""
        seen.append(((event.event_id, event.offset, trace), event.index, event.intact))
    return seen


def recovered(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", quarvel.DamagedRunWarning)
        with quarvel.open(path, recover=True) as run:
            return [v for v, _, _ in visit(run)], run.damage, run.events(), run.stations()


def tiling(path, step):
    """What the ranged runs of `path` cut every `step` bytes visit, range by
    range, and their tables (none for ranges of one byte, which take long):
    the last range reaches to the end of the file (end None)."""
    size = os.path.getsize(path)
    found = []
    for start in range(0, size, step):
        end = start + step if start + step < size else None
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", quarvel.DamagedRunWarning)
            with quarvel.open(path, byte_range=(start, end)) as run:
                assert run.byte_range == (start, end) and run.recover
                tables = (run.events(), run.stations()) if step > 1 else (None, None)
                found.append((start, end, visit(run), run.damage, *tables))
    return found


def reason(line):
    """What a damage line says after its bytes and neighbours."""
    return line.split(": ", 1)[1]


def steps_for(size):
    return sorted({1, 97, 1000, max(size - 1, 1), size, size + 1, 3 * size})


def check_tiling(path, step, expected, damage, events, stations):
    parts = tiling(path, step)
    seen = [v for _, _, walk, _, _, _ in parts for v, _, _ in walk]
    # The same events in the same order: none twice, none lost.
    assert [v[:2] for v in seen] == [v[:2] for v in expected], step
    assert seen == expected, step
    for start, end, walk, _, ranged_events, ranged_stations in parts:
        # Each range counts its events from its first, objects and tables alike.
        assert [index for _, index, _ in walk] == list(range(len(walk)))
        if ranged_events is not None:
            np.testing.assert_array_equal(ranged_events["event_index"], np.arange(len(walk)))
            assert set(ranged_stations["event_index"].tolist()) <= set(range(len(walk)))
        # Where an intact event begins, there a range begins: intact events
        # begin inside the range that holds them.
        for (_, offset, _), _, intact in walk:
            assert offset >= start
            if intact:
                assert end is None or offset < end, (step, start, offset)
    # The tables of the ranges are the whole walk's tables.
    for table, whole in (("events", events), ("stations", stations)) if step > 1 else ():
        for name in whole:
            if name == "event_index":
                continue
            got = np.concatenate([p[4 if table == "events" else 5][name] for p in parts])
            np.testing.assert_array_equal(got, whole[name], err_msg=f"{step} {name}")
    skipped = [d for p in parts for d in p[3]]
    assert covered(skipped) == covered(damage), step
    ordered = sorted(skipped)  # no byte skipped twice
    assert all(a[1] <= b[0] for a, b in zip(ordered, ordered[1:])), step
    # The same lines, with the events around the damage, where the whole walk
    # reports the same bytes; a range reports bytes of the whole walk's range
    # with its reason otherwise.
    whole = {(start, end): line for start, end, line in damage}
    for start, end, line in skipped:
        if (start, end) in whole:
            assert line == whole[start, end], step
        else:
            assert line.startswith(f"bytes {start} to {end} ({end - start} bytes)"), line
            assert any(s <= start and end <= e and reason(line) == reason(w)
                       for (s, e), w in whole.items()), (step, line)
    return parts


@pytest.fixture(scope="module")
def shapes(tmp_path_factory):
    directory = tmp_path_factory.mktemp("shapes")
    return [write_run(directory / f"kv{number:06d}.f0001", events, length, seed=number)
            for number, (events, length) in enumerate(SHAPES, 1)]


@pytest.mark.parametrize("index", range(len(SHAPES)), ids=[f"{e}_events" for e, _ in SHAPES])
def test_the_ranges_of_a_tiling_visit_each_event_once(shapes, index):
    path = shapes[index]
    expected, damage, events, stations = recovered(path)
    assert len(expected) == SHAPES[index][0] and damage == []
    for step in steps_for(os.path.getsize(path)):
        check_tiling(path, step, expected, damage, events, stations)


@pytest.fixture(scope="module")
def intact(tmp_path_factory):
    path = write_run(tmp_path_factory.mktemp("intact") / "kv000077.f0001", 12, 48)
    with quarvel.open(path) as run:
        return path, [event.offset for event in run]


def damaged_copy(intact, path, damage):
    """The intact run with `damage` done to it, written to `path`."""
    source, offsets = intact
    data = open(source, "rb").read()
    with open(path, "wb") as out:
        out.write(damage(data, offsets, len(data)))
    return str(path)


def unknown_hardware(data, offsets, size):
    return readable_only(data, offsets, [1, 3, 4, 5, 6, 7, 9, 11])


def unknown_then_zero_span(data, offsets, size):
    return zero_span(unknown_hardware(data, offsets, size), offsets, size)


CASES = [damage for damage, _, _ in DAMAGE] + [unknown_hardware, unknown_then_zero_span]


@pytest.mark.parametrize("damage", CASES, ids=[d.__name__ for d in CASES])
def test_the_ranges_of_a_damaged_file_skip_its_damage_once(intact, tmp_path, damage):
    path = damaged_copy(intact, tmp_path / "kv000077.f0002", damage)
    expected, whole_damage, events, stations = recovered(path)
    if damage is not unknown_hardware:
        assert whole_damage, "the case damages the file"
    for step in steps_for(os.path.getsize(path)):
        check_tiling(path, step, expected, whole_damage, events, stations)
    # One range of the whole file is the recovering run, damage lines and all,
    # whether its damage is asked for before a walk or after one.
    with quarvel.open(path, byte_range=(0, None)) as run:
        assert run.damage == whole_damage
        assert [v for v, _, _ in visit(run)] == expected
    with quarvel.open(path, byte_range=(0, None)) as run:
        assert [v for v, _, _ in visit(run)] == expected
        assert run.damage == whole_damage


def test_damage_across_ranges_names_the_events_around_it(intact, tmp_path):
    _, offsets = intact
    path = damaged_copy(intact, tmp_path / "kv000077.f0003", zero_span)
    _, whole_damage, _, _ = recovered(path)
    (begin, end, line), = whole_damage
    assert "after event 3, before event 8:" in line  # event_ids count from 1
    # A range that ends inside the damage reports all of it, as the whole walk
    # does; a run of a byte range gives no warning (it is read as it is walked).
    with warnings.catch_warnings():
        warnings.simplefilter("error", quarvel.DamagedRunWarning)
        with quarvel.open(path, byte_range=(offsets[2], begin + 10)) as run:
            assert run.damage == whole_damage
        with quarvel.open(path, byte_range=(offsets[2], begin + 10)) as run:
            assert len(list(run)) == 1 and run.damage == whole_damage
    # A range that begins inside it holds none of it and begins at event 8.
    with quarvel.open(path, byte_range=(begin + 10, None)) as run:
        assert run.damage == [] and next(iter(run)).offset == end


def test_a_range_past_the_last_event_is_empty(intact):
    path, offsets = intact
    size = os.path.getsize(path)
    for byte_range in [(size, None), (size + 100, size + 200), (offsets[3] + 1, offsets[4])]:
        with quarvel.open(path, byte_range=byte_range) as run:
            assert list(run) == [] and run.damage == []
            assert len(run.events()["event_id"]) == 0


def test_a_ranged_run_says_what_it_is(intact):
    path, offsets = intact
    with quarvel.open(path, byte_range=(offsets[4], offsets[6])) as run:
        assert repr(run) == (f"<quarvel.Run {path!r} run 77 file 1, bytes {offsets[4]} to "
                             f"{offsets[6]}, open>")
        assert [(e.index, e.event_id) for e in run] == [(0, 5), (1, 6)]
        stations = run.stations()
        assert set(stations["event_index"].tolist()) == {0, 1}
    assert repr(run).endswith(f"bytes {offsets[4]} to {offsets[6]}, closed>")
    with quarvel.open(path, byte_range=[offsets[10], None]) as run:
        assert repr(run).endswith(f"bytes {offsets[10]} to the end, open>")
        assert run.byte_range == (offsets[10], None)
    with quarvel.open(path) as run:
        assert run.byte_range is None and not run.recover
        assert repr(run) == f"<quarvel.Run {path!r} run 77 file 1, open>"


@pytest.mark.parametrize("byte_range, error, message", [
    (5, TypeError, "byte_range must be a pair (start, end), end None for the end of the file"),
    ("ab", TypeError, "byte_range must be a pair (start, end), end None for the end of the file"),
    ((1,), TypeError, "byte_range must be a pair (start, end), end None for the end of the file"),
    ((1, 2, 3), TypeError,
     "byte_range must be a pair (start, end), end None for the end of the file"),
    ((None, 5), TypeError, "byte_range's start must be an integer"),
    ((1.5, 5), TypeError, "byte_range's start must be an integer"),
    ((True, 5), TypeError, "byte_range's start must be an integer"),
    ((0, "9"), TypeError, "byte_range's end must be an integer or None"),
    ((-1, None), ValueError, "byte_range's start must not be negative"),
    ((-2**64, None), ValueError, "byte_range's start must not be negative"),
    ((10, 9), ValueError, "byte_range's end must not be before its start"),
    ((0, -2**64), ValueError, "byte_range's end must not be before its start"),
    ((2**64, None), ValueError, "byte_range's start must be at most 18446744073709551615"),
    ((0, 2**64), ValueError, "byte_range's end must be at most 18446744073709551615"),
])
def test_what_is_no_byte_range_is_refused(intact, byte_range, error, message):
    path, _ = intact
    with pytest.raises(error) as raised:
        quarvel.open(path, byte_range=byte_range)
    assert str(raised.value) == message


def test_offsets_at_the_edges_of_a_file_offset(intact):
    path, _ = intact
    with quarvel.open(path) as run:
        everything = run.events()["event_id"].tolist()
    for byte_range, events in [((0, 2**64 - 1), everything), ((0, 2**63), everything),
                               ((2**64 - 1, None), []), ((2**63, 2**64 - 1), [])]:
        with quarvel.open(path, byte_range=byte_range) as run:
            assert run.byte_range == byte_range
            assert run.events()["event_id"].tolist() == events


def test_a_ranged_run_refuses_what_it_cannot_do(intact, tmp_path):
    path, _ = intact
    with pytest.raises(quarvel.QuarvelError) as raised:
        quarvel.open(path, buffered=True, byte_range=(0, 100))
    assert str(raised.value) == f"{path}: byte_range reads unbuffered only"
    missing = str(tmp_path / "kv000001.f0001")
    with pytest.raises(quarvel.QuarvelError) as raised:
        quarvel.open(missing, byte_range=(0, 100))
    assert str(raised.value) == f"{missing}: No such file or directory"
    # The range that holds the file header refuses a file that is no run
    # file, as a recovering run does; a later range finds nothing in it.
    text = tmp_path / "notes.txt"
    text.write_bytes(b"no events here, only words " * 20)
    with pytest.raises(quarvel.QuarvelError) as refused:
        quarvel.open(text, recover=True)
    with pytest.raises(quarvel.QuarvelError) as raised:
        quarvel.open(text, byte_range=(0, 100))
    assert str(raised.value) == str(refused.value)
    with quarvel.open(text, byte_range=(100, None)) as run:
        assert list(run) == []


def test_a_damaged_event_is_skipped_once_wherever_a_boundary_falls(intact, tmp_path):
    """Each damaged event is skipped by the range it begins in, whichever
    byte inside it a range boundary falls on."""
    _, offsets = intact
    for number, damage in enumerate((length_too_big, zero_header, bad_block_length)):
        path = damaged_copy(intact, tmp_path / f"kv000077.f{number + 10:04d}", damage)
        _, whole_damage, _, _ = recovered(path)
        for cut in range(offsets[5] - 3, offsets[6] + 3, 7):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", quarvel.DamagedRunWarning)
                with quarvel.open(path, byte_range=(0, cut)) as before, \
                        quarvel.open(path, byte_range=(cut, None)) as after:
                    found = before.damage + after.damage
                    ids = [e.event_id for e in before] + [e.event_id for e in after]
            assert covered(found) == covered(whole_damage), (damage.__name__, cut)
            assert ids == [*range(1, 6), *range(7, 13)], (damage.__name__, cut)

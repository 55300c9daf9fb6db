"""Byte ranges of run files: every event falls into exactly one range of any
tiling of a file, intact or damaged; the ranges together find exactly the
events of a whole-file walk past damage, and what cannot be read is reported
by its byte range."""

import os

import numpy as np
import pytest

import quarvel
import quarvel.synth
from quarvel._quarvel import _read_range_tables


def write_run(path, events, tracelength=32, seed=1):
    quarvel.synth.synthetic_run(path, events, seed=seed, tracelength=tracelength, run_id=7)
    return str(path)


def whole(path):
    with quarvel.open(path) as run:
        return run.events(), run.stations()


def ranges(path, step):
    """The range tables of `path` cut every `step` bytes, in file order."""
    size = os.path.getsize(path)
    return [_read_range_tables(path, start, start + step) for start in range(0, size, step)]


def joined(parts, table):
    """The tables of the parts as one; each part counts its events from 0, so
    its event_index moves on by the events of the parts before it."""
    before = np.cumsum([0] + [len(p["offsets"]) for p in parts])
    return {name: np.concatenate([p[table][name] + before[n] if name == "event_index" else
                                  p[table][name] for n, p in enumerate(parts)])
            for name in parts[0][table]}


def covered(skipped):
    """The skipped (start, end) ranges with neighbours merged."""
    merged = []
    for start, end, _ in sorted(skipped):
        if merged and merged[-1][1] == start:
            merged[-1][1] = end
        else:
            merged.append([start, end])
    return [tuple(r) for r in merged]


# Files of many sizes: no event, one, a few and many, short and long traces.
SHAPES = [(0, 32), (1, 32), (2, 8), (7, 100), (40, 16)]


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    directory = tmp_path_factory.mktemp("shapes")
    return [write_run(directory / f"kv{number:06d}.f0001", events, length, seed=number)
            for number, (events, length) in enumerate(SHAPES, 1)]


@pytest.mark.parametrize("index", range(len(SHAPES)))
def test_any_tiling_holds_each_event_once(runs, index):
    path = runs[index]
    events, stations = whole(path)
    size = os.path.getsize(path)
    for step in sorted({1, 39, 40, 41, 500, 4096, max(size - 1, 1), size, size + 1}):
        parts = ranges(path, step)
        for table, expected in (("events", events), ("stations", stations)):
            got = joined(parts, table)
            assert got.keys() == expected.keys()
            for name in expected:
                np.testing.assert_array_equal(got[name], expected[name], err_msg=f"{step} {name}")
        offsets = np.concatenate([p["offsets"] for p in parts])
        # Each event begins inside the range that holds it.
        for number, part in enumerate(parts):
            assert all(number * step <= o < (number + 1) * step for o in part["offsets"])
        assert not any(p["skipped"] for p in parts)
    # The events follow one another by their lengths from the end of the file header.
    offsets = _read_range_tables(path)["offsets"]
    assert offsets.tolist() == (40 + np.cumsum(events["length"]) - events["length"]).tolist()


def test_a_range_without_an_event_start_is_empty(runs):
    path = runs[3]
    offsets = _read_range_tables(path)["offsets"]
    inside = _read_range_tables(path, offsets[1] + 1, offsets[2])
    assert len(inside["offsets"]) == 0 and inside["skipped"] == []
    assert inside["events"]["event_id"].dtype == np.int32
    past = _read_range_tables(path, os.path.getsize(path) + 10)
    assert len(past["offsets"]) == 0 and past["skipped"] == []
    # The rows of a range count their events from its first.
    later = _read_range_tables(path, offsets[2])
    assert later["events"]["event_index"].tolist() == list(range(len(offsets) - 2))


def test_a_range_read_builds_only_the_columns_asked_for(runs):
    path = runs[4]
    events, stations = whole(path)
    both = _read_range_tables(path, columns=["lsid", "event_id", "tracelength"])
    # In the schema's order, whatever the order asked for.
    assert list(both["events"]) == ["event_id"]
    assert list(both["stations"]) == ["event_id", "lsid", "tracelength"]
    for name in both["stations"]:
        np.testing.assert_array_equal(both["stations"][name], stations[name])
    np.testing.assert_array_equal(both["events"]["event_id"], events["event_id"])
    none = _read_range_tables(path, columns=[])
    assert none["events"] == {} and none["stations"] == {}
    assert len(none["offsets"]) == len(events["event_id"])
    with pytest.raises(ValueError, match="^no such column: lsid$"):
        _read_range_tables(path, stations=False, columns=["event_id", "lsid"])


@pytest.mark.parametrize("start, end, message", [(-1, None, "start must not be negative"),
                                                 (10, 9, "end must not be before start")])
def test_ranges_must_be_ranges(runs, start, end, message):
    with pytest.raises(ValueError, match=message):
        _read_range_tables(runs[2], start, end)


def test_what_is_no_file_raises_with_its_path(tmp_path):
    missing = str(tmp_path / "kv000001.f0001")
    with pytest.raises(quarvel.QuarvelError, match=f"^{missing}: No such file or directory$"):
        _read_range_tables(missing)
    with pytest.raises(quarvel.QuarvelError, match=f"^{tmp_path}: .*not a regular file"):
        _read_range_tables(str(tmp_path))


# Damage to a run of 12 events, each case given as what it does to the file,
# given the intact file's bytes and its event offsets; the events it leaves
# intact; and the byte ranges that must be reported.
def cut_inside(data, offsets, size):
    return data[:offsets[5] + 100]


def zero_header(data, offsets, size):
    return data[:offsets[5]] + bytes(44) + data[offsets[5] + 44:]


def bad_block_length(data, offsets, size):
    # The first block's length word of event 5: more words than the event has.
    at = offsets[5] + 44
    return data[:at] + b"\xff\xff" + data[at + 2:]


def trailing_bytes(data, offsets, size):
    return data + b"\x01\x02\x03\x04\x05\x06\x07"


def zero_span(data, offsets, size):
    # Events 3 to 6 gone: from the first byte of 3 to inside 6.
    return data[:offsets[3]] + bytes(offsets[6] + 20 - offsets[3]) + data[offsets[6] + 20:]


def length_too_big(data, offsets, size):
    at = offsets[5]
    length = offsets[6] - offsets[5]
    return data[:at] + int(length + 2).to_bytes(4, "little") + data[at + 4:]


DAMAGE = [
    # (damage, intact events, skipped ranges (given the offsets and the sizes))
    (cut_inside, range(5), lambda o, size, damaged: [(o[5], damaged)]),
    (zero_header, [*range(5), *range(6, 12)], lambda o, size, damaged: [(o[5], o[6])]),
    (bad_block_length, [*range(5), *range(6, 12)], lambda o, size, damaged: [(o[5], o[6])]),
    (trailing_bytes, range(12), lambda o, size, damaged: [(size, damaged)]),
    (zero_span, [0, 1, 2, *range(7, 12)], lambda o, size, damaged: [(o[3], o[7])]),
    # A wrong but plausible length loses its own event only: the blocks do
    # not end where it says, and the next event is found where it begins.
    (length_too_big, [*range(5), *range(6, 12)], lambda o, size, damaged: [(o[5], o[6])]),
]


@pytest.fixture(scope="module")
def intact(tmp_path_factory):
    path = write_run(tmp_path_factory.mktemp("intact") / "kv000077.f0001", 12, 48)
    return path, _read_range_tables(path)["offsets"].tolist()


@pytest.mark.parametrize("damage, kept, lost", DAMAGE, ids=[d[0].__name__ for d in DAMAGE])
def test_damaged_files_lose_only_what_is_damaged(intact, tmp_path, damage, kept, lost):
    source, offsets = intact
    size = os.path.getsize(source)
    data = open(source, "rb").read()
    path = str(tmp_path / "kv000077.f0002")
    with open(path, "wb") as damaged:
        damaged.write(damage(data, offsets, size))
    damaged_size = os.path.getsize(path)
    events, _ = whole(source)

    one = _read_range_tables(path)
    got = one["events"]
    kept = list(kept)
    # Exactly the untouched events, numbered as they are found.
    np.testing.assert_array_equal(got["event_index"], np.arange(len(kept)))
    for name in events:
        if name != "event_index":
            np.testing.assert_array_equal(got[name], events[name][kept], err_msg=name)
    assert covered(one["skipped"]) == lost(offsets, size, damaged_size)
    for start, end, error in one["skipped"]:
        assert error.startswith(f"{path}: ")
    # The same as a whole-file walk past damage, which salvage also takes.
    with pytest.warns(UserWarning):
        recovered = quarvel.read_tables(path, recover=True)
    for table in ("events", "stations"):
        for name in recovered[table]:
            np.testing.assert_array_equal(one[table][name], recovered[table][name], err_msg=name)
    assert [(s, e) for s, e, _ in one["skipped"]] == [(s, e) for s, e, _ in recovered["damage"]]
    for (_, _, error), (_, _, described) in zip(one["skipped"], recovered["damage"]):
        assert described.endswith(": " + error.removeprefix(f"{path}: ")), described

    # Every tiling finds the same events and skips the same bytes.
    for step in (1, 97, 1000, 4096, damaged_size):
        parts = ranges(path, step)
        for table in ("events", "stations"):
            got = joined(parts, table)
            for name in got:
                np.testing.assert_array_equal(got[name], one[table][name])
        skipped = [s for p in parts for s in p["skipped"]]
        assert covered(skipped) == covered(one["skipped"]), step
        ordered = sorted(skipped)  # no byte reported twice
        assert all(a[1] <= b[0] for a, b in zip(ordered, ordered[1:]))
        # Each range reports the damage that begins in it, or right after
        # its last event when that reaches past its end.
        for number, part in enumerate(parts):
            ends = [o + n for o, n in zip(part["offsets"], part["events"]["length"])]
            for s in part["skipped"]:
                assert number * step <= s[0] < (number + 1) * step or s[0] == max(ends), step


def test_error_lines_of_damage(intact, tmp_path):
    source, offsets = intact
    data = open(source, "rb").read()
    length = offsets[6] - offsets[5]
    cases = [
        (cut_inside(data, offsets, 0), f"event at byte {offsets[5]} truncated at end of file: the "
         f"file ends after 100 of the event's {length} bytes"),
        (zero_header(data, offsets, 0), "length 0 cannot hold 0 station blocks"),
        (data + b"\x01\x02", f"event at byte {len(data)} truncated at end of file: the file "
         "ends after 2 of the event header's 44 bytes"),
        (bad_block_length(data, offsets, 0), f"block 0 ends at byte {44 + 2 * 0xffff}, past "
         f"the event's length {length}"),
    ]
    for number, (content, line) in enumerate(cases):
        path = tmp_path / f"kv000077.f{number + 10:04d}"
        path.write_bytes(content)
        skipped = _read_range_tables(str(path))["skipped"]
        assert len(skipped) == 1
        assert skipped[0][2] == f"{path}: {line}", skipped[0][2]


def test_a_rewritten_file_is_followed_afresh(tmp_path):
    # Nothing of a file read before is kept: a new file of the same name has
    # its events elsewhere.
    path = str(tmp_path / "kv000090.f0001")
    for tracelength in (40, 24, 56):
        write_run(path, 200, tracelength, seed=tracelength)
        events, _ = whole(path)
        got = joined(ranges(path, 3000), "events")
        for name in events:
            np.testing.assert_array_equal(got[name], events[name])


def readable_only(data, offsets, chosen):
    """The events `chosen` with their first block of an unknown hardware type:
    the reader reads them, but they are not intact."""
    changed = bytearray(data)
    for n in chosen:
        at = offsets[n] + 44 + 5  # the high byte of the first block's LS_id
        changed[at] = (changed[at] & ~0x07) | (4 + n % 3)
    return bytes(changed)


@pytest.mark.parametrize("damage", [None, zero_header, bad_block_length, zero_span,
                                    length_too_big, cut_inside],
                         ids=lambda d: d.__name__ if d else "undamaged")
def test_readable_events_that_are_not_intact_fall_into_one_range_each(intact, tmp_path, damage):
    """A range begins at an intact event; the range before it takes the
    readable events up to there, alone or in a run across many ranges."""
    source, offsets = intact
    chosen = [1, 3, 4, 5, 6, 7, 9, 11]
    data = readable_only(open(source, "rb").read(), offsets, chosen)
    if damage is not None:
        data = damage(data, offsets, len(data))
    path = str(tmp_path / "kv000077.f0003")
    with open(path, "wb") as out:
        out.write(data)
    one = _read_range_tables(path)
    stations = one["stations"]
    _, first = np.unique(stations["event_index"], return_index=True)
    if damage is None:
        assert one["offsets"].tolist() == offsets and one["skipped"] == []
        unknown = [n for n in range(12) if stations["hardware"][first[n]] == "unknown"]
        assert unknown == chosen
    for step in (13, 39, 41, 97, 333, 1000, 4096, len(data)):
        parts = ranges(path, step)
        found = np.concatenate([p["offsets"] for p in parts])
        assert found.tolist() == one["offsets"].tolist(), step
        for table in ("events", "stations"):
            got = joined(parts, table)
            for name in got:
                np.testing.assert_array_equal(got[name], one[table][name], err_msg=f"{step}")
        skipped = sorted(s for p in parts for s in p["skipped"])
        assert covered(skipped) == covered(one["skipped"]), step
        assert all(a[1] <= b[0] for a, b in zip(skipped, skipped[1:]))

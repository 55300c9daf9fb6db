"""Byte ranges of run files: every event falls into exactly one range of any
tiling of a file, intact or damaged, and what cannot be read is reported by
its byte range."""

import os

import numpy as np
import pytest

import quarvel
import quarvel.synth


def write_run(path, events, tracelength=32, seed=1):
    quarvel.synth.synthetic_run(path, events, seed=seed, tracelength=tracelength, run_id=7)
    return str(path)


def whole(path):
    with quarvel.open(path) as run:
        return run.events(), run.stations()


def ranges(path, step):
    """The range tables of `path` cut every `step` bytes, in file order."""
    size = os.path.getsize(path)
    with quarvel.open(path) as run:
        return [run.range_tables(start, start + step) for start in range(0, size, step)]


def joined(parts, table):
    return {name: np.concatenate([p[table][name] for p in parts]) for name in parts[0][table]}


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
    with quarvel.open(path) as run:
        offsets = run.range_tables()["offsets"]
    assert offsets.tolist() == (40 + np.cumsum(events["length"]) - events["length"]).tolist()


def test_a_range_without_an_event_start_is_empty(runs):
    path = runs[3]
    with quarvel.open(path) as run:
        offsets = run.range_tables()["offsets"]
        inside = run.range_tables(offsets[1] + 1, offsets[2])
        assert len(inside["offsets"]) == 0 and inside["skipped"] == []
        assert inside["events"]["event_id"].dtype == np.int32
        past = run.range_tables(os.path.getsize(path) + 10)
        assert len(past["offsets"]) == 0 and past["skipped"] == []


def test_buffered_runs_refuse_ranges(runs):
    with quarvel.open(runs[2], buffered=True) as run:
        with pytest.raises(quarvel.QuarvelError, match="cannot move to a byte offset"):
            run.range_tables(1000)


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
    # The wrong length is believed: the chain lands two bytes into the next
    # event, which is lost with it; resync finds the one after.
    (length_too_big, [*range(5), *range(7, 12)], lambda o, size, damaged: [(o[5], o[7])]),
]


@pytest.fixture(scope="module")
def intact(tmp_path_factory):
    path = write_run(tmp_path_factory.mktemp("intact") / "kv000077.f0001", 12, 48)
    with quarvel.open(path) as run:
        offsets = run.range_tables()["offsets"].tolist()
    return path, offsets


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

    with quarvel.open(path) as run:
        one = run.range_tables()
    got = one["events"]
    kept = list(kept)
    assert len(got["event_index"]) == len(kept)
    for name in events:
        if name != "event_index":
            np.testing.assert_array_equal(got[name], events[name][kept], err_msg=name)
    # Positions hold up to the damage; past it the damaged bytes count as one event.
    before = sum(1 for n, k in enumerate(kept) if n == k)
    np.testing.assert_array_equal(got["event_index"][:before], events["event_index"][:before])
    assert (np.diff(got["event_index"]) > 0).all()
    assert covered(one["skipped"]) == lost(offsets, size, damaged_size)
    assert one["skipped"], "the damage is reported"
    for start, end, error in one["skipped"]:
        assert error.startswith(f"{path}: ")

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
        for number, part in enumerate(parts):  # each range reports only its own bytes
            assert all(number * step <= s[0] < (number + 1) * step for s in part["skipped"])


def test_error_lines_of_damage(intact, tmp_path):
    source, offsets = intact
    data = open(source, "rb").read()
    cases = [
        (cut_inside(data, offsets, 0), f"the event at byte {offsets[5]} gives a length of "
         f"{offsets[6] - offsets[5]} bytes, but only 100 are left in the file"),
        (zero_header(data, offsets, 0), f"the event at byte {offsets[5]} gives a length of 0 "
         "bytes, less than its header of 44"),
        (data + b"\x01\x02", f"the file ends inside the event header at byte {len(data)}, "
         "2 bytes before its end"),
        (bad_block_length(data, offsets, 0), f"cannot read the event at byte {offsets[5]}:"),
    ]
    for number, (content, line) in enumerate(cases):
        path = tmp_path / f"kv000077.f{number + 10:04d}"
        path.write_bytes(content)
        with quarvel.open(path) as run:
            skipped = run.range_tables()["skipped"]
        assert len(skipped) == 1
        assert skipped[0][2].startswith(f"{path}: {line}"), skipped[0][2]


def test_a_rewritten_file_is_followed_afresh(tmp_path):
    # Ranges read before remember where the events began; a new file of the
    # same name has its events elsewhere.
    path = str(tmp_path / "kv000090.f0001")
    for tracelength in (40, 24, 56):
        write_run(path, 200, tracelength, seed=tracelength)
        events, _ = whole(path)
        got = joined(ranges(path, 3000), "events")
        for name in events:
            np.testing.assert_array_equal(got[name], events[name])

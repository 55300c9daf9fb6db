"""Ownership and lifetime: trace arrays own their samples, objects of a left
event refuse to read, and reading traces leaks nothing."""

import ctypes
import gc

import numpy as np
import pytest

import quarvel
import quarvel.synth
from conftest import event, station


def test_traces_own_their_samples(run_path):
    with quarvel.open(run_path) as run:
        first = next(iter(run))
        for lsid in (11, 12, 21, 23, 31):  # German and Dutch, both packings, and French
            station = first.station(lsid)
            # Decoded straight into NumPy's own memory, not a view of the run's bytes.
            for traces in (station.traces, station.trace(station.channels[0])):
                assert traces.base is None and traces.flags.owndata, lsid
                assert traces.flags.c_contiguous and traces.flags.writeable


def test_traces_outlive_their_event_and_the_run(run_path, run_events):
    with quarvel.open(run_path) as run:
        walk = iter(run)
        first = next(walk)
        kept = {s.lsid: s.traces for s in first}
        french_channel = first.station(31).trace(2)
        next(walk)  # the reader reuses its buffer, where the French samples were
        for _ in walk:
            pass
    gc.collect()
    for written in run_events[0]["stations"]:
        if "traces" in written:
            np.testing.assert_array_equal(kept[written["lsid"]], written["traces"])
    np.testing.assert_array_equal(french_channel, run_events[0]["stations"][4]["traces"][1])
    assert kept[31].flags.owndata  # French samples are copied out of the reader's buffer


@pytest.mark.parametrize("leave", ["next event", "new iteration", "table", "close"])
def test_objects_of_a_left_event_raise(run_path, leave):
    with quarvel.open(run_path) as run:
        walk = iter(run)
        next(walk)
        second = next(walk)
        french = second.station(31)
        assert second.current and french.current
        if leave == "next event":
            next(walk)
        elif leave == "new iteration":
            assert next(iter(run)).event_id == 1
        elif leave == "table":
            run.stations()
        else:
            run.close()
        assert not second.current and not french.current
        for use in (lambda: second.event_id, lambda: second.stations, lambda: len(second),
                    lambda: french.traces, lambda: french.trace(1), lambda: french.lsid,
                    lambda: french.info_words, lambda: second.station(31)):
            with pytest.raises(quarvel.StaleEventError, match=r"event_id 2\) of .* has been left"):
                use()
        assert "left" in repr(second) and "left" in repr(french)


@pytest.mark.parametrize("opening", [{}, {"recover": True}, {"byte_range": (0, None)}])
def test_an_event_kept_past_its_dropped_run_reads_its_own_bytes(run_path, run_events, opening):
    """A run nobody holds any more leaves the bytes of its current event to the
    event's objects, whatever kind of run it was."""
    run = quarvel.open(run_path, **opening)
    first = next(iter(run))
    german = first.station(11)
    del run
    gc.collect()
    np.array([np.zeros(4096, np.uint8) for _ in range(64)])  # memory freed would be reused
    assert first.current and (first.event_id, len(first)) == (1, len(run_events[0]["stations"]))
    np.testing.assert_array_equal(german.traces, run_events[0]["stations"][0]["traces"])
    assert german.signal_threshold_1 == 300 and german.signal_threshold_3 is None


def test_first_event_stays_current_when_iteration_restarts_on_it(run_path):
    with quarvel.open(run_path) as run:
        first = next(iter(run))
        again = next(iter(run))
        assert first.current and again.event_id == first.event_id == 1


def malloc_in_use():
    libc = ctypes.CDLL(None)

    class Mallinfo2(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in (
            "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
            "fordblks", "keepcost")]

    libc.mallinfo2.restype = Mallinfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def test_reading_traces_again_and_again_leaks_nothing(tmp_path):
    path = tmp_path / "kv000001.f0001"
    blocks = [station(1, "german", length=1024), station(2, "dutch", hw_version=6, length=1024),
              station(3, "french", mask=0x3, length=1024)]
    quarvel.synth.write_file(path, [event(1, blocks)])
    rounds, per_round = 300, (4 + 4 + 2) * 1024 * 2 + 2 * 1024 * 2
    with quarvel.open(path) as run:
        first = next(iter(run))

        def read_everything():
            for block in first:
                block.traces
                for channel in block.channels:
                    block.trace(channel)

        read_everything()  # first-use allocations of NumPy and the library
        gc.collect()
        before = malloc_in_use()
        for _ in range(rounds):
            read_everything()
        gc.collect()
        grown = malloc_in_use() - before
    # A leak would keep every trace: rounds * per_round bytes, about 7 MB.
    assert grown < rounds * per_round // 20

"""Failures: the library's messages as exceptions, one file per process, cut
files, and the diagnostics switch."""

import os

import pytest

import quarvel
import quarvel.synth
from conftest import event, station


@pytest.fixture
def quiet_afterwards():
    yield
    quarvel.set_log_level(None)


def test_a_missing_file_raises_with_the_system_reason_and_prints_nothing(tmp_path, capfd):
    missing = tmp_path / "kv000001.f0001"
    with pytest.raises(quarvel.QuarvelError) as raised:
        quarvel.open(missing)
    assert str(raised.value) == f"{missing}: No such file or directory"
    assert capfd.readouterr() == ("", "")


def test_inputs_that_are_no_regular_files_are_refused_unread(tmp_path):
    """The same lines as the command-line tool's; nothing blocks on the FIFO
    or reads the device without end."""
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    for path, kind in [(tmp_path, "a directory"), (fifo, "a FIFO"),
                       ("/dev/zero", "a character device")]:
        with pytest.raises(quarvel.QuarvelError) as raised:
            quarvel.open(path)
        assert str(raised.value) == f"{path}: not a regular file ({kind})"


def valid_run(tmp_path):
    path = tmp_path / "kv000002.f0001"
    quarvel.synth.write_file(path, [event(1, [station(1, "german")])])
    return path


def test_a_file_too_short_for_its_header(tmp_path):
    path = tmp_path / "kv000001.f0001"
    path.write_bytes(b"\x24\x00")
    # Refused as the tool refuses it, before the reader is asked.
    with pytest.raises(quarvel.QuarvelError) as raised:
        quarvel.open(path)
    assert str(raised.value) == (f"{path}: not a run file: 2 bytes, shorter than the 40-byte "
                                 "file header")
    with quarvel.open(valid_run(tmp_path)):
        pass  # the failed open left no file open behind


def test_many_runs_open_at_once_share_the_reader(tmp_path):
    first, second = valid_run(tmp_path), tmp_path / "kv000003.f0001"
    quarvel.synth.write_file(second, [event(7, [station(2, "dutch")]),
                                      event(8, [station(2, "dutch")])])
    with quarvel.open(first) as a, quarvel.open(second) as b:
        walk = iter(a)
        left = next(walk)  # the reader moves to a
        assert [e.event_id for e in b] == [7, 8]  # and to b
        with pytest.raises(quarvel.StaleEventError):
            left.event_id
        with pytest.raises(quarvel.QuarvelError) as raised:
            next(walk)
        assert str(raised.value) == (f"the reader has moved from {first} to {second}; a new "
                                     f"walk over {first} reads it again")
        assert [e.event_id for e in a] == [1]  # a new walk takes it back
        assert a.events()["event_id"].tolist() == [1]
        assert b.stations()["lsid"].tolist() == [2, 2]
        assert b.header["file_id"] == 1 and a.run_number == 2
    with quarvel.open(second) as run:
        assert run.header["file_id"] == 1
    dropped = quarvel.open(first)
    del dropped  # a run nobody holds is closed
    quarvel.open(second).close()


def test_a_closed_run_refuses_to_read(tmp_path):
    run = quarvel.open(valid_run(tmp_path))
    run.close()
    run.close()
    for use in (lambda: list(run), run.events, run.stations, lambda: list(run.tables())):
        with pytest.raises(quarvel.QuarvelError, match="is closed"):
            use()


def cut_file(tmp_path, keep):
    """Two complete events, then `keep` bytes of a third one (or of garbage)."""
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.write_file(path, [event(n, [station(1, "german", length=16)])
                                    for n in (1, 2, 3)])
    content = path.read_bytes()
    third = 40 + 2 * (len(content) - 40) // 3
    path.write_bytes(content[:third + keep])
    return path, third


@pytest.mark.parametrize("keep, lines", [
    (2, [" (the file ends inside its header):",
         "quarvel - readKovoEventHeader() - reached end of file "]),
    (20, [" (the file ends inside its header):",
          "quarvel - readKovoEventHeader() - reached end of file "]),
    (60, [":", "quarvel - readKovoEventData() - reached end of file "]),
])
def test_a_cut_file_raises_after_its_complete_events(tmp_path, keep, lines):
    path, third = cut_file(tmp_path, keep)
    with quarvel.open(path) as run:
        seen = []
        with pytest.raises(quarvel.QuarvelError) as raised:
            for read in run:
                seen.append(read.event_id)
        assert seen == [1, 2]
        message = str(raised.value).splitlines()
        assert message[0] == f"{path}: cannot read the event at byte {third} after event_id 2{lines[0]}"
        assert message[1] == lines[1]
        with pytest.raises(quarvel.QuarvelError, match="cannot read the event at byte"):
            run.events()


def test_a_first_event_that_cannot_be_read(tmp_path):
    path, _ = cut_file(tmp_path, 0)
    content = path.read_bytes()
    path.write_bytes(content[:60])
    with quarvel.open(path) as run:
        assert run.header["run_id"] == 1
        with pytest.raises(quarvel.QuarvelError, match="^[^\n]*: cannot read the first event, at byte 40:\n"):
            list(run)


def test_diagnostics_only_when_asked_for(tmp_path, capfd, quiet_afterwards):
    path, short = valid_run(tmp_path), tmp_path / "kv000009.f0001"
    short.write_bytes(path.read_bytes()[:50])  # the header and a piece of an event
    quarvel.open(path).close()
    assert capfd.readouterr() == ("", "")
    quarvel.set_log_level(0)
    quarvel.open(short).close()
    quarvel.open(path).close()
    out, err = capfd.readouterr()
    assert "setQuarvelBufferedRead - switched buffered reading OFF" in out.splitlines()
    assert err.splitlines() == ["quarvel - readKovoEventHeader() - reached end of file ",
                                "quarvel - readKovoEvent() - failed reading event header!",
                                "quarvel - openKovoEventFile() - reading first event failed !"]
    quarvel.set_log_level(None)
    quarvel.open(path).close()
    assert capfd.readouterr() == ("", "")
    with pytest.raises(ValueError, match="0 to 3"):
        quarvel.set_log_level(4)


@pytest.mark.parametrize("events, error, message", [
    ([event(1, [station(1, "german", colour="red")])], KeyError, "unknown field 'colour'"),
    ([event(1, [station(1, "dummy", mask=0x1)])], quarvel.QuarvelError, "dummy blocks carry no"),
    ([event(1, [station(1, "german", traces=[[5000]])])], ValueError, "12 bits"),
])
def test_descriptions_the_writer_refuses(tmp_path, events, error, message):
    with pytest.raises(error, match=message):
        quarvel.synth.write_file(tmp_path / "kv000001.f0001", events)


def test_a_block_of_unknown_hardware(tmp_path):
    """Its traces raise with the library's line; a table walk gives it no trace
    rows and goes on with the next block."""
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.write_file(path, [event(1, [station(1, "german", length=8),
                                              station(2, "french", mask=0x1, length=8)])])
    content = bytearray(path.read_bytes())
    ls_id_at = 40 + 44 + 4  # file header, event header, then length and event_nr
    content[ls_id_at + 1] = (content[ls_id_at + 1] & ~0x07) | 4  # hardware type 4
    path.write_bytes(bytes(content))
    with quarvel.open(path) as run:
        unknown, french = next(iter(run))
        assert (unknown.hardware, unknown.hardware_type) == ("unknown", 4)
        with pytest.raises(quarvel.QuarvelError) as raised:
            unknown.traces
        assert str(raised.value).splitlines() == [
            "station 1 (index 0) of event_id 1: channel 1 has no trace",
            "getKovoEvbChannelXData() - unknown hardware type : 4"]
        expected = french.traces
        chunk = next(run.tables(traces=True))
    assert chunk["stations"]["trace_rows"].tolist() == [0, 1]
    assert chunk["samples"].tolist() == expected[0].tolist()

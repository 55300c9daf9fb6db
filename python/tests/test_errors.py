"""Failures: the library's messages as exceptions, one file per process, cut
files, and the diagnostics switch."""

import os
import re

import pytest

import quarvel
import quarvel.synth
import quarvel.tables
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


def test_names_that_are_not_utf8_reach_their_files_and_messages(tmp_path):
    """The system's names are bytes: os.listdir gives one that is not UTF-8
    with surrogates, as os.fsdecode does; each surface takes it so and gives
    it back so."""
    directory = os.fsencode(tmp_path) + b"/caf\xe9"
    os.mkdir(directory)
    path = directory + b"/kv000002.f0001"
    quarvel.synth.write_file(os.fsdecode(path), [event(1, [station(1, "german")])])
    missing = os.fsdecode(directory + b"/kv000003.f0001")
    for name in (os.fsdecode(path), path):
        with quarvel.open(name) as run:
            assert run.path == os.fsdecode(path) and repr(run).startswith(f"<quarvel.Run {run.path!r}")
            assert [e.event_id for e in run] == [1]
        with quarvel.open(name, byte_range=(0, None)) as run:
            assert run.events()["event_id"].tolist() == [1]
        assert quarvel.read_tables(name)["stations"]["lsid"].tolist() == [1]
    for opening in (quarvel.open, quarvel.read_tables, quarvel._quarvel._read_range_tables):
        with pytest.raises(quarvel.QuarvelError) as raised:
            opening(missing)
        assert str(raised.value) == f"{missing}: No such file or directory"
    with quarvel.open(path) as run:
        first = next(iter(run))
        run.close()
        with pytest.raises(quarvel.StaleEventError, match=f"of {re.escape(missing[:-15])}/kv"):
            first.stations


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


def test_many_runs_open_at_once_are_read_each_on_its_own(tmp_path):
    first, second = valid_run(tmp_path), tmp_path / "kv000003.f0001"
    quarvel.synth.write_file(second, [event(7, [station(2, "dutch")]),
                                      event(8, [station(2, "dutch")])])
    with quarvel.open(first) as a, quarvel.open(second) as b:
        walk = iter(a)
        kept = next(walk)
        assert [e.event_id for e in b] == [7, 8]  # reading b leaves a's event alone
        assert kept.current and kept.event_id == 1 and kept.stations[0].lsid == 1
        with pytest.raises(StopIteration):
            next(walk)
        assert [e.event_id for e in a] == [1]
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


@pytest.mark.parametrize("keep, reason", [
    (2, "the file ends after 2 of the event header's 44 bytes"),
    (20, "the file ends after 20 of the event header's 44 bytes"),
    (60, "the file ends after 60 of the event's 194 bytes"),
])
def test_a_cut_file_raises_after_its_complete_events(tmp_path, keep, reason):
    path, third = cut_file(tmp_path, keep)
    with quarvel.open(path) as run:
        seen = []
        with pytest.raises(quarvel.QuarvelError) as raised:
            for read in run:
                seen.append(read.event_id)
        assert seen == [1, 2]
        assert str(raised.value) == (f"{path}: cannot read the event at byte {third} after "
                                     f"event_id 2: event at byte {third} truncated at end of "
                                     f"file: {reason}")
        with pytest.raises(quarvel.QuarvelError, match="cannot read the event at byte"):
            run.events()


def test_a_first_event_that_cannot_be_read(tmp_path):
    path, _ = cut_file(tmp_path, 0)
    content = path.read_bytes()
    path.write_bytes(content[:60])
    with quarvel.open(path) as run:
        assert run.header["run_id"] == 1
        with pytest.raises(quarvel.QuarvelError) as raised:
            list(run)
        assert str(raised.value) == (f"{path}: cannot read the first event, at byte 40: event at "
                                     "byte 40 truncated at end of file: the file ends after 20 "
                                     "of the event header's 44 bytes")


def test_diagnostics_only_when_asked_for(tmp_path, capfd, quiet_afterwards):
    # Runs are read by run objects, which log nothing; the library's file-name
    # check still says why a name is off the DAQ's convention.
    path, odd = valid_run(tmp_path), tmp_path / "x.f0001"
    odd.write_bytes(path.read_bytes())
    for name in (path, odd):
        quarvel.open(name).close()
    assert capfd.readouterr() == ("", "")
    quarvel.set_log_level(0)
    for name in (path, odd):
        with quarvel.open(name) as run:
            assert [e.event_id for e in run] == [1]
    out, err = capfd.readouterr()
    assert out.splitlines() == ["llog - initLog() : log level set to 0"]
    assert err.splitlines() == ["quarvel - validateFileName(): ERROR - strlen(x.f0001) smaller "
                                "than KOVO_MIN_FILENAME_SIZE = 14"]
    quarvel.set_log_level(None)
    quarvel.open(path).close()
    assert capfd.readouterr() == ("", "")
    with pytest.raises(ValueError, match="0 to 3"):
        quarvel.set_log_level(4)


@pytest.mark.parametrize("events, error, message", [
    ([event(1, [station(1, "german", colour="red")])], KeyError, "unknown field 'colour'"),
    ([event(1, [station(1, "dummy", mask=0x1)])], quarvel.QuarvelError, "dummy blocks carry no"),
    ([event(1, [station(1, "german", traces=[[5000]])])], ValueError, "12 bits"),
    ([event(1, [station(300, "german")])], ValueError,
     "^event 0, station 0: field 'lsid' must be at most 255$"),
    ([event(1, [station(1, "german", hw_version=-1)])], ValueError,
     "^event 0, station 0: field 'hardware_version' must not be negative$"),
    ([event(1, [station(1, "german", version=2**16)])], ValueError,
     "^event 0, station 0: field 'version' must be at most 65535$"),
    ([event(2**31, [])], ValueError, "^event 0: field 'event_id' must be at most 2147483647$"),
    ([event(1, [station(1, "german", trigger_pos=2.5)])], ValueError,
     "^event 0, station 0: field 'trigger_pos' has an unsuitable value 2.5$"),
])
def test_descriptions_the_writer_refuses(tmp_path, events, error, message):
    with pytest.raises(error, match=message):
        quarvel.synth.write_file(tmp_path / "kv000001.f0001", events)


def two_events(tmp_path):
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.write_file(path, [event(1, [station(1, "german", length=8),
                                              station(2, "french", mask=0x1, length=8)]),
                                    event(2, [station(3, "french", mask=0x1, length=8)])])
    return path, bytearray(path.read_bytes())


def test_a_block_of_unknown_hardware_is_read_and_flagged(tmp_path):
    """The reader reads its event, and so does every walk: hardware "unknown"
    with its number, no thresholds, no traces, and the consistency check's
    finding on the event."""
    path, content = two_events(tmp_path)
    second = 40 + int.from_bytes(content[40:44], "little")
    for event_at, hardware_type in ((40, 4), (second, 6)):
        ls_id_at = event_at + 44 + 4  # the event header, then length and event_nr
        content[ls_id_at + 1] = (content[ls_id_at + 1] & ~0x07) | hardware_type
    path.write_bytes(bytes(content))
    unknown = "checkConsistency - ERROR - unknown hardware type : "
    for recover in (False, True):
        with quarvel.open(path, recover=recover) as run:
            seen = []
            for e in run:
                first = e.stations[0]
                seen.append(([s.lsid for s in e], e.intact, e.inconsistencies, first.hardware,
                             first.hardware_type, first.signal_thresholds))
                with pytest.raises(quarvel.QuarvelError) as raised:
                    first.traces
                at = 40 if e.event_id == 1 else second
                assert str(raised.value) == (
                    f"station {first.lsid} (index 0) of event_id {e.event_id}: {path}: event "
                    f"{e.event_id} at byte {at}, block 0 (LSID {first.lsid}): hardware type "
                    f"{first.hardware_type} has no samples")
            assert seen == [([1, 2], False, (unknown + "4",), "unknown", 4, (None,) * 4),
                            ([3], False, (unknown + "6",), "unknown", 6, (None,) * 4)]
            assert run.damage == []
    tables = quarvel.read_tables(path, traces=True)
    stations = tables["stations"]
    assert list(stations["hardware"]) == ["unknown", "french", "unknown"]
    assert list(stations["hardware_type"]) == [4, 2, 6]
    assert stations["signal_threshold_1"].mask.all()
    assert list(stations["trace_rows"]) == [0, 1, 0]


def test_an_event_length_that_breaks_the_chain_is_damage(tmp_path):
    """Its event is damage, named by its byte offset and the reason;
    recover=True skips it and reads on."""
    path, content = two_events(tmp_path)
    length = int.from_bytes(content[40:44], "little")
    content[40:44] = (length + 2).to_bytes(4, "little")
    path.write_bytes(bytes(content))
    with quarvel.open(path) as run:
        with pytest.raises(quarvel.QuarvelError) as raised:
            next(iter(run))
    assert str(raised.value) == (
        f"{path}: cannot read the first event, at byte 40: event at byte 40 is damaged: the "
        f"station blocks end at byte {length} but the event's length is {length + 2}")
    with pytest.warns(quarvel.DamagedRunWarning):
        run = quarvel.open(path, recover=True)
    with run:
        assert [[s.lsid for s in e] for e in run] == [[3]]
        assert run.damage[0][0] == 40


def _first_event(run):
    return next(iter(run))


# Every integer argument that reaches a C++ type, out of its bounds: one line
# that names the argument and the bound, never pybind11's list of overloads.
# A lookup (a station by LSID or position, a channel) misses instead.
@pytest.mark.parametrize("call, error, message", [
    (lambda run: list(run.tables(step_size=10**30)), ValueError,
     "step_size must be at most 9223372036854775807"),
    (lambda run: list(run.tables(chunk_events=2**63)), ValueError,
     "chunk_events must be at most 9223372036854775807"),
    (lambda run: list(run.tables(chunk_events=0)), ValueError, "chunk_events must be positive"),
    (lambda run: list(run.tables(chunk_events=-2**64)), ValueError,
     "chunk_events must be positive"),
    (lambda run: list(run.tables(chunk_events=2.0)), TypeError, "chunk_events must be an integer"),
    (lambda run: quarvel.set_log_level(2**64), ValueError,
     "the log level is 0 to 3, or None for off"),
    (lambda run: quarvel.set_log_level(-1), ValueError, "the log level is 0 to 3, or None for off"),
    (lambda run: quarvel.set_log_level("2"), TypeError, "the log level must be an integer or None"),
    (lambda run: quarvel.utc(2**63), ValueError, "gps_time_ns must be at most 9223372036854775807"),
    (lambda run: quarvel.utc(-2**63 - 1), ValueError,
     "gps_time_ns must be at least -9223372036854775808"),
    (lambda run: quarvel._quarvel._read_range_tables(run.path, 2**64), ValueError,
     "start must be at most 18446744073709551615"),
    (lambda run: quarvel._quarvel._read_range_tables(run.path, -2**64), ValueError,
     "start must not be negative"),
    (lambda run: quarvel._quarvel._read_range_tables(run.path, 0, 2**64), ValueError,
     "end must be at most 18446744073709551615"),
    (lambda run: _first_event(run).station(2**64 + 11), KeyError,
     "event_id 1 has no station 18446744073709551627"),
    (lambda run: _first_event(run).station(-1), KeyError, "event_id 1 has no station -1"),
    (lambda run: _first_event(run)[2**63], IndexError, "no such station"),
    (lambda run: _first_event(run)[0].trace(2**32 + 1), ValueError,
     "station 11 (index 0) of event_id 1 has no channel 4294967297 (present: 1, 2, 3, 4)"),
])
def test_integer_arguments_out_of_bounds_are_refused_in_one_line(run_path, quiet_afterwards, call,
                                                                 error, message):
    with quarvel.open(run_path) as run:
        with pytest.raises(error) as raised:
            call(run)
    assert raised.value.args == (message,)


def test_integer_arguments_at_their_bounds_are_taken(run_path):
    with quarvel.open(run_path) as run:
        assert len(list(run.tables(chunk_events=2**63 - 1))) == 1
        chunks = list(run.tables(step_size=2**63 - 1))
        assert [c["events"]["event_id"].tolist() for c in chunks] == [[1, 2, 3]]
        assert quarvel.utc(-2**63) == "1687-09-26T00:12:52.145224192Z"  # 9 leap seconds before 1980
        everything = quarvel._quarvel._read_range_tables(run.path, 0, 2**64 - 1)
        assert everything["events"]["event_id"].tolist() == [1, 2, 3]


# A table is named "events" or "stations"; anything else gets the same line
# from every function that takes a table's name.
@pytest.mark.parametrize("call", [quarvel.tables.columns, quarvel.json_schema])
@pytest.mark.parametrize("name, error, message", [
    ("event", ValueError, "the tables are 'events' and 'stations', not 'event'"),
    (5, TypeError, "the tables are 'events' and 'stations', not 5"),
    (b"events", TypeError, "the tables are 'events' and 'stations', not b'events'"),
])
def test_a_table_that_is_none_of_the_two_is_refused_in_one_line(call, name, error, message):
    with pytest.raises(error) as raised:
        call(name)
    assert raised.value.args == (message,)


def _synthetic_bytes(tmp_path, hardware):
    path = tmp_path / "kv000001.f0001"
    quarvel.synth.synthetic_run(path, events=3, hardware=hardware)
    return path.read_bytes()


def _stations_columns(run, columns):
    import quarvel.dask

    return list(quarvel.dask.stations_dataframe([run.path], columns=columns).columns)


# An argument that takes names takes one name alone as a list of it, never as
# its letters; an argument that takes a truth value takes any, as read_tables
# does: the same answer as the list or the bool, not pybind11's list of
# overloads.
@pytest.mark.parametrize("call, one, many", [
    (lambda run, tmp_path, value: _synthetic_bytes(tmp_path, value), "german", ["german"]),
    (lambda run, tmp_path, value: _synthetic_bytes(tmp_path, value), "Dutch", ("dutch",)),
    (lambda run, tmp_path, value: sorted(
        quarvel._quarvel._read_range_tables(run.path, columns=value)["stations"]),
     "lsid", ["lsid"]),
    (lambda run, tmp_path, value: _stations_columns(run, value), "lsid", ["lsid"]),
    (lambda run, tmp_path, value: [sorted(c) for c in run.tables(traces=value)], "x", True),
    (lambda run, tmp_path, value: [sorted(c) for c in run.tables(traces=value)], 0, False),
])
def test_one_name_or_value_is_taken_as_its_list_or_truth(run_path, tmp_path, call, one, many):
    with quarvel.open(run_path) as run:
        assert call(run, tmp_path, one) == call(run, tmp_path, many)


@pytest.mark.parametrize("call, error, message", [
    (lambda run: quarvel._quarvel._read_range_tables(run.path, columns=["lsid", 5]), TypeError,
     "columns must be names of columns, not int"),
    (lambda run: quarvel._quarvel._read_range_tables(run.path, columns="lsd"), ValueError,
     "no such column: lsd"),
    (lambda run: quarvel.synth.synthetic_run(run.path + ".new", hardware="swiss"), KeyError,
     "unknown hardware type 'swiss'"),
    (lambda run: quarvel.synth.synthetic_run(run.path + ".new", hardware=[3]), TypeError,
     "hardware names types such as 'german', not 3"),
    (lambda run: quarvel.synth.synthetic_run(run.path + ".new", hardware=b"german"), TypeError,
     "hardware names types such as 'german', not b'german'"),
])
def test_names_that_are_not_are_refused_in_one_line(run_path, call, error, message):
    with quarvel.open(run_path) as run:
        with pytest.raises(error) as raised:
            call(run)
    assert raised.value.args == (message,)

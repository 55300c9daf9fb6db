"""Reading the radio-detector array's DAQ event files with libquarvel.

    import quarvel
    with quarvel.open("kv000123.f0001") as run:
        for event in run:
            for station in event.stations:
                print(event.event_id, station.lsid, station.traces.shape)

Any number of runs may be open and iterated at once, each read through a
run object of its own with the GIL released, from any threads. A run holds
one event at a time: an event (with its stations) can be used until its run
moves on. quarvel.read_tables reads a run's tables without opening a Run.
Traces come out as NumPy arrays that own their samples.
"""

import os as _os
import warnings as _warnings

from ._quarvel import (
    Event,
    QuarvelError,
    Run,
    StaleEventError,
    Station,
    json_schema,
    library_version,
    set_log_level,
    utc,
)
from . import tables as _tables

for _name in ("Event", "QuarvelError", "Run", "StaleEventError", "Station"):
    globals()[_name].__module__ = __name__

__all__ = [
    "DamagedRunWarning",
    "Event",
    "QuarvelError",
    "Run",
    "StaleEventError",
    "Station",
    "json_schema",
    "library_version",
    "open",
    "plot",
    "read_tables",
    "set_log_level",
    "tables",
    "utc",
]


def read_tables(path, library=None, traces=False, recover=False):
    """The events and stations tables of the run file `path`, read through a
    run object of its own with the GIL released: any number of runs can be
    read at once, from any threads, independent of open Runs. A dict with
    "events" and "stations" (as Run.events() and Run.stations() give them,
    or pandas frames with library "pd") and, with `traces`, "samples" and
    the stations' trace_offset and trace_rows. A file that is not a run file,
    or an event that cannot be read, raises QuarvelError naming the file.
    With `recover`, the tables hold the readable events of a damaged run and
    "damage" the skipped byte ranges, as quarvel.open(path, recover=True)
    gives them, with the same warning."""
    from ._quarvel import _read_tables

    tables = _read_tables(_os.fspath(path), True, True, bool(traces), bool(recover))
    for name in ("events", "stations"):
        tables[name] = _tables.with_library(tables[name], library)
    if tables.get("damage"):
        _warn_damage(_os.fsdecode(path), tables["damage"], 'tables["damage"]')
    return tables


def _events(self, library=None):
    """All events of the file, one row per event: a dict of NumPy arrays
    (library None or "np"; a column that may be null is a masked array) or a
    pandas DataFrame with nullable dtypes (library "pd"). The columns and
    their units: quarvel.tables.columns("events")."""
    return _tables.with_library(self._events_table(), library)


def _stations(self, library=None):
    """All station blocks of the file, one row per block: a dict of NumPy
    arrays (library None or "np"; a column that may be null is a masked
    array) or a pandas DataFrame with nullable dtypes (library "pd"). The
    columns and their units: quarvel.tables.columns("stations")."""
    return _tables.with_library(self._stations_table(), library)


def _chunks(self, chunk_events=1024, traces=False, step_size=None, library=None):
    """Iterates the tables chunk by chunk: dicts with "events", "stations"
    and, with `traces`, "samples" (every sample, uint16). A chunk holds
    `chunk_events` events, or with `step_size` ("100 MB", or bytes) as many
    as take about that much memory. With library "pd" the tables are pandas
    frames."""
    traces = bool(traces)  # as read_tables takes it
    if step_size is None:
        walk = self._table_chunks(chunk_events, traces)
    else:
        walk = _tables.chunks_by_size(self._table_chunks(1, traces), step_size)
    for chunk in walk:
        for name in ("events", "stations"):
            chunk[name] = _tables.with_library(chunk[name], library)
        yield chunk


def _event(self, event_id):
    """The first event with this identifier; the walk stops there, so that it
    is the run's current event. KeyError when the file has none."""
    for event in self:
        if event.event_id == event_id:
            return event
    raise KeyError(f"{self.path} has no event with event_id {event_id}")


def _length(self):
    raise TypeError("a run file has no index of its events, so len() would read it whole: "
                    "len(run.events()['event_id']) counts them")


def _repr(self):
    state = "closed" if self.closed else "open"
    within = ""
    if self.byte_range is not None:
        start, end = self.byte_range
        within = f", bytes {start} to {'the end' if end is None else end}"
    return (f"<quarvel.Run {self.path!r} run {self.run_number} file {self.file_number}"
            f"{within}, {state}>")


Run.events = _events
Run.stations = _stations
Run.tables = _chunks
Run.event = _event
Run.__len__ = _length
Run.__repr__ = _repr

from . import plot  # noqa: E402 - the plots need the names above



class DamagedRunWarning(UserWarning):
    """A run opened with recover=True has damaged byte ranges, which its walks
    skip; Run.damage lists them."""


def open(path, buffered=False, recover=False, *, byte_range=None):  # noqa: A001
    """Opens the event file `path` and returns its Run.

    The run is a context manager (the file is closed at the end of the
    ``with``) and iterates its events. Each run is read by a run object of
    its own, so any number may be open and iterated at once. `buffered` is
    kept for callers of old: such a run reads alike but does not move to
    byte offsets (range_tables, recover). A file that is no run file raises QuarvelError, in the words
    of the quarvel tool.

    With `recover`, a damaged run is read past its damage: iteration and the
    tables give exactly the events the damage left, in order (past damage
    reading resumes at an intact event), and ``run.damage`` the
    skipped byte ranges as (start, end, reason); a DamagedRunWarning says how
    much was skipped. Without it, reading stops with QuarvelError at the first
    damage.

    With `byte_range` = (start, end), end None for the end of the file, the
    run holds the events that begin in those bytes, by the rule that gives
    every event of the file to exactly one range of any tiling of it: a
    range begins at its first intact event at or after `start` and goes on
    past `end` through what belongs to it (readable events that are not
    intact, damage right after it). Together the ranges visit the events of
    quarvel.open(path, recover=True), each once, and their ``run.damage`` the
    same skipped bytes, at the file's byte offsets. Such a run always skips
    damage, and is read unbuffered. The file's events before the range are
    not counted, so an event's ``index`` (and the tables' event_index) is its
    position in the range, from 0 at the range's first event. Each walk reads
    the range once, finding its events as it goes, so it gives no
    DamagedRunWarning; ``run.damage`` is known once a walk has gone through
    the range, and asked before, the range is scanned for it.
    """
    run = Run(_os.fspath(path), bool(buffered), bool(recover), byte_range=byte_range)
    if run.byte_range is None and run.damage:
        _warn_damage(run.path, run.damage, "Run.damage")
    return run


def _warn_damage(path, damage, where):
    skipped = sum(end - start for start, end, _ in damage)
    _warnings.warn(f"{path}: {len(damage)} damaged byte range"
                   f"{'' if len(damage) == 1 else 's'} ({skipped} bytes) skipped; "
                   f"see {where}", DamagedRunWarning, stacklevel=3)

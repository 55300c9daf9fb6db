"""Reading the radio-detector array's DAQ event files with libquarvel.

    import quarvel
    with quarvel.open("kv000123.f0001") as run:
        for event in run:
            for station in event.stations:
                print(event.event_id, station.lsid, station.traces.shape)

The library holds one reader state per process: one file is open at a time,
and an event (with its stations) can be used only while it is the reader's
current event. Traces come out as NumPy arrays that own their samples.
"""

import os as _os

from ._quarvel import (
    Event,
    QuarvelError,
    Run,
    StaleEventError,
    Station,
    library_version,
    set_log_level,
)

for _name in ("Event", "QuarvelError", "Run", "StaleEventError", "Station"):
    globals()[_name].__module__ = __name__

__all__ = [
    "Event",
    "QuarvelError",
    "Run",
    "StaleEventError",
    "Station",
    "library_version",
    "open",
    "set_log_level",
]


def open(path, buffered=False):  # noqa: A001 - the name users expect
    """Opens the event file `path` and returns its Run.

    The run is a context manager (the file is closed at the end of the
    ``with``) and iterates its events. With `buffered`, the library reads the
    file through its 16 MiB buffer. Opening a second file while one is open
    raises QuarvelError.
    """
    return Run(_os.fspath(path), bool(buffered))

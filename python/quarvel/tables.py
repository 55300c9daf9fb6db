"""The events and stations tables of a run as NumPy arrays or pandas frames.

Every column comes from the schema the tool shares (``quarvel schema``;
``columns("stations")`` lists them with types, units and null rules). A column
that may be null is a ``numpy.ma.MaskedArray`` in the NumPy tables (its masked
places hold the column's fill value) and a pandas nullable dtype (``UInt16``,
``Int64``, ...) with ``<NA>`` in the frames; every other column keeps its
NumPy dtype.
"""

import re

import numpy as np

from ._quarvel import _bounded_integer, schema_columns

__all__ = ["columns", "parse_size", "to_pandas"]

_NULLABLE_DTYPES = {"uint8": "UInt8", "uint16": "UInt16", "int32": "Int32", "int64": "Int64"}
_UNITS = {"": 1, "b": 1, "kb": 10**3, "mb": 10**6, "gb": 10**9, "kib": 2**10, "mib": 2**20,
          "gib": 2**30}


def columns(table):
    """The columns of the table "events" or "stations": dicts with ``name``,
    ``type``, ``unit``, ``null_when``, ``description``, ``in_python`` and
    ``fill_value``."""
    return schema_columns(table)


def to_pandas(table):
    """A dict of NumPy arrays as the tables give them, as a pandas DataFrame
    with nullable dtypes where a column may be null."""
    import pandas as pd

    data = {}
    for name, values in table.items():
        if isinstance(values, np.ma.MaskedArray):
            mask = np.ma.getmaskarray(values)
            dtype = _NULLABLE_DTYPES.get(values.dtype.name)
            if dtype is None:  # no nullable integer of this kind: floats with NaN
                data[name] = values.astype(float).filled(np.nan)
            else:  # the values and the mask as they are, without a copy or a search for NA
                data[name] = pd.arrays.IntegerArray(np.ma.getdata(values), mask)
        else:
            data[name] = values
    return pd.DataFrame(data)


def concatenate(tables):
    """Tables with the same columns, one after the other; masks are kept."""
    if not tables:
        return {}
    joined = {}
    for name in tables[0]:
        parts = [t[name] for t in tables]
        masked = any(isinstance(p, np.ma.MaskedArray) for p in parts)
        joined[name] = np.ma.concatenate(parts) if masked else np.concatenate(parts)
        if masked:
            joined[name].fill_value = parts[0].fill_value
    return joined


def with_library(table, library):
    """`table` as NumPy arrays (library None or "np") or as a pandas frame
    ("pd")."""
    if library in (None, "np", "numpy"):
        return table
    if library in ("pd", "pandas"):
        return to_pandas(table)
    raise ValueError(f"library is 'np' or 'pd', not {library!r}")


def parse_size(size):
    """A memory size in bytes: a number, or a text such as "100 MB" or
    "1.5 GiB"."""
    if isinstance(size, (int, np.integer)):
        value = int(size)
    else:
        found = re.fullmatch(r"\s*([0-9]*\.?[0-9]+)\s*([kKmMgG]?i?[bB]?)\s*", str(size))
        if found is None or found.group(2).lower() not in _UNITS:
            raise ValueError(f"step_size {size!r} is not a size such as '100 MB'")
        value = int(float(found.group(1)) * _UNITS[found.group(2).lower()])
    if value <= 0:
        raise ValueError(f"step_size {size!r} must be positive")
    return _bounded_integer(value, "step_size", 1, 2**63 - 1)  # counts of bytes are int64


def chunk_bytes(chunk):
    """The memory a chunk of tables holds, in bytes."""
    total = 0
    for part in chunk.values():
        arrays = part.values() if isinstance(part, dict) else [part]
        for array in arrays:
            total += array.nbytes + (np.ma.getmaskarray(array).nbytes
                                     if isinstance(array, np.ma.MaskedArray) else 0)
    return total


def chunks_by_size(walk, step_size):
    """Chunks of about `step_size` bytes each from `walk` (TableChunks): a
    first small chunk measures the bytes an event takes."""
    step = parse_size(step_size)
    events = 16
    while True:
        chunk = walk.take(events)
        if chunk is None:
            return
        count = len(chunk["events"]["event_index"])
        per_event = max(chunk_bytes(chunk) / max(count, 1), 1.0)
        yield chunk
        events = max(1, int(step // per_event))

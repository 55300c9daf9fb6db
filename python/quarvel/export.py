"""Export of run files to HDF5 with h5py.

Layout of the file (see the README):

    /                      attrs format="quarvel-hdf5", format_version=2, library_version
    /runs/<file name>/     one group per input file (a repeated name gets "~2", "~3", ...)
        attrs              path, run_number and file_number (-1 when the name has none),
                           header_<field> for every file-header field
        events/<column>    one row per event: the numeric columns of Run.events()
        stations/<column>  one row per station block: the numeric columns of
                           Run.stations(), with trace_offset and trace_rows; the group's
                           attribute hardware_names maps hardware_type to its name,
                           every known type and each other type of the run ("unknown")
        traces             uint16, every sample of the file; the traces of station row i are
                           traces[trace_offset[i]:trace_offset[i] + trace_rows[i] * tracelength[i]]
                           in the shape (trace_rows[i], tracelength[i])

Every column's dataset carries the schema's attributes description, unit and
null_when; a column that may be null holds its fill_value (an attribute, and
the dataset's HDF5 fill value) where it is null. Datasets are one-dimensional,
compressed (lzf by default, or gzip), chunked in about 1 MiB pieces (less for
a small run) and extended chunk by chunk while the run is read, so memory
stays bounded however large the run.
"""

import json
import os
import sys

import numpy as np

import quarvel
from quarvel import _output
from quarvel._paths import path_list
from quarvel import tables as _tables

FORMAT = "quarvel-hdf5"
FORMAT_VERSION = 2

_CHUNK_BYTES = 1 << 20
_STEP_SIZE = "64 MB"


class _Writer:
    """Appends the pieces of one run's columns to extendable datasets."""

    def __init__(self, compression, compression_opts, expected_rows):
        self.options = {"compression": compression, "compression_opts": compression_opts,
                        "shuffle": compression is not None}
        self.expected_rows = expected_rows  # per table, from the first chunk and the file size

    def _chunk_rows(self, values, table):
        rows = max(1, _CHUNK_BYTES // max(values.dtype.itemsize, 1))
        return max(1, min(rows, self.expected_rows.get(table, rows)))

    def append(self, group, name, values, table, column=None):
        fill = None
        if isinstance(values, np.ma.MaskedArray):
            fill = values.fill_value
            values = values.filled()
        if name not in group:
            dataset = group.create_dataset(
                name, shape=(len(values),), dtype=values.dtype, maxshape=(None,),
                chunks=(self._chunk_rows(values, table),), fillvalue=fill, **self.options)
            if len(values):
                dataset[:] = values
            if column is not None:
                dataset.attrs["description"] = column["description"]
                dataset.attrs["unit"] = column["unit"] or ""
                if column["null_when"] is not None:
                    dataset.attrs["null_when"] = column["null_when"]
                    dataset.attrs["fill_value"] = np.array(column["fill_value"], values.dtype)
            return
        dataset = group[name]
        start = dataset.shape[0]
        dataset.resize((start + len(values),))
        dataset[start:] = values


def _columns():
    return {table: {c["name"]: c for c in _tables.columns(table) if c["type"] != "string"}
            for table in ("events", "stations")}


def _expected_rows(chunk, file_size):
    """Rows of each table of the whole run, judged by the first chunk."""
    lengths = chunk["events"]["length"]
    read = int(lengths.sum()) if len(lengths) else 0
    scale = max(1.0, file_size / read) if read else 1.0
    return {"events": int(len(lengths) * scale) + 1,
            "stations": int(len(chunk["stations"]["lsid"]) * scale) + 1,
            "traces": int(len(chunk["samples"]) * scale) + 1}


def _joined(chunks):
    """Chunks of tables as one: rows one after the other, trace offsets moved."""
    if len(chunks) == 1:
        return chunks[0]
    shift = 0
    for chunk in chunks:
        chunk["stations"]["trace_offset"] = chunk["stations"]["trace_offset"] + shift
        shift += len(chunk["samples"])
    return {"events": _tables.concatenate([c["events"] for c in chunks]),
            "stations": _tables.concatenate([c["stations"] for c in chunks]),
            "samples": np.concatenate([c["samples"] for c in chunks])}


def _steps(chunks, step_size):
    """The chunks joined into pieces of at least `step_size` bytes, so that
    each dataset is written once per step: the first, small chunk that
    measures the size of an event joins the next."""
    step = _tables.parse_size(step_size)
    pending, held = [], 0
    for chunk in chunks:
        pending.append(chunk)
        held += _tables.chunk_bytes(chunk)
        if held >= step:
            yield _joined(pending)
            pending, held = [], 0
    if pending:
        yield _joined(pending)


def _export_run(run, group, step_size, options, checked, output, progress):
    events, stations = group.create_group("events"), group.create_group("stations")
    # Every known type, from the format floor, and each other type of the run
    # with the name its rows carry ("unknown").
    hardware_names = {number: name for name, number in quarvel._quarvel.HARDWARE_TYPES.items()}
    columns = _columns()
    size = os.path.getsize(run.path)
    writer = None
    samples_written = 0
    counted = 0
    for chunk in _steps(run.tables(step_size=step_size, traces=True), step_size):
        if writer is None:
            writer = _Writer(*options, _expected_rows(chunk, size))
        rows = chunk["stations"]
        hardware_names.update(zip(rows["hardware_type"].tolist(), rows["hardware"].tolist()))
        rows["trace_offset"] = rows["trace_offset"] + samples_written
        for table, target in (("events", events), ("stations", stations)):
            for name, values in chunk[table].items():
                if name in columns[table] or name in ("trace_offset", "trace_rows"):
                    writer.append(target, name, values, table, columns[table].get(name))
        writer.append(group, "traces", chunk["samples"], "traces")
        samples_written += len(chunk["samples"])
        step = int(chunk["events"]["length"].sum())
        progress.update(step)
        counted += step
        checked.raise_error(output)  # the rest of the run would be dropped
    if writer is None:  # a run without events still gets every column, empty
        writer = _Writer(*options, {})
        empty = quarvel._quarvel.empty_tables()
        empty["stations"]["trace_offset"] = np.zeros(0, np.int64)
        empty["stations"]["trace_rows"] = np.zeros(0, np.int32)
        for table, target in (("events", events), ("stations", stations)):
            for name, values in empty[table].items():
                if name in columns[table] or name in ("trace_offset", "trace_rows"):
                    writer.append(target, name, values, table, columns[table].get(name))
        writer.append(group, "traces", np.zeros(0, np.uint16), "traces")
    progress.update(size - counted)  # the file header and what no event claims
    stations.attrs["hardware_names"] = json.dumps(dict(sorted(hardware_names.items())))
    group["traces"].attrs["unit"] = "ADC counts"
    group["traces"].attrs["description"] = "every sample of the run's traces, row after row"


class _NoProgress:
    def update(self, _):
        pass

    def close(self):
        pass


def _progress(paths, shown):
    """A bar over the bytes of all inputs on a terminal (tqdm), else nothing."""
    if shown is None:
        shown = sys.stderr.isatty()
    if not shown:
        return _NoProgress()
    from tqdm import tqdm

    total = sum(os.path.getsize(p) for p in paths if os.path.isfile(p))
    return tqdm(total=total, unit="B", unit_scale=True, desc="export", file=sys.stderr)


def _utf8(name):
    """`name` as UTF-8 text, the bytes of a name that is not UTF-8 as \\xNN."""
    return os.fsencode(name).decode("utf-8", "backslashreplace")


def _path_attribute(path):
    """The path as text, or as its bytes where it is not UTF-8, so that it
    names the file still."""
    return path if _utf8(path) == path else os.fsencode(path)


def _group_name(runs, path):
    name = _utf8(os.path.basename(path)) or "run"
    candidate, repeat = name, 1
    while candidate in runs:
        repeat += 1
        candidate = f"{name}~{repeat}"
    return candidate


def export(paths, output, step_size=_STEP_SIZE, buffered=False, compression="lzf",
           compression_opts=None, progress=None, recover=False):
    """Writes the events, station tables and traces of the run files `paths`
    (one path alone stands for a list of it) to the HDF5 file `output`
    (layout above), reading about `step_size` of tables at a time.
    `compression` is "lzf" (fast), "gzip" (with `compression_opts` its level
    0 to 9) or None; `progress` draws a bar on standard error (None: when it
    is a terminal). The file appears only when every run was exported, and an
    existing one stays as it was until then; a run that cannot be read raises
    QuarvelError naming it, and so does an output that cannot be written, with
    the system's reason, or that is one of the runs. With `recover`, damaged
    runs give their readable events (see quarvel.open) and each warns."""
    import h5py

    if compression not in ("lzf", "gzip", None):
        raise ValueError(f"compression is 'lzf', 'gzip' or None, not {compression!r}")
    paths = path_list(paths)
    options = (compression, compression_opts)
    output = os.fspath(output)
    bar = _progress(paths, progress)
    with _output.replacing(output, inputs=paths) as temporary:
        # HDF5 goes through a file that hides a failed write from it: after
        # one, its own file cannot be closed safely.
        with _output.CheckedFile(temporary) as checked:
            with h5py.File(checked, "w") as out:
                out.attrs["format"] = FORMAT
                out.attrs["format_version"] = FORMAT_VERSION
                out.attrs["library_version"] = quarvel.library_version()
                runs = out.create_group("runs")
                for path in paths:
                    with quarvel.open(path, buffered, recover) as run:
                        group = runs.create_group(_group_name(runs, path))
                        group.attrs["path"] = _path_attribute(path)
                        group.attrs["run_number"] = run.run_number or -1
                        group.attrs["file_number"] = run.file_number or -1
                        for field, value in run.header.items():
                            group.attrs["header_" + field] = value
                        _export_run(run, group, step_size, options, checked, output, bar)
            checked.raise_error(output)
    bar.close()

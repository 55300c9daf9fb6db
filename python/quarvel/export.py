"""Export of run files to HDF5 with h5py.

Layout of the file (see the README):

    /                      attrs format="quarvel-hdf5", format_version=1, library_version
    /runs/<file name>/     one group per input file (a repeated name gets "~2", "~3", ...)
        attrs              path, run_number and file_number (-1 when the name has none),
                           header_<field> for every file-header field
        events/<column>    one row per event: the columns of Run.events()
        stations/<column>  one row per station block: the columns of Run.stations(),
                           with trace_offset and trace_rows
        traces             uint16, every sample of the file; the traces of station row i are
                           traces[trace_offset[i]:trace_offset[i] + trace_rows[i] * tracelength[i]]
                           in the shape (trace_rows[i], tracelength[i])

Every dataset is one-dimensional, chunked and extended chunk by chunk while
the run is read, so memory stays bounded however large the run.
"""

import os

import numpy as np

import quarvel
from quarvel import _output

FORMAT = "quarvel-hdf5"
FORMAT_VERSION = 1

_ROWS_PER_CHUNK = 16384
_SAMPLES_PER_CHUNK = 1 << 20


def _append(group, name, values, rows_per_chunk):
    if name not in group:
        # Chunks as large as the first piece, within bounds: small runs stay small.
        chunk = min(rows_per_chunk, max(len(values), 1))
        group.create_dataset(name, data=values, maxshape=(None,), chunks=(chunk,))
        return
    dataset = group[name]
    start = dataset.shape[0]
    dataset.resize((start + len(values),))
    dataset[start:] = values


def _group_name(runs, path):
    name = os.path.basename(path) or "run"
    candidate, repeat = name, 1
    while candidate in runs:
        repeat += 1
        candidate = f"{name}~{repeat}"
    return candidate


def _export_run(run, group, chunk_events, checked, output):
    events, stations = group.create_group("events"), group.create_group("stations")
    samples_written = 0
    for chunk in run.tables(chunk_events=chunk_events, traces=True):
        for name, values in chunk["events"].items():
            _append(events, name, values, _ROWS_PER_CHUNK)
        rows = chunk["stations"]
        rows["trace_offset"] = rows["trace_offset"] + samples_written
        for name, values in rows.items():
            _append(stations, name, values, _ROWS_PER_CHUNK)
        _append(group, "traces", chunk["samples"], _SAMPLES_PER_CHUNK)
        samples_written += len(chunk["samples"])
        checked.raise_error(output)  # the rest of the run would be dropped
    if not len(events):  # a run without events still gets every column, empty
        for name, values in run.events().items():
            _append(events, name, values, _ROWS_PER_CHUNK)
        table = run.stations()
        table["trace_offset"] = np.zeros(0, np.int64)
        table["trace_rows"] = np.zeros(0, np.int32)
        for name, values in table.items():
            _append(stations, name, values, _ROWS_PER_CHUNK)
        _append(group, "traces", np.zeros(0, np.uint16), _SAMPLES_PER_CHUNK)


def export(paths, output, chunk_events=1024, buffered=False):
    """Writes the events, station tables and traces of the run files `paths`
    to the HDF5 file `output` (layout above). The file appears only when every
    run was exported, and an existing one stays as it was until then; a run
    that cannot be read raises QuarvelError naming it, and so does an output
    that cannot be written, with the system's reason."""
    import h5py

    output = os.fspath(output)
    with _output.replacing(output) as temporary:
        # HDF5 goes through a file that hides a failed write from it: after
        # one, its own file cannot be closed safely.
        with _output.CheckedFile(temporary) as checked:
            with h5py.File(checked, "w") as out:
                out.attrs["format"] = FORMAT
                out.attrs["format_version"] = FORMAT_VERSION
                out.attrs["library_version"] = quarvel.library_version()
                runs = out.create_group("runs")
                for path in paths:
                    path = os.fspath(path)
                    with quarvel.open(path, buffered) as run:
                        group = runs.create_group(_group_name(runs, path))
                        group.attrs["path"] = path
                        group.attrs["run_number"] = run.run_number or -1
                        group.attrs["file_number"] = run.file_number or -1
                        for field, value in run.header.items():
                            group.attrs["header_" + field] = value
                        _export_run(run, group, chunk_events, checked, output)
            checked.raise_error(output)

"""The HDF5 export against h5py writing the same datasets directly.

Writes a synthetic run with the project's generator, then times, in one run
of this script and alternately:
  export     quarvel.export.export(...) of the run (lzf, the default)
  reference  the same tables read with run.tables(), every column then written
             by h5py in one create_dataset call with the same compression and
             chunk shape
and prints the best of several rounds of each and their ratio (reference time
divided by export time; 1.0 means as fast as h5py on its own).

    PYTHONPATH=build/python /usr/bin/python3 python/benchmarks/export_speed.py [EVENTS]
"""

import os
import sys
import tempfile
import time

import h5py
import numpy as np

import quarvel
import quarvel.export
import quarvel.synth
import quarvel.tables


def reference(path, output, compression):
    pieces = {"events": [], "stations": [], "samples": []}
    with quarvel.open(path) as run:
        for chunk in run.tables(step_size="64 MB", traces=True):
            pieces["events"].append(chunk["events"])
            pieces["stations"].append(chunk["stations"])
            pieces["samples"].append(chunk["samples"])
    with h5py.File(output, "w") as out:
        group = out.create_group("runs").create_group(os.path.basename(path))
        for table in ("events", "stations"):
            target = group.create_group(table)
            for name, values in quarvel.tables.concatenate(pieces[table]).items():
                if values.dtype == object:
                    continue
                if isinstance(values, np.ma.MaskedArray):
                    values = values.filled()
                rows = max(1, min(len(values), (1 << 20) // values.dtype.itemsize))
                target.create_dataset(name, data=values, maxshape=(None,), chunks=(rows,),
                                      compression=compression, shuffle=True)
        samples = np.concatenate(pieces["samples"])
        group.create_dataset("traces", data=samples, maxshape=(None,),
                             chunks=(max(1, min(len(samples), 1 << 19)),),
                             compression=compression, shuffle=True)


def best(function, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    events = int(sys.argv[1]) if len(sys.argv) > 1 else 3000
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "kv000001.f0001")
        quarvel.synth.synthetic_run(path, events=events, seed=5)
        size = os.path.getsize(path)
        rounds = 5
        exported = best(lambda: quarvel.export.export(
            [path], os.path.join(directory, "export.h5"), progress=False), rounds)
        direct = best(lambda: reference(path, os.path.join(directory, "reference.h5"), "lzf"),
                      rounds)
        print(f"run: {events} events, {size / 1e6:.1f} MB")
        print(f"export:    {exported:.3f} s")
        print(f"reference: {direct:.3f} s (read with run.tables, written by h5py at once)")
        print(f"ratio:     {direct / exported:.2f} (reference time / export time)")


if __name__ == "__main__":
    main()

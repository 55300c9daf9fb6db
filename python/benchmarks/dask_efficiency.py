"""Parallel efficiency of quarvel.dask.map_runs: the same synthetic run files
analysed by one process worker and by as many workers as there are cores.

    PYTHONPATH=build/python /usr/bin/python3 python/benchmarks/dask_efficiency.py

Efficiency = time on 1 worker / (workers x time on all workers); 1.0 would be
perfect scaling. Cluster start-up is not timed; each cluster first runs one
warm-up task per worker, so that imports are not timed either.
"""

import argparse
import os
import tempfile
import time

import numpy as np

import quarvel.dask
import quarvel.synth


def amplitudes(run):
    """Peak-to-peak amplitude of every station's traces: a typical first look."""
    found = []
    for event in run:
        for station in event:
            traces = station.traces
            if traces.size:
                found.append(int(np.ptp(traces, axis=1).max()))
    return len(found), float(np.mean(found)) if found else 0.0


def touch(run):
    return run.run_number


def timed(paths, workers):
    cluster, client = quarvel.dask.local_cluster(workers)
    try:
        client.wait_for_workers(workers)
        quarvel.dask.map_runs(touch, paths[:workers], client)
        start = time.perf_counter()
        found = quarvel.dask.map_runs(amplitudes, paths, client)
        elapsed = time.perf_counter() - start
    finally:
        client.close()
        cluster.close()
    if found.errors:
        raise SystemExit(f"files not read: {found.errors}")
    return elapsed, found.results


def main():
    cores = len(os.sched_getaffinity(0))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=30)
    parser.add_argument("--events", type=int, default=300, help="events per file")
    parser.add_argument("--tracelength", type=int, default=1024)
    parser.add_argument("--workers", type=int, default=cores)
    arguments = parser.parse_args()

    with tempfile.TemporaryDirectory() as directory:
        paths = []
        for number in range(1, arguments.files + 1):
            path = os.path.join(directory, f"kv{number:06d}.f0001")
            quarvel.synth.synthetic_run(path, arguments.events, seed=number,
                                        tracelength=arguments.tracelength, run_id=number)
            paths.append(path)
        size = sum(os.path.getsize(p) for p in paths) / 2**20
        print(f"{arguments.files} synthetic run files, {arguments.events} events each, "
              f"{size:.0f} MiB in all; {cores} cores")

        one, results_one = timed(paths, 1)
        many, results_many = timed(paths, arguments.workers)
        if results_one != results_many:
            raise SystemExit("the two clusters found different results")
        speedup = one / many
        print(f"1 worker:   {one:7.2f} s")
        print(f"{arguments.workers} workers: {many:7.2f} s   speed-up {speedup:.2f}")
        print(f"parallel efficiency: {speedup / arguments.workers:.2f}")


if __name__ == "__main__":
    main()

"""Parallel efficiency of quarvel.dask on a local cluster of process workers:
many runs through map_runs, and one big run through the byte-range partitions
of stations_dataframe, each on 1 worker and on many.

    PYTHONPATH=build/python /usr/bin/python3 python/benchmarks/dask_efficiency.py

By default 200 synthetic runs of about 20 MB and one run of about 2 GB are
written to a temporary directory (about 6 GB), and the clusters have 1 worker
and one worker per core less one. With --directory the runs are written there
once and kept, and later runs of the benchmark with the same sizes reuse them.

Efficiency = time on 1 worker / (workers x threads x time on the workers);
1.0 is perfect scaling. Cluster start-up is not timed, and each cluster
first runs one small task per worker, so that imports are not timed either;
each time is the best of --repeat runs (3) on the same cluster. The
machine's load average is printed before and after, since other work on the
machine takes cores from the workers.
"""

import argparse
import contextlib
import os
import shutil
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


def station_summary(frame):
    """Blocks, samples and the latest time per station: a first look at a run."""
    frame = frame.assign(samples=frame.tracelength.astype("int64") * frame.channel_count)
    return frame.groupby("lsid").agg({"samples": "sum", "gps_seconds": "max",
                                      "event_id": "count"})


def event_size(directory, tracelength):
    """Bytes per synthetic event of this trace length."""
    probe = os.path.join(directory, "probe.f0001")
    quarvel.synth.synthetic_run(probe, 20, tracelength=tracelength)
    size = (os.path.getsize(probe) - 40) / 20
    os.remove(probe)
    return size


def write_runs(directory, count, megabytes, tracelength, distinct=8):
    """`count` run files of about `megabytes` each; `distinct` of them are
    written, the others are copies, which read the same."""
    events = max(1, int(megabytes * 2**20 / event_size(directory, tracelength)))
    paths = []
    for number in range(1, count + 1):
        path = os.path.join(directory, f"kv{number:06d}.f0001")
        if os.path.exists(path):
            pass  # kept from an earlier run of the benchmark
        elif number <= distinct:
            quarvel.synth.synthetic_run(path + ".part", events, seed=number,
                                        tracelength=tracelength, run_id=number)
            os.replace(path + ".part", path)  # a kept file is always complete
        else:
            shutil.copyfile(paths[(number - 1) % distinct], path + ".part")
            os.replace(path + ".part", path)
        paths.append(path)
    return paths


def write_big_run(directory, gigabytes, tracelength):
    """One synthetic run of about `gigabytes`."""
    path = os.path.join(directory, "kv900001.f0001")
    if os.path.exists(path):
        return path
    total = int(gigabytes * 2**30 / event_size(directory, tracelength))
    quarvel.synth.synthetic_run(path + ".part", total, seed=99, tracelength=tracelength,
                                run_id=900001)
    os.replace(path + ".part", path)
    return path


def _imports():
    import dask.dataframe  # noqa: F401 - imported for its time
    import pandas  # noqa: F401

    import quarvel.dask  # noqa: F401


def timed(workers, threads, work, repeat):
    """The best of `repeat` times of `work(client)` on one cluster, and its result."""
    cluster, client = quarvel.dask.local_cluster(workers, threads_per_worker=threads)
    try:
        client.wait_for_workers(workers)
        client.run(_imports)  # imports are not timed
        best = None
        for _ in range(repeat):
            start = time.perf_counter()
            found = work(client)
            elapsed = time.perf_counter() - start
            best = elapsed if best is None else min(best, elapsed)
        return best, found
    finally:
        client.close()
        cluster.close()


def report(name, one, many, workers, threads):
    efficiency = one / (many * workers * threads)  # per thread, each a core's worth
    print(f"{name}: 1 worker {one:7.2f} s, {workers} workers x {threads} thread(s) "
          f"{many:7.2f} s, speed-up {one / many:5.2f}, parallel efficiency {efficiency:.2f}")


def main():
    cores = len(os.sched_getaffinity(0))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=200, help="number of small runs")
    parser.add_argument("--run-mb", type=float, default=20, help="size of a small run, MB")
    parser.add_argument("--big-gb", type=float, default=2, help="size of the big run, GB (0: none)")
    parser.add_argument("--blocksize", default="32 MiB", help="partition size of the big run")
    parser.add_argument("--tracelength", type=int, default=1024)
    parser.add_argument("--workers", type=int, default=max(1, cores - 1))
    parser.add_argument("--threads", type=int, default=1, help="threads per worker")
    parser.add_argument("--group-bytes", default="32 MiB", help="map_runs' group_bytes")
    parser.add_argument("--repeat", type=int, default=3, help="runs per time, the best counts")
    parser.add_argument("--directory", help="where to keep the runs (default: a temporary "
                        "directory, removed at the end)")
    arguments = parser.parse_args()

    with contextlib.ExitStack() as stack:
        directory = arguments.directory
        if directory is None:
            directory = stack.enter_context(tempfile.TemporaryDirectory())
        else:
            tag = f"{arguments.runs}x{arguments.run_mb:g}MB-{arguments.big_gb:g}GB-" \
                  f"{arguments.tracelength}"
            directory = os.path.join(directory, tag)
            os.makedirs(directory, exist_ok=True)
        made = time.perf_counter()
        paths = write_runs(directory, arguments.runs, arguments.run_mb, arguments.tracelength)
        big = write_big_run(directory, arguments.big_gb, arguments.tracelength) \
            if arguments.big_gb > 0 else None
        size = sum(os.path.getsize(p) for p in paths) / 2**20
        print(f"{arguments.runs} runs, {size:.0f} MiB in all"
              + (f"; one run of {os.path.getsize(big) / 2**30:.2f} GiB" if big else "")
              + f"; written in {time.perf_counter() - made:.0f} s; {cores} cores")
        print("load average before: %.1f %.1f %.1f" % os.getloadavg())

        def many_runs(client):
            found = quarvel.dask.map_runs(amplitudes, paths, client,
                                          group_bytes=arguments.group_bytes)
            if found.errors:
                raise SystemExit(f"runs not read: {found.errors}")
            return found.results

        def big_run(client):
            frame = quarvel.dask.stations_dataframe([big], blocksize=arguments.blocksize)
            return client.compute(station_summary(frame)).result()

        workers, threads = arguments.workers, arguments.threads
        one, results_one = timed(1, 1, many_runs, arguments.repeat)
        many, results_many = timed(workers, threads, many_runs, arguments.repeat)
        if results_one != results_many:
            raise SystemExit("the two clusters found different results")
        report(f"{arguments.runs} runs (map_runs)", one, many, workers, threads)

        if big:
            one, summary_one = timed(1, 1, big_run, arguments.repeat)
            many, summary_many = timed(workers, threads, big_run, arguments.repeat)
            if not summary_one.sort_index().equals(summary_many.sort_index()):
                raise SystemExit("the two clusters found different summaries")
            partitions = quarvel.dask.stations_dataframe([big], blocksize=arguments.blocksize)
            report(f"big run ({partitions.npartitions} byte ranges of {arguments.blocksize})",
                   one, many, workers, threads)
        print("load average after:  %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()

"""Parallel efficiency of quarvel.dask on a local cluster of process workers:
many runs through map_runs and the events dataframe, and one big run through
map_ranges and the byte-range partitions of the stations dataframe, each on 1
worker and on many (and, with --scaling, the functions of traces on more
worker counts).

    PYTHONPATH=build/python /usr/bin/python3 python/benchmarks/dask_efficiency.py

By default 200 synthetic runs of about 20 MB and one run of about 2 GB are
written to a temporary directory (about 6.7 GB), and the clusters have 1
worker and one worker per core less one. With --directory the runs are written
there once and kept, and later runs of the benchmark with the same sizes reuse
them.

Efficiency = time on 1 worker / (workers x threads x time on the workers);
1.0 is perfect scaling. Each workload is an analysis that reduces on the
workers (what comes back is small), and the big run is also gathered whole to
this process, a second figure that includes the client's deserialisation and
concatenation of the table, which no worker shares.

Fairness: both clusters are started and warmed (imports, one untimed run of
every workload) before anything is timed; the two are then timed in turns,
1 worker, many workers, many, 1, 1, many, ..., so that both see the same
load from other work on the machine. Each time is the best of --repeat turns,
and each efficiency is printed twice: of the best turns, and the median of the
turns' own (each turn of 1 worker against the turn of many beside it), which
a host whose speed drifts from minute to minute, or whose cores differ, sways
less than the best turns, taken from different minutes and cores. Every
figure is printed with the load average of its turns (which counts the
benchmark's own workers too) and the cores that other work on the machine
used during the best turns (the machine's CPU time less this process
tree's). Beside the wall times, the workers' own compute time of the tasks
(Dask's task stream) shows how much slower a task runs when many run at once
(memory bandwidth, shared cores); wall time beyond that is scheduling,
waiting and the last tasks' tail. The functions of traces are also timed on
1 worker beside as many processes doing arithmetic as the other cluster has
workers less one: the cores of a shared host run slower the more of them
work (the loop of arithmetic below shows by how much), and the efficiency
against that time is what scaling costs beyond the host's own slowdown. The
same loop alone on each core in turn shows how far the cores' own speeds
differ.

References without Dask bound what Dask can reach: the C++ walk of the big
run's byte ranges in threads of one process (the GIL is released), 1 thread
against as many threads as workers; copying memory in 1 thread and in as many
threads as workers; a loop of arithmetic as one task on 1 worker and on every
worker at once; and the summary's graph over partitions that hold nothing,
Dask's own time.
"""

import argparse
import contextlib
import multiprocessing
import os
import shutil
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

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


SUMMARY_COLUMNS = ["lsid", "tracelength", "channel_count", "gps_seconds", "event_id"]


def station_summary(frame):
    """Blocks, samples and the latest time per station: a first look at a run.
    The columns are chosen first, so that only they are read."""
    frame = frame[SUMMARY_COLUMNS]
    frame = frame.assign(samples=frame.tracelength.astype("int64") * frame.channel_count)
    return frame.groupby("lsid").agg({"samples": "sum", "gps_seconds": "max",
                                      "event_id": "count"})


def event_summary(frame):
    """Events and the mean event length per file."""
    frame = frame[["path", "length"]]
    return frame.groupby("path").length.agg(["count", "mean"])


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


def busy_seconds():
    """CPU seconds of the whole machine so far, and of this process and its
    children (the clusters' workers and scheduler): the difference over a
    turn is the other work that ran on the machine meanwhile."""
    import psutil

    with open("/proc/stat") as stat:
        fields = [int(v) for v in stat.readline().split()[1:]]
    idle = fields[3] + fields[4]  # idle and iowait
    machine = (sum(fields[:8]) - idle) / os.sysconf("SC_CLK_TCK")
    me = psutil.Process()
    ours = 0.0
    for process in [me, *me.children(recursive=True)]:
        try:
            times = process.cpu_times()
            ours += times.user + times.system + (times.children_user + times.children_system
                                                 if process is me else 0.0)
        except psutil.Error:
            pass
    return machine, ours


class Cluster:
    """A local cluster, started and warmed, and the timings of its turns."""

    def __init__(self, workers, threads):
        self.workers, self.threads = workers, threads
        self.cluster, self.client = quarvel.dask.local_cluster(workers, threads_per_worker=threads)
        self.client.wait_for_workers(workers)
        self.client.run(_imports)

    def run(self, work):
        """(wall time, the tasks' compute time, tasks, cores other work used,
        result) of one turn."""
        from distributed import get_task_stream

        with get_task_stream(self.client) as stream:
            machine, ours = busy_seconds()
            start = time.perf_counter()
            found = work(self.client)
            elapsed = time.perf_counter() - start
            machine_after, ours_after = busy_seconds()
        compute = sum(part["stop"] - part["start"] for task in stream.data
                      for part in task["startstops"] if part["action"] == "compute")
        others = max(0.0, (machine_after - machine) - (ours_after - ours)) / elapsed
        return elapsed, compute, len(stream.data), others, found

    def close(self):
        self.client.close()
        self.cluster.close()


def _spin_until(stop):
    while not stop.is_set():
        spin(0, loops=100_000)


@contextlib.contextmanager
def busy_cores(count):
    """`count` processes doing arithmetic that touches no memory to speak of,
    until the block ends: with them, 1 worker runs at the clock rate and on
    the share of the host that all the workers together get."""
    context = multiprocessing.get_context("spawn")
    stop = context.Event()
    spinners = [context.Process(target=_spin_until, args=(stop,), daemon=True)
                for _ in range(count)]
    for spinner in spinners:
        spinner.start()
    try:
        time.sleep(0.5)  # started and spinning
        yield
    finally:
        stop.set()
        for spinner in spinners:
            spinner.join()


def compare(name, work, one, many, repeat, same=lambda a, b: a == b, same_clock=False):
    """Times `work` on both clusters in turns, checks that they found the same,
    and prints the figures. With `same_clock`, 1 worker is also timed beside
    as many cores of arithmetic as the other cluster has workers less one, in
    turns with the other two: the cores of a shared host slow down as more of
    them work (see the loop of arithmetic below), so this efficiency shows
    what scaling costs beyond that.

    Two efficiencies are printed: that of the best turn of each cluster, and
    the median of the turns' own, each 1-worker turn against the many-worker
    turn right beside it (the order of the clusters alternates from turn to
    turn, so that neither is always first). The best turns can come from
    different minutes: where the host's speed drifts, or its cores differ, the
    best turn of 1 worker is its luckiest core at its luckiest minute, which
    many workers, spread over many cores, cannot match. The turns' median
    compares like with like and is steadier."""
    work(one.client), work(many.client)  # warm: first-call costs are not timed
    clusters = [one, many]
    beside = contextlib.nullcontext
    if same_clock:
        beside = lambda: busy_cores(many.workers * many.threads - 1)  # noqa: E731
        clusters.append("beside")
    turns = {cluster: [] for cluster in clusters}
    loads = []
    expected = None
    for number in range(repeat):
        for cluster in clusters if number % 2 == 0 else clusters[::-1]:
            loads.append(os.getloadavg()[0])
            if cluster == "beside":
                with beside():
                    *turn, found = one.run(work)
            else:
                *turn, found = cluster.run(work)
            if expected is None:
                expected = found
            elif not same(expected, found):  # checked at once: a gathered table is big
                raise SystemExit(f"{name}: the turns found different results")
            turns[cluster].append(turn)
    best = {cluster: min(found, key=lambda turn: turn[0]) for cluster, found in turns.items()}
    (t1, c1, n1, o1), (tn, cn, nn, on) = best[one], best[many]
    workers = many.workers * many.threads

    def paired(reference):
        """Median, lowest and highest of the turns' efficiencies against `reference`."""
        found = [a[0] / (workers * b[0]) for a, b in zip(turns[reference], turns[many])]
        return float(np.median(found)), min(found), max(found)

    print(f"{name}: 1 worker {t1:7.2f} s, {many.workers} workers x {many.threads} thread(s) "
          f"{tn:6.2f} s; speed-up {t1 / tn:5.2f}, parallel efficiency {t1 / (workers * tn):.2f}"
          f" (load {min(loads):.1f} to {max(loads):.1f}; other work used {o1:.1f} and {on:.1f}"
          f" cores during the two best turns)")
    print("    the turns' own efficiency: median %.2f (%.2f to %.2f)" % paired(one))
    print(f"    {nn} tasks ({nn / workers:.1f} per worker); the tasks' compute time "
          f"{c1:.2f} s on 1 worker, {cn:.2f} s on {workers} (x{cn / c1:.2f}); "
          f"on {workers} the workers computed {cn / (workers * tn):.0%} of the wall time")
    if same_clock:
        tb, cb, _, _ = best["beside"]
        print(f"    1 worker beside {workers - 1} cores of arithmetic {tb:.2f} s (the tasks "
              f"computed {cb:.2f} s): efficiency at the clock of {workers} busy cores "
              f"{tb / (workers * tn):.2f}; the turns' own: median %.2f (%.2f to %.2f)"
              % paired("beside"))
    return t1 / (workers * tn)


def empty_partition(number, meta):
    return meta


def dask_floor(name, partitions, one, many, repeat):
    """The time of the per-station summary's graph over as many partitions
    that hold no rows: what Dask itself takes, which no worker count shortens."""
    import dask.dataframe as dd

    meta = quarvel.dask._table_meta("stations")
    frame = dd.from_map(empty_partition, range(partitions), meta=meta, args=[meta])

    def work(client):
        return client.compute(station_summary(frame)).result()

    best = {}
    for cluster in (one, many):
        work(cluster.client)
        best[cluster] = min(cluster.run(work)[0] for _ in range(repeat))
    print(f"{name}: the same graph over {partitions} empty partitions: 1 worker "
          f"{best[one]:.3f} s, {many.workers} workers {best[many]:.3f} s")


def thread_reference(ranges, threads, repeat, passes=4):
    """The C++ walk of `ranges` (path, start, end), `passes` times over, in 1
    thread and in `threads` threads of this process: the efficiency the memory
    and cores of this machine allow a read that no Python holds up."""
    from quarvel._quarvel import _read_range_tables

    def walk(part):
        return len(_read_range_tables(part[0], part[1], part[2], events=False,
                                      stations=False)["offsets"])

    def timed(count):
        best = None
        with ThreadPoolExecutor(count) as pool:
            list(pool.map(walk, ranges[:count]))  # warm
            for _ in range(repeat):
                start = time.perf_counter()
                found = sum(pool.map(walk, ranges * passes))
                elapsed = time.perf_counter() - start
                best = elapsed if best is None else min(best, elapsed)
        return best, found

    load = os.getloadavg()[0]
    (one, a), (many, b) = timed(1), timed(threads)
    assert a == b
    print(f"reference, the C++ walk of the same {len(ranges)} byte ranges, {passes} times, in "
          f"threads of one process: 1 thread "
          f"{one:.2f} s, {threads} threads {many:.2f} s; efficiency {one / (threads * many):.2f}"
          f" (load {load:.1f})")


def spin(number, loops=10_000_000):
    """Arithmetic in Python that touches no memory to speak of."""
    total = 0
    for i in range(loops):
        total += i * i
    return total


def cpu_reference(one, many, repeat):
    """The same loop of arithmetic as one task on the 1-worker cluster and as
    one task on each worker of the other at once: the tasks' compute time
    shows the ceiling the cores themselves set (clock rates that drop when all
    cores are busy, cores shared with other work), below any scheduling."""
    def timed(cluster):
        def work(client):
            return client.gather(client.map(spin, range(cluster.workers), pure=False))

        cluster.run(work)  # warm
        turns = [cluster.run(work) for _ in range(repeat)]
        return min(turn[1] / turn[2] for turn in turns)  # mean compute time of a task

    load = os.getloadavg()[0]
    alone, together = timed(one), timed(many)
    print(f"reference, a loop of arithmetic in Python: {alone:.2f} s on 1 worker, "
          f"{together:.2f} s on each of {many.workers} workers at once; efficiency "
          f"{alone / together:.2f} (load {load:.1f})")


def _spin_on(core, loops):
    os.sched_setaffinity(0, {core})
    start = time.perf_counter()
    spin(0, loops)
    return time.perf_counter() - start


def core_reference(workers, repeat, loops=3_000_000):
    """The loop of arithmetic alone on each core in turn, in a process bound
    to it, best of `repeat`: on a shared host the cores run at different
    speeds, and 1 worker runs on whichever core it is given. `workers` on the
    fastest cores together work as fast as the sum of their speeds: against
    1 worker on the fastest core (a best turn of 1 worker may well be there)
    or on the median one, that bounds the efficiency of any workload."""
    cores = sorted(os.sched_getaffinity(0))
    context = multiprocessing.get_context("spawn")
    with context.Pool(1) as pool:
        times = {core: min(pool.apply(_spin_on, (core, loops)) for _ in range(repeat))
                 for core in cores}
    fastest, slowest = min(times, key=times.get), max(times, key=times.get)
    median = float(np.median(list(times.values())))
    speed = sum(1 / t for t in sorted(times.values())[:workers])  # loops per second, in all
    print(f"reference, the loop of arithmetic alone on each of the {len(cores)} cores in turn: "
          f"{times[fastest]:.3f} s on the fastest (core {fastest}), {times[slowest]:.3f} s on "
          f"the slowest (core {slowest}), median {median:.3f} s; {workers} workers on the "
          f"fastest cores reach at most {speed * times[fastest] / workers:.2f} against 1 worker "
          f"on the fastest core, {speed * median / workers:.2f} against 1 on the median one")


def memory_reference(threads, repeat, megabytes=64, copies=20):
    """Copying memory in 1 thread and in `threads` threads at once (NumPy
    releases the GIL), each thread its own arrays: the bound that memory
    bandwidth sets on work that streams through memory, as reading runs does."""
    arrays = [(np.ones(megabytes << 20, np.uint8), np.zeros(megabytes << 20, np.uint8))
              for _ in range(threads)]

    def copy(pair):
        for _ in range(copies):
            np.copyto(pair[1], pair[0])

    def timed(count):
        best = None
        with ThreadPoolExecutor(count) as pool:
            for _ in range(repeat):
                start = time.perf_counter()
                list(pool.map(copy, arrays[:count]))
                elapsed = time.perf_counter() - start
                best = elapsed if best is None else min(best, elapsed)
        return best

    load = os.getloadavg()[0]
    one, many = timed(1), timed(threads)
    print(f"reference, copying {megabytes} MiB {copies} times in each thread: 1 thread "
          f"{one:.2f} s, {threads} threads at once {many:.2f} s; efficiency {one / many:.2f}"
          f" (load {load:.1f})")


def main():
    cores = len(os.sched_getaffinity(0))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=200, help="number of small runs")
    parser.add_argument("--run-mb", type=float, default=20, help="size of a small run, MB")
    parser.add_argument("--big-gb", type=float, default=2, help="size of the big run, GB (0: none)")
    parser.add_argument("--blocksize", default="32 MiB", help="partition size of the big run")
    parser.add_argument("--range-blocksize", default="16 MiB",
                        help="byte-range size of map_ranges over the big run")
    parser.add_argument("--tracelength", type=int, default=1024)
    parser.add_argument("--workers", type=int, default=max(1, cores - 1))
    parser.add_argument("--threads", type=int, default=1, help="threads per worker")
    parser.add_argument("--group-bytes", default="32 MiB", help="map_runs' group_bytes")
    parser.add_argument("--frame-group-bytes", default="96 MiB",
                        help="group_bytes of the events dataframe of the runs")
    parser.add_argument("--repeat", type=int, default=5, help="turns per cluster")
    parser.add_argument("--only", choices=["runs", "big"], help="one of the two workloads")
    parser.add_argument("--scaling", default="",
                        help="more worker counts, such as 2,4,7, on which the functions of "
                        "traces are timed too")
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

        def many_events(client):
            frame = quarvel.dask.events_dataframe(paths, group_bytes=arguments.frame_group_bytes)
            return client.compute(event_summary(frame)).result()

        def big_ranges(client):
            found = quarvel.dask.map_ranges(amplitudes, [big], client=client,
                                            blocksize=arguments.range_blocksize)
            if found.errors:
                raise SystemExit(f"ranges not read: {found.errors}")
            return found.results

        def big_run(client):
            frame = quarvel.dask.stations_dataframe([big], blocksize=arguments.blocksize)
            return client.compute(station_summary(frame)).result()

        def big_gathered(client):
            frame = quarvel.dask.stations_dataframe([big], blocksize=arguments.blocksize)
            return client.compute(frame).result()

        def same_frames(a, b):
            return a.sort_index().equals(b.sort_index())

        def same_tables(a, b):
            return len(a) == len(b) and a.reset_index(drop=True).equals(b.reset_index(drop=True))

        workers, threads = arguments.workers, arguments.threads
        one = stack.enter_context(contextlib.closing(Cluster(1, 1)))
        many = stack.enter_context(contextlib.closing(Cluster(workers, threads)))
        repeat = arguments.repeat
        traces_of_runs = f"{arguments.runs} runs, map_runs of a function of traces"
        ranges = quarvel.dask._partitions([big], arguments.range_blocksize) if big else []
        traces_of_ranges = f"big run in {len(ranges)} byte ranges of " \
                           f"{arguments.range_blocksize}, map_ranges of the same function"
        if arguments.only in (None, "runs"):
            compare(traces_of_runs, many_runs, one, many, repeat, same_clock=True)
            compare(f"{arguments.runs} runs, events per file (events_dataframe, group_bytes="
                    f"{arguments.frame_group_bytes})", many_events,
                    one, many, repeat, same_frames)
        if big and arguments.only in (None, "big"):
            parts = quarvel.dask.stations_dataframe([big], blocksize=arguments.blocksize)
            label = f"big run in {parts.npartitions} byte ranges of {arguments.blocksize}"
            compare(traces_of_ranges, big_ranges, one, many, repeat, same_clock=True)
            compare(f"{label}, per-station summary", big_run, one, many, repeat, same_frames)
            compare(f"{label}, whole table gathered here", big_gathered, one, many, repeat,
                    same_tables)
            dask_floor(label, parts.npartitions, one, many, repeat)
            step = quarvel.dask._partitions([big], arguments.blocksize)
            thread_reference([(path, start, end) for ((_, path, start, end),) in step],
                             workers * threads, repeat)
        for count in [int(n) for n in arguments.scaling.split(",") if n.strip()]:
            with contextlib.closing(Cluster(count, threads)) as other:
                if arguments.only in (None, "runs"):
                    compare(traces_of_runs, many_runs, one, other, repeat)
                if big and arguments.only in (None, "big"):
                    compare(traces_of_ranges, big_ranges, one, other, repeat)
        cpu_reference(one, many, repeat)
        core_reference(workers * threads, repeat)
        memory_reference(workers * threads, repeat)
        print("load average after:  %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()

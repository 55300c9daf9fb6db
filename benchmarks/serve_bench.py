#!/usr/bin/env python3
"""Speed and memory of quarvel serve on a large synthetic run.

Writes a run of EVENTS events with `quarvel synth` (kept in the work
directory for later runs), starts `quarvel serve` on it and measures, over
HTTP on 127.0.0.1:
  - the first page of the event table, asked for as soon as the server has
    printed its address (the index is then still being built), and the time
    from the start of the server to that answer;
  - the build of the whole index in the background, against the same walk by
    `quarvel events` (the reference, in the same run);
  - event views (all traces of every station) of events spread over the run;
  - a page sorted by time, newest first, over the whole index;
  - the server's peak resident memory, against the size of the file.

Usage: benchmarks/serve_bench.py [--events N] [--quarvel PATH] [--work DIR]
"""

import argparse
import json
import os
import random
import re
import signal
import statistics
import subprocess
import sys
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def milliseconds(seconds):
    return f"{seconds * 1000:.1f} ms"


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class Server:
    def __init__(self, quarvel, path):
        self.started = time.monotonic()
        self.process = subprocess.Popen([quarvel, "serve", "--no-token", path],
                                        stdout=subprocess.PIPE, text=True)
        for line in self.process.stdout:
            match = re.fullmatch(r"open (http://127\.0\.0\.1:\d+)/\n", line)
            if match:
                self.base = match.group(1)
                return
        raise RuntimeError("quarvel serve printed no address")

    def get(self, path):
        begin = time.monotonic()
        with urllib.request.urlopen(self.base + path, timeout=120) as answer:
            body = json.load(answer)
        return body, time.monotonic() - begin

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=60)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--events", type=int, default=1000000)
    parser.add_argument("--quarvel", default=os.path.join(ROOT, "build", "tools", "quarvel"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "serve-bench"))
    parser.add_argument("--views", type=int, default=50)
    options = parser.parse_args()

    os.makedirs(options.work, exist_ok=True)
    run = os.path.join(options.work, f"kv000077.f{options.events:07d}")
    if not os.path.exists(run):
        print(f"writing {options.events} events to {run} ...", flush=True)
        subprocess.run([options.quarvel, "synth", "-o", run, "--events", str(options.events)],
                       check=True, stdout=subprocess.DEVNULL)
    size = os.path.getsize(run)
    print(f"run file: {options.events} events, {size / 2**20:.0f} MiB")

    # The reference: the reader's own walk over every event, with its table.
    begin = time.monotonic()
    subprocess.run([options.quarvel, "events", run, "--format", "csv"], check=True,
                   stdout=subprocess.DEVNULL)
    walk = time.monotonic() - begin

    server = Server(options.quarvel, run)
    page, first_page = server.get("/api/runs/1/events?limit=50")
    since_start = time.monotonic() - server.started
    print(f"first page of the event table: {milliseconds(first_page)} for the request, "
          f"{milliseconds(since_start)} from the start of the server "
          f"({page['indexed']} events indexed then)")

    while True:
        summary, _ = server.get("/api/runs/1")
        if not summary["indexing"]:
            break
        time.sleep(0.05)
    indexed = time.monotonic() - server.started
    print(f"whole index: {indexed:.2f} s for {summary['events']} events; "
          f"the events subcommand's walk: {walk:.2f} s (ratio {indexed / walk:.2f})")

    picks = random.Random(1).sample(range(summary["events"]), min(options.views, summary["events"]))
    views = []
    for index in picks:
        view, seconds = server.get(f"/api/runs/1/events/{index}")
        assert view["event_index"] == index
        views.append(seconds)
    print(f"event view with all traces, {len(views)} events: median {milliseconds(statistics.median(views))}, "
          f"slowest {milliseconds(max(views))}")

    _, sorted_page = server.get("/api/runs/1/events?sort=gps_time_ns&order=desc&limit=50")
    _, filtered = server.get("/api/runs/1/events?station=12&offset=1000&limit=50")
    _, plots = server.get("/api/runs/1/plots?bins=100")
    print(f"page sorted by time, newest first: {milliseconds(sorted_page)}; "
          f"filtered by station, page 21: {milliseconds(filtered)}; run plots: {milliseconds(plots)}")

    peak = peak_memory_kib(server.process.pid)
    print(f"server peak memory: {peak / 1024:.0f} MiB for a {size / 2**20:.0f} MiB file "
          f"({peak * 1024 / options.events:.0f} bytes per event)")
    server.stop()


if __name__ == "__main__":
    sys.exit(main())

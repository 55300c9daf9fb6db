"""Outputs of the package are complete or absent: the HDF5 export, plots and
written run files go through a temporary that replaces the target only when
complete; the command line reports every failure in one line with the
system's reason and exit status 1."""

import os
import random
import resource
import signal
import subprocess
import sys
import tempfile
import time

import h5py
import pytest

import quarvel
import quarvel.export
import quarvel.synth
from conftest import event, station

OLD = b"the old content of the target\n"


@pytest.fixture(scope="module")
def cut_short():
    """The environment of a child whose writes are cut short by a size limit or
    a kill. In the coverage build every process writes its gcov counters into
    the build tree when it ends; such a child would leave them cut off or half
    written, which spoils the counts of every later process and fills their
    standard error with libgcov's complaints. Its counters go to a scratch
    directory outside the source tree instead, and libgcov's complaints about
    them to /dev/null; in other builds the two variables mean nothing."""
    with tempfile.TemporaryDirectory(prefix="quarvel-counters-") as scratch:
        yield dict(os.environ, GCOV_PREFIX=scratch, GCOV_ERROR_FILE=os.devnull)


def command(*arguments, limit=None, stdout=subprocess.PIPE, env=None):
    def limited():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([sys.executable, "-m", "quarvel", *map(str, arguments)],
                          stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=120,
                          preexec_fn=limited, env=env)


def leftovers(directory):
    return sorted(name for name in os.listdir(directory) if ".quarvel-tmp-" in name)


def writing(kind, run_path, output):
    if kind == "export":
        return ["export", run_path, "-o", output]
    return ["plot", run_path, "--event", 2, "--station", 11, "-o", output]


@pytest.mark.parametrize("kind", ["export", "plot"])
def test_an_output_that_cannot_be_written_gives_one_line(kind, run_path, tmp_path, cut_short):
    suffix = ".h5" if kind == "export" else ".png"
    (tmp_path / ("directory" + suffix)).mkdir()
    (tmp_path / ("loop" + suffix)).symlink_to("loop" + suffix)  # stays a link, as in the tool
    cases = [
        (tmp_path / ("loop" + suffix), None, "Too many levels of symbolic links"),
        (tmp_path / "none" / ("out" + suffix), None, "cannot create: No such file or directory"),
        (run_path / ("out" + suffix), None, "cannot create: Not a directory"),
        (tmp_path / ("directory" + suffix), None, "not a regular file (a directory)"),
        (tmp_path / ("limited" + suffix), 2000, "File too large"),
    ]
    for output, limit, reason in cases:
        if limit is not None:
            output.write_bytes(OLD)
        done = command(*writing(kind, run_path, output), limit=limit,
                       env=None if limit is None else cut_short)
        assert (done.returncode, done.stdout) == (1, ""), done.stderr
        assert done.stderr == f"python3 -m quarvel {kind}: {output}: {reason}\n"
        if limit is not None:
            assert output.read_bytes() == OLD
        assert leftovers(tmp_path) == []
    assert (tmp_path / ("loop" + suffix)).is_symlink()


def test_an_empty_output_path_is_refused_as_the_tool_refuses_it(run_path, tmp_path):
    for kind in ("export", "plot"):
        done = command(*writing(kind, run_path, ""))
        assert (done.returncode, done.stdout) == (2, ""), done.stderr
        assert done.stderr.splitlines()[-1] == (f"python3 -m quarvel {kind}: error: argument "
                                                "-o/--output: an empty path names no file")
    for call in (lambda: quarvel.export.export([run_path], ""),
                 lambda: quarvel.synth.synthetic_run("", events=1),
                 lambda: quarvel.synth.write_file("", [])):
        with pytest.raises(ValueError) as raised:
            call()
        assert raised.value.args == ("an empty path names no file",)
    tool = os.environ.get("QUARVEL_CLI")
    if tool and os.path.exists(tool):
        refused = subprocess.run([tool, "synth", "-o", ""], capture_output=True, text=True,
                                 timeout=60)
        assert refused.returncode == 2
        assert refused.stderr.splitlines()[0] == "--output: an empty path names no file"


@pytest.mark.parametrize("kind", ["export", "plot"])
def test_an_output_that_is_an_input_is_refused_and_the_input_kept(kind, run_path, tmp_path):
    """Named as it is or by another path to the same file: the run would be
    replaced by what was made of it."""
    run = tmp_path / "run.png"  # a name the plot takes for an image
    run.write_bytes(run_path.read_bytes())
    content = run.read_bytes()
    link = tmp_path / ("link.h5" if kind == "export" else "link.png")
    link.symlink_to(run)
    for output in (run, link, f"{tmp_path}/../{tmp_path.name}/run.png"):
        arguments = writing(kind, run, output)
        if kind == "export":
            arguments[1:2] = [run_path, run]
        done = command(*arguments)
        assert (done.returncode, done.stdout) == (1, ""), done.stderr
        assert done.stderr == (f"python3 -m quarvel {kind}: {output}: is the input file; give "
                               "another output\n")
        assert run.read_bytes() == content
    assert leftovers(tmp_path) == []


@pytest.mark.parametrize("arguments, status, line", [
    (["export", "--step-size", "0"], 2, "argument --step-size: '0' is not a positive size such "
     "as '64 MB'"),
    (["export", "--step-size", "ten"], 2, "argument --step-size: 'ten' is not a positive size "
     "such as '64 MB'"),
    (["plot", "--event", 2, "--dpi", 0], 2, "argument --dpi: '0' is not a positive number of "
     "dots per inch"),
    (["plot", "--event", 2, "--dpi", -3], 2, "argument --dpi: '-3' is not a positive number of "
     "dots per inch"),
    (["plot", "--event", 2, "--dpi", "x"], 2, "argument --dpi: 'x' is not a positive number of "
     "dots per inch"),
    (["plot", "--event", 2, "--station", 11, "--dpi", 100000], 1, "{output}: Image size of "
     "1000000x500000 pixels is too large. It must be less than 2^16 in each direction."),
])
def test_arguments_out_of_range_give_one_line(run_path, tmp_path, arguments, status, line):
    """Refused before anything is read, or, where the image library decides,
    when the image is made: never a traceback, never an output."""
    kind, output = arguments[0], tmp_path / "outputs" / "out.png"
    output.parent.mkdir()
    done = command(kind, run_path, *arguments[1:], "-o", output)
    assert (done.returncode, done.stdout) == (status, "")
    said = line.format(output=output) if status == 1 else f"error: {line}"
    assert done.stderr.splitlines()[-1] == f"python3 -m quarvel {kind}: {said}"
    assert "Traceback" not in done.stderr
    assert os.listdir(output.parent) == []


@pytest.mark.parametrize("kind", ["export", "plot"])
def test_inputs_that_cannot_be_read_give_the_tools_line(kind, tmp_path):
    """The same words as the command-line tool's for the same inputs."""
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    for path, reason in [(tmp_path / "absent", "No such file or directory"),
                         (fifo, "not a regular file (a FIFO)"),
                         ("/dev/zero", "not a regular file (a character device)")]:
        done = command(*writing(kind, path, tmp_path / "out.png"))
        assert done.returncode == 1
        assert done.stderr == f"python3 -m quarvel {kind}: {path}: {reason}\n"
    assert os.listdir(tmp_path) == ["fifo"]


@pytest.mark.parametrize("kind", ["export", "plot"])
def test_standard_output_is_checked(kind, run_path, tmp_path):
    output = tmp_path / "out.png"
    if os.path.exists("/dev/full"):
        with open("/dev/full", "w") as full:
            done = command(*writing(kind, run_path, output), stdout=full)
        assert done.returncode == 1
        assert done.stderr == f"python3 -m quarvel {kind}: standard output: No space left on device\n"
    # Started with standard output closed: the output is written, and the
    # result line that cannot be is one line, as the tool reports it.
    done = subprocess.run(["/bin/bash", "-c", '"$0" -m quarvel "$@" >&-', sys.executable,
                           *map(str, writing(kind, run_path, output))],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 1
    assert done.stderr == f"python3 -m quarvel {kind}: standard output: Bad file descriptor\n"
    if kind == "export":
        with h5py.File(output) as written:
            assert len(written["runs"][run_path.name]["events"]["event_id"]) == 3
    else:
        assert output.read_bytes().startswith(b"\x89PNG")
    # A reader that has gone: quiet.
    script = ('"$0" -m quarvel "$@" | true; exit ${PIPESTATUS[0]}')
    done = subprocess.run(["/bin/bash", "-c", script, sys.executable,
                           *map(str, writing(kind, run_path, output))],
                          capture_output=True, text=True, timeout=120)
    assert done.stderr == ""


def test_the_export_killed_at_any_moment_leaves_the_old_file_or_the_whole_new_one(tmp_path,
                                                                                  cut_short):
    run = tmp_path / "kv000001.f0001"
    quarvel.synth.synthetic_run(run, events=400, tracelength=1024)
    target = tmp_path / "runs.h5"
    arguments = [sys.executable, "-m", "quarvel", "export", str(run), "-o", str(target)]
    start = time.monotonic()
    subprocess.run(arguments, check=True, capture_output=True, timeout=120)
    took = time.monotonic() - start
    with h5py.File(target) as complete:
        rows = len(complete["runs/kv000001.f0001/stations/lsid"])
    rng = random.Random(20261225)
    for attempt in range(8):
        target.write_bytes(OLD)
        child = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 env=cut_short)
        time.sleep(rng.uniform(0, took * 1.2))
        child.send_signal(signal.SIGKILL if attempt % 2 else signal.SIGINT)
        child.wait(timeout=120)
        if target.read_bytes() != OLD:
            with h5py.File(target) as written:
                assert len(written["runs/kv000001.f0001/stations/lsid"]) == rows
                assert len(written["runs/kv000001.f0001/events/event_id"]) == 400
    subprocess.run(arguments, check=True, capture_output=True, timeout=120)
    assert leftovers(tmp_path) == [], "the next run removes what a kill left"


def test_a_refused_run_file_leaves_the_old_one(tmp_path):
    path = tmp_path / "kv000001.f0001"
    path.write_bytes(OLD)
    with pytest.raises(quarvel.QuarvelError, match="dummy blocks carry no"):
        quarvel.synth.write_file(path, [event(1, [station(1, "german")]),
                                        event(2, [station(1, "dummy", mask=0x1)])])
    assert path.read_bytes() == OLD
    assert leftovers(tmp_path) == []
    quarvel.synth.write_file(path, [event(1, [station(1, "german")])])
    with quarvel.open(path) as written:
        assert [e.event_id for e in written] == [1]

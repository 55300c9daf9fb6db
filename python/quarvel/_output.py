"""Every file the package writes is complete or absent.

    with quarvel._output.replacing(target) as temporary:
        write the whole content to `temporary`

The content goes to a temporary file in the target's directory, named
".{target name}.quarvel-tmp-{pid}-{random}" like the command-line tool's; it
is synced and renamed over the target only when the block ends without an
exception. On an exception it is removed and the target stays as it was. A
temporary left behind by a killed process is removed by the next write of the
same target once that process is gone.
"""

import argparse
import contextlib
import io
import os
import re
import signal
import stat
import tempfile

import quarvel

_MARKER = ".quarvel-tmp-"
_STOP_SIGNALS = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}


def reason(error):
    """The system's reason of an OSError, also of one raised by HDF5, whose
    text gives the errno inside a long line."""
    if error.strerror:
        return error.strerror
    found = re.search(r"errno = (\d+)", str(error))
    if found:
        return os.strerror(int(found.group(1)))
    return str(error)


class CheckedFile(io.RawIOBase):
    """A file for writers that must not see a failed write, such as HDF5,
    whose state after one cannot be closed safely. The first failure is kept
    in `error`, and every later write is dropped as if it had succeeded; the
    caller checks `error` (raise_error) and discards the file."""

    def __init__(self, path):
        super().__init__()
        self._file = open(path, "r+b", buffering=0)  # noqa: SIM115 - closed in close()
        self.error = None

    def readable(self):
        return True

    def writable(self):
        return True

    def seekable(self):
        return True

    def readinto(self, buffer):
        return self._file.readinto(buffer)

    def write(self, data):
        size = memoryview(data).nbytes
        if self.error is None:
            try:
                view = memoryview(data).cast("B")
                while view:
                    view = view[self._file.write(view):]
            except OSError as error:
                self.error = error
        return size

    def seek(self, offset, whence=io.SEEK_SET):
        return self._file.seek(offset, whence)

    def tell(self):
        return self._file.tell()

    def truncate(self, size=None):
        if self.error is None:
            try:
                return self._file.truncate(size)
            except OSError as error:
                self.error = error
        return self.tell() if size is None else size

    def flush(self):
        pass

    def close(self):
        if not self.closed:
            self._file.close()
        super().close()

    def raise_error(self, target):
        """Raises QuarvelError "{target}: {reason}" when a write has failed."""
        if self.error is not None:
            raise quarvel.QuarvelError(f"{target}: {reason(self.error)}") from None


def _kind(mode):
    for test, kind in ((stat.S_ISDIR, "a directory"), (stat.S_ISFIFO, "a FIFO"),
                       (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"),
                       (stat.S_ISSOCK, "a socket")):
        if test(mode):
            return kind
    return "of an unknown kind"


def _process_gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except OSError:
        return False
    return False


def _remove_leftovers(directory, name):
    prefix = "." + name + _MARKER
    try:
        entries = os.listdir(directory)
    except OSError:
        return
    for entry in entries:
        if not entry.startswith(prefix):
            continue
        pid = entry[len(prefix):].split("-", 1)[0]
        if not pid.isdigit() or _process_gone(int(pid)):
            with contextlib.suppress(OSError):
                os.remove(os.path.join(directory, entry))


def _sync_directory(directory):
    with contextlib.suppress(OSError):
        descriptor = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(descriptor)
        finally:
            os.close(descriptor)


def _same_file(status, path):
    try:
        return os.path.samestat(status, os.stat(path))
    except OSError:
        return False


# The tool's words for an output that is given as an empty path.
EMPTY_PATH = "an empty path names no file"


def output_path(text):
    """An output path of the command line: not empty (argparse's type)."""
    if not text:
        raise argparse.ArgumentTypeError(EMPTY_PATH)
    return text


@contextlib.contextmanager
def replacing(target, inputs=()):
    """Yields the path of a temporary that becomes `target` (see above).
    Raises QuarvelError "{target}: {reason}" when the target is not a regular
    file, is one of the files `inputs` (by any path), or its directory cannot
    be written, and when the sync or rename fails; ValueError for an empty
    path, which names no file (the working directory would be found out)."""
    target = os.fspath(target)
    if not target:
        raise ValueError(EMPTY_PATH)
    resolved = os.path.realpath(target)
    try:
        status = os.stat(resolved)
        mode = status.st_mode
    except (FileNotFoundError, NotADirectoryError):
        mode = None  # creating the temporary gives the reason
    except OSError as error:
        raise quarvel.QuarvelError(f"{target}: {error.strerror}") from None
    if mode is not None and not stat.S_ISREG(mode):
        raise quarvel.QuarvelError(f"{target}: not a regular file ({_kind(mode)})")
    if mode is not None and any(_same_file(status, path) for path in inputs):
        raise quarvel.QuarvelError(f"{target}: is the input file; give another output")
    directory, name = os.path.split(resolved)
    _remove_leftovers(directory, name)
    # A stop between the creation of the temporary and the block that removes
    # it would leave it behind: the stop signals wait until it is entered.
    held = signal.pthread_sigmask(signal.SIG_BLOCK, _STOP_SIGNALS)
    try:
        descriptor, temporary = tempfile.mkstemp(
            prefix=f".{name}{_MARKER}{os.getpid()}-", dir=directory)
    except OSError as error:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
        raise quarvel.QuarvelError(f"{target}: cannot create: {error.strerror}") from None
    try:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
        if mode is not None:
            os.fchmod(descriptor, stat.S_IMODE(mode))
        else:
            umask = os.umask(0)
            os.umask(umask)
            os.fchmod(descriptor, 0o666 & ~umask)
        os.close(descriptor)
        descriptor = None
        yield temporary
        descriptor = os.open(temporary, os.O_RDONLY)
        os.fsync(descriptor)
        os.close(descriptor)
        descriptor = None
        os.replace(temporary, resolved)
        temporary = None
        _sync_directory(directory)
    except OSError as error:
        raise quarvel.QuarvelError(f"{target}: {reason(error)}") from None
    finally:
        if descriptor is not None:
            os.close(descriptor)
        if temporary is not None:
            with contextlib.suppress(OSError):
                os.remove(temporary)

"""Command line of the Python package:

    python3 -m quarvel plot FILE --event ID [--station LSID] -o out.png
    python3 -m quarvel export FILE... -o out.h5
"""

import argparse
import errno
import os
import signal
import sys

import quarvel
from quarvel import _output


def _plot(arguments):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    import quarvel.plot

    with quarvel.open(arguments.file, arguments.buffered) as run:
        for event in run:
            if event.event_id != arguments.event:
                continue
            if arguments.station is None:  # the whole event, a panel per station
                figure = plt.figure(figsize=(10, 2.2 * max(len(event), 1) + 0.8),
                                    layout="constrained")
                quarvel.plot.event(event, figure)
                figure.suptitle(f"{arguments.file}\n{figure._suptitle.get_text()}",
                                fontsize="medium")
            else:
                try:
                    station = event.station(arguments.station)
                except KeyError:
                    lsids = ", ".join(str(s.lsid) for s in event.stations) or "none"
                    raise quarvel.QuarvelError(
                        f"{arguments.file}: event {arguments.event} has no station "
                        f"{arguments.station} (stations: {lsids})") from None
                figure, ax = plt.subplots(figsize=(10, 5), layout="constrained")
                quarvel.plot.station(station, ax=ax)
                ax.set_title(f"{arguments.file}\n{ax.get_title()}",
                             fontsize="medium")
            # The temporary's name says nothing of the format.
            kind = os.path.splitext(arguments.output)[1][1:].lower() or "png"
            known = figure.canvas.get_supported_filetypes()
            if kind not in known:
                plt.close(figure)
                raise quarvel.QuarvelError(
                    f"{arguments.output}: no image format is named {kind!r} "
                    f"(known: {', '.join(sorted(known))})")
            try:
                with _output.replacing(arguments.output, inputs=[arguments.file]) as temporary:
                    figure.savefig(temporary, dpi=arguments.dpi, format=kind)
            except ValueError as error:  # the image library refuses the image, e.g. its size
                raise quarvel.QuarvelError(f"{arguments.output}: {error}") from None
            finally:
                plt.close(figure)
            _say(f"wrote {arguments.output}")
            return 0
    raise quarvel.QuarvelError(f"{arguments.file}: no event with event_id {arguments.event}")


def _export(arguments):
    import quarvel.export

    quarvel.export.export(arguments.files, arguments.output, arguments.step_size,
                          arguments.buffered,
                          None if arguments.compression == "none" else arguments.compression,
                          recover=arguments.recover)
    _say(f"wrote {arguments.output}")
    return 0


def _say(line):
    """Writes a line of results to standard output at once, so that a failed
    write is reported by main() rather than lost at exit."""
    if sys.stdout is None:  # started with standard output closed
        raise OSError(errno.EBADF, os.strerror(errno.EBADF))
    print(line)
    sys.stdout.flush()


def _size(text):
    from quarvel import tables

    try:
        tables.parse_size(text)
    except ValueError:
        raise argparse.ArgumentTypeError(
            f"{text!r} is not a positive size such as '64 MB'") from None
    return text


def _dpi(text):
    try:
        dpi = int(text)
    except ValueError:
        dpi = 0
    if dpi <= 0:
        raise argparse.ArgumentTypeError(f"{text!r} is not a positive number of dots per inch")
    return dpi


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m quarvel",
                                     description="Plots and exports of DAQ event files.")
    parser.add_argument("--log-level", type=int, choices=range(4), default=None,
                        help="let the library's diagnostics through up to this level")
    parser.add_argument("--buffered", action="store_true",
                        help="read through the library's 16 MiB buffer")
    commands = parser.add_subparsers(dest="command", required=True)

    plot = commands.add_parser("plot", help="plot the traces of one station as a PNG")
    plot.add_argument("file")
    plot.add_argument("--event", type=int, required=True, help="event_id of the event")
    plot.add_argument("--station", type=int, help="LSID of the station (default: every station)")
    plot.add_argument("-o", "--output", required=True, type=_output.output_path,
                      help="PNG file to write")
    plot.add_argument("--dpi", type=_dpi, default=120)
    plot.set_defaults(run=_plot)

    export = commands.add_parser("export", help="export events, stations and traces to HDF5")
    export.add_argument("files", nargs="+", metavar="FILE")
    export.add_argument("-o", "--output", required=True, type=_output.output_path,
                        help="HDF5 file to write")
    export.add_argument("--step-size", type=_size, default="64 MB",
                        help="tables read and written at a time (default 64 MB)")
    export.add_argument("--compression", choices=["lzf", "gzip", "none"], default="lzf",
                        help="compression of the datasets (default lzf)")
    export.add_argument("--recover", action="store_true",
                        help="export the events of damaged runs, skipping the damage")
    export.set_defaults(run=_export)

    arguments = parser.parse_args(argv)
    if arguments.log_level is not None:
        quarvel.set_log_level(arguments.log_level)
    prefix = f"python3 -m quarvel {arguments.command}"
    try:
        return arguments.run(arguments)
    except BrokenPipeError:
        # The reader went away: nothing more to say.
        _drop_standard_output()
        return 1
    except quarvel.QuarvelError as error:
        # The first line says what failed and why; the library's own lines
        # after it are for the log level.
        print(f"{prefix}: {str(error).splitlines()[0]}", file=sys.stderr)
        return 1
    except OSError as error:
        if error.filename is None:  # a result line that could not be written
            _drop_standard_output()
        subject = error.filename if error.filename is not None else "standard output"
        print(f"{prefix}: {subject}: {_output.reason(error)}", file=sys.stderr)
        return 1


def _drop_standard_output():
    """What is still buffered for standard output cannot be written either;
    the interpreter would try again at exit and complain."""
    if sys.stdout is not None:
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


class _Stopped(BaseException):
    """A termination or hangup, raised where the program is, so that the
    output's temporary is removed on the way out as for Ctrl-C."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def _stop(number, _frame):
    raise _Stopped(number)


def _end_by(number):
    """Ends the process by the signal itself, as the tool does, so that a
    shell or a caller sees it: the output's temporary is gone by now, and
    a traceback would say nothing."""
    signal.signal(number, signal.SIG_DFL)
    os.kill(os.getpid(), number)


if __name__ == "__main__":
    for stop_signal in (signal.SIGTERM, signal.SIGHUP):
        # A signal ignored by whoever started the command stays ignored.
        if signal.getsignal(stop_signal) == signal.SIG_DFL:
            signal.signal(stop_signal, _stop)
    try:
        status = main()
    except KeyboardInterrupt:
        _end_by(signal.SIGINT)
        status = 128 + signal.SIGINT  # the shell's status, were the signal held
    except _Stopped as stopped:
        _end_by(stopped.number)
        status = 128 + stopped.number
    sys.exit(status)

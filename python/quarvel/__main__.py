"""Command line of the Python package:

    python3 -m quarvel plot FILE --event ID --station LSID -o out.png
    python3 -m quarvel export FILE... -o out.h5
"""

import argparse
import sys

import quarvel


def _plot(arguments):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    import quarvel.plot

    with quarvel.open(arguments.file, arguments.buffered) as run:
        for event in run:
            if event.event_id != arguments.event:
                continue
            try:
                station = event.station(arguments.station)
            except KeyError:
                lsids = ", ".join(str(s.lsid) for s in event.stations) or "none"
                raise SystemExit(f"{arguments.file}: event {arguments.event} has no station "
                                 f"{arguments.station} (stations: {lsids})")
            figure, ax = plt.subplots(figsize=(10, 5), layout="constrained")
            quarvel.plot.station(station, ax=ax)
            ax.set_title(f"{arguments.file}\n{ax.get_title()}",
                         fontsize="medium")
            figure.savefig(arguments.output, dpi=arguments.dpi)
            plt.close(figure)
            print(f"wrote {arguments.output}")
            return 0
    raise SystemExit(f"{arguments.file}: no event with event_id {arguments.event}")


def _export(arguments):
    import quarvel.export

    quarvel.export.export(arguments.files, arguments.output, arguments.chunk_events,
                          arguments.buffered)
    print(f"wrote {arguments.output}")
    return 0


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
    plot.add_argument("--station", type=int, required=True, help="LSID of the station")
    plot.add_argument("-o", "--output", required=True, help="PNG file to write")
    plot.add_argument("--dpi", type=int, default=120)
    plot.set_defaults(run=_plot)

    export = commands.add_parser("export", help="export events, stations and traces to HDF5")
    export.add_argument("files", nargs="+", metavar="FILE")
    export.add_argument("-o", "--output", required=True, help="HDF5 file to write")
    export.add_argument("--chunk-events", type=int, default=1024,
                        help="events read and written at a time (default 1024)")
    export.set_defaults(run=_export)

    arguments = parser.parse_args(argv)
    if arguments.log_level is not None:
        quarvel.set_log_level(arguments.log_level)
    try:
        return arguments.run(arguments)
    except quarvel.QuarvelError as error:
        print(f"python3 -m quarvel {arguments.command}: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())

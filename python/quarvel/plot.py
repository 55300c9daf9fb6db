"""Plots of station traces with matplotlib: one station, or every station of
an event in panels of its own."""

import numpy as np


def _time_text(item):
    """The time of a station or event as the tool shows it: UTC when its
    nanoseconds are valid, else the fields as stored."""
    if item.gps_time_ns is None:
        return f"GPS {item.gps_seconds} s and {item.gps_nanoseconds} ns (out of range)"
    from quarvel import utc

    return f"UTC {utc(item.gps_time_ns)}"


def station(station, ax=None):
    """Draws the traces of `station` (a quarvel.Station) against time in
    microseconds, one line per channel, on `ax` (a new figure's axes when
    None). Returns the axes."""
    traces = station.traces
    channels = station.channels if station.hardware != "dummy" else ()
    frequency = station.sampling_freq
    title = (f"station {station.lsid} ({station.hardware}, hardware version "
             f"{station.hardware_version}) in event_id {station.event_id}, "
             f"{_time_text(station)}")
    if ax is None:
        import matplotlib.pyplot as plt

        _, ax = plt.subplots(figsize=(10, 5), layout="constrained")
    samples = np.arange(traces.shape[1])
    if frequency > 0:
        time = samples / frequency  # the sampling frequency is given in MHz
        ax.set_xlabel("time since trace start [µs]")
    else:
        time = samples
        ax.set_xlabel("sample (sampling frequency unknown)")
    for channel, trace in zip(channels, traces):
        ax.plot(time, trace, linewidth=0.8, label=f"channel {channel}")
    ax.set_ylabel(f"ADC counts ({station.adc_resolution} bit)")
    ax.set_title(title, fontsize="medium")
    if station.trigger_pos and frequency > 0 and station.trigger_pos < traces.shape[1]:
        ax.axvline(station.trigger_pos / frequency, color="grey", linestyle=":",
                   linewidth=0.8, label="trigger position")
    if len(traces):
        ax.legend(loc="upper right", fontsize="small")
    else:
        ax.text(0.5, 0.5, "no ADC data", transform=ax.transAxes, ha="center", va="center")
    ax.grid(True, alpha=0.3)
    return ax


def event(event, figure=None, share_time=True):
    """Draws every station of `event` (a quarvel.Event) in a panel of its
    own, one above the other, each as station() draws it, on `figure` (a new
    one when None). With `share_time` the panels share their time axis.
    Returns the list of axes, one per station."""
    stations = list(event.stations)
    if figure is None:
        import matplotlib.pyplot as plt

        figure = plt.figure(figsize=(10, 2.2 * max(len(stations), 1) + 0.8),
                            layout="constrained")
    if not stations:
        ax = figure.add_subplot(1, 1, 1)
        ax.text(0.5, 0.5, "no station blocks", transform=ax.transAxes, ha="center",
                va="center")
        return [ax]
    axes = figure.subplots(len(stations), 1, sharex=share_time, squeeze=False)[:, 0]
    labels = []
    for ax, block in zip(axes, stations):
        station(block, ax=ax)
        ax.set_title("")
        ax.set_title(f"station {block.lsid} ({block.hardware} v{block.hardware_version}), "
                     f"{_time_text(block)}", fontsize="small", loc="left")
        if block.sampling_freq > 0:
            labels.append(ax.get_xlabel())
        ax.set_xlabel("")
    # A panel without samples draws no time; the others say what the axis is.
    axes[-1].set_xlabel(labels[0] if labels else "sample")
    figure.suptitle(f"event_id {event.event_id}, {len(stations)} stations, {_time_text(event)}",
                    fontsize="medium")
    return list(axes)

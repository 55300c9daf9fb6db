"""Plots of station traces with matplotlib."""

import numpy as np


def station(station, ax=None):
    """Draws the traces of `station` (a quarvel.Station) against time in
    microseconds, one line per channel, on `ax` (a new figure's axes when
    None). Returns the axes."""
    traces = station.traces
    channels = station.channels if station.hardware != "dummy" else ()
    frequency = station.sampling_freq
    title = (f"station {station.lsid} ({station.hardware}, hardware version "
             f"{station.hardware_version}) in event_id {station.event_id}, "
             f"GPS {station.gps_seconds}.{station.gps_nanoseconds:09d} s")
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

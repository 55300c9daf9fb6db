"""Plots of a station: the axes drawn by quarvel.plot and the PNG written by
the command line."""

import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.image  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402

import quarvel  # noqa: E402
import quarvel.plot  # noqa: E402


def test_channels_against_time_in_microseconds(run_path):
    with quarvel.open(run_path) as run:
        dutch = next(iter(run)).station(21)  # channels 2 and 4, 200 MHz
        figure, ax = plt.subplots()
        assert quarvel.plot.station(dutch, ax=ax) is ax
        traces = dutch.traces
    lines = [line for line in ax.get_lines() if line.get_label().startswith("channel")]
    assert [line.get_label() for line in lines] == ["channel 2", "channel 4"]
    for line, trace in zip(lines, traces):
        np.testing.assert_allclose(line.get_xdata(), np.arange(len(trace)) / 200)
        np.testing.assert_array_equal(line.get_ydata(), trace)
    assert "µs" in ax.get_xlabel() and "ADC counts" in ax.get_ylabel()
    assert "station 21" in ax.get_title()
    assert [t.get_text() for t in ax.get_legend().get_texts()][:2] == ["channel 2", "channel 4"]
    plt.close(figure)


def test_a_station_without_data_gets_a_plot_that_says_so(run_path):
    with quarvel.open(run_path) as run:
        ax = quarvel.plot.station(next(iter(run)).station(41))
    assert ax.get_lines() == [] and [t.get_text() for t in ax.texts] == ["no ADC data"]
    plt.close(ax.figure)


def run_command(*arguments):
    return subprocess.run([sys.executable, "-m", "quarvel", *map(str, arguments)],
                          capture_output=True, text=True, timeout=120)


def test_the_plot_command_writes_a_png(run_path, tmp_path):
    output = tmp_path / "station.png"
    done = run_command("plot", run_path, "--event", 2, "--station", 11, "-o", output)
    assert done.returncode == 0, done.stderr
    image = matplotlib.image.imread(output)
    assert image.shape[0] > 200 and image.shape[1] > 400 and image.shape[2] in (3, 4)
    assert image.std() > 0  # something is drawn


@pytest.mark.parametrize("event_id, lsid, message", [
    (9, 11, "no event with event_id 9"),
    (2, 99, "event 2 has no station 99 (stations: 11, 12, 21, 23, 31, 41)"),
])
def test_the_plot_command_names_what_is_missing(run_path, tmp_path, event_id, lsid, message):
    output = tmp_path / "station.png"
    done = run_command("plot", run_path, "--event", event_id, "--station", lsid, "-o", output)
    assert done.returncode != 0 and message in done.stderr
    assert not output.exists()


def test_the_whole_event_a_panel_per_station(run_path):
    with quarvel.open(run_path) as run:
        first = next(iter(run))
        axes = quarvel.plot.event(first)
        expected = [(s.lsid, s.channels if s.hardware != "dummy" else ()) for s in first]
        figure = axes[0].figure
    assert len(axes) == len(expected) == 6
    for ax, (lsid, channels) in zip(axes, expected):
        assert ax.get_title(loc="left").startswith(f"station {lsid} ")
        drawn = [line.get_label() for line in ax.get_lines()
                 if line.get_label().startswith("channel")]
        assert drawn == [f"channel {c}" for c in channels]
    assert figure._suptitle.get_text().startswith("event_id 1, 6 stations, UTC 2021-03-17T")
    assert axes[0].get_shared_x_axes().joined(axes[0], axes[-1])
    plt.close(figure)


def test_plot_is_there_after_import_quarvel():
    done = subprocess.run([sys.executable, "-c", "import quarvel; print(quarvel.plot.event)"],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0 and "function event" in done.stdout, done.stderr


def test_the_command_line_plots_a_whole_event(run_path, tmp_path):
    output = tmp_path / "event.png"
    done = subprocess.run([sys.executable, "-m", "quarvel", "plot", str(run_path), "--event", "2",
                           "-o", str(output)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    image = matplotlib.image.imread(output)
    assert image.shape[0] > image.shape[1]  # six panels one above the other

"""The page of quarvel serve in a real browser: headless Chromium driven by
Selenium opens the printed address, picks a run, an event and a station,
checks that every station's plot has one series per channel with one point
per sample, follows a run while it is appended to, saves screenshots, and
downloads ticked events as a run file.

Usage: serve_page_test.py QUARVEL SCREENSHOT_DIR

Chromium and its driver are found on PATH, or from the settings
QUARVEL_CHROMIUM and QUARVEL_CHROMEDRIVER.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

QUARVEL = None
SCREENSHOTS = None
WAIT_SECONDS = 20


def find_program(setting, names):
    chosen = os.environ.get(setting)
    if chosen:
        return chosen
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise RuntimeError(f"none of {', '.join(names)} on PATH; set {setting}")


def chromium_options(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = find_program("QUARVEL_CHROMIUM", ["chromium", "chromium-browser"])
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1400,1600", f"--user-data-dir={profile}"]:
        options.add_argument(flag)
    # Chromium refuses to start as root with its sandbox; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return options


class Server:
    """quarvel serve on a free port, stopped by SIGINT as Ctrl-C would."""

    def __init__(self, *paths):
        self.process = subprocess.Popen([QUARVEL, "serve", *paths], stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, text=True)
        self.url = None
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            match = re.fullmatch(r"open (http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))\n", line)
            if match:
                self.url, self.port, self.token = match.group(1), match.group(2), match.group(3)
                break
        if self.url is None:
            self.process.kill()
            raise RuntimeError("quarvel serve printed no address")

    def api(self, path):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}",
                                         headers={"Authorization": f"token {self.token}"})
        with urllib.request.urlopen(request, timeout=WAIT_SECONDS) as answer:
            return json.load(answer)

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        rest, _ = self.process.communicate(timeout=WAIT_SECONDS)
        return self.process.returncode, rest


class ServePageTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="quarvel-page-")
        self.runs = os.path.join(self.work, "runs")
        os.mkdir(self.runs)
        self.synth(os.path.join(self.runs, "kv000042.f0001"), 60, 1)
        # A run that is being written: its bytes arrive in two parts, the
        # first ending inside an event.
        whole = os.path.join(self.work, "whole")
        self.synth(whole, 40, 2)
        with open(whole, "rb") as source:
            self.live_bytes = source.read()
        self.live = os.path.join(self.work, "kv000043.f0001")
        self.cut = len(self.live_bytes) // 3
        with open(self.live, "wb") as live:
            live.write(self.live_bytes[:self.cut])
        self.server = Server(self.runs, self.live)
        self.driver = webdriver.Chrome(service=Service(find_program("QUARVEL_CHROMEDRIVER",
                                                                    ["chromedriver"])),
                                       options=chromium_options(os.path.join(self.work, "profile")))
        # The page replaces the rows of its tables when it loads them anew.
        self.wait = WebDriverWait(self.driver, WAIT_SECONDS,
                                  ignored_exceptions=[StaleElementReferenceException])

    def tearDown(self):
        self.driver.quit()
        status, rest = self.server.stop()
        shutil.rmtree(self.work, ignore_errors=True)
        self.assertEqual(status, 0)
        self.assertEqual(rest, "stopped\n")

    def synth(self, path, events, seed):
        subprocess.run([QUARVEL, "synth", "-o", path, "--events", str(events), "--seed", str(seed)],
                       check=True, stdout=subprocess.DEVNULL)

    def screenshot(self, name):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        self.driver.save_screenshot(os.path.join(SCREENSHOTS, name))

    def rows(self):
        return self.driver.find_elements(By.CSS_SELECTOR, "#event-table tbody tr")

    def page_text(self):
        return self.driver.find_element(By.ID, "page-text").text

    def allow_downloads(self):
        """The directory the browser saves downloads in, from now on."""
        downloads = os.path.join(self.work, "downloads")
        os.mkdir(downloads)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": downloads})
        return downloads

    def open_run(self, name, shown):
        """Opens the page, then the run file `name` once it is listed, and
        waits for its table to show `shown`; gives the run's number."""
        driver = self.driver
        driver.get(self.server.url)
        self.wait.until(lambda d: d.find_elements(By.LINK_TEXT, name))
        driver.find_element(By.LINK_TEXT, name).click()
        self.wait.until(lambda d: self.page_text() == shown)
        return driver.execute_script("return location.pathname").split("/")[-1]

    def tick(self, indexes):
        for index in indexes:
            self.driver.find_element(
                By.CSS_SELECTOR, f"#event-table tr[data-event='{index}'] input[type=checkbox]").click()

    def download_selection(self, downloads, path, indexes):
        """Clicks the selection's download and checks that the file saved in
        `downloads` is byte for byte what `quarvel extract --indexes` makes;
        gives the saved file's path."""
        driver = self.driver
        driver.find_element(By.ID, "extract-selected").click()
        run = driver.execute_script("return location.pathname").split("/")[-1]
        saved = os.path.join(downloads, f"run{run}_selection.kv")
        self.wait.until(lambda d: os.path.exists(saved)
                        and not any(n.endswith(".crdownload") for n in os.listdir(downloads)))
        expected = os.path.join(self.work, "expected")
        subprocess.run([QUARVEL, "extract", path, "-o", expected, "--indexes", indexes],
                       check=True, stdout=subprocess.DEVNULL)
        with open(saved, "rb") as got, open(expected, "rb") as want:
            self.assertEqual(got.read(), want.read())
        return saved

    def test_run_event_station_and_a_growing_run(self):
        driver = self.driver
        driver.get(self.server.url)
        self.wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#run-list li")) == 2)

        # A run: its summary, table and plots.
        driver.find_element(By.LINK_TEXT, "kv000042.f0001").click()
        self.wait.until(lambda d: self.page_text() == "events 1–50 of 60")
        self.assertEqual(driver.execute_script("return location.pathname"), "/runs/1")
        self.assertEqual(len(self.rows()), 50)
        self.assertEqual(driver.execute_script(
            "return window.quarvelPlots.run.rate.data[1].reduce((a, b) => a + b, 0)"), 60)
        self.screenshot("serve-run.png")

        # Sorting by time, newest first, and a station filter.
        driver.find_element(By.CSS_SELECTOR, "th[data-sort=gps_time_ns]").click()
        driver.find_element(By.CSS_SELECTOR, "th[data-sort=gps_time_ns]").click()
        self.wait.until(lambda d: self.rows()[0].get_attribute("data-event") == "59")
        station = self.server.api("/api/runs/1")["stations"][0]
        driver.find_element(By.CSS_SELECTOR, f"#filter-station option[value='{station}']").click()
        driver.find_element(By.CSS_SELECTOR, "#filters button[type=submit]").click()
        expected = self.server.api(f"/api/runs/1/events?station={station}")["total"]
        self.wait.until(lambda d: self.page_text() == f"events 1–{min(expected, 50)} of {expected}"
                        " (60 indexed)")
        for row in self.rows():
            self.assertIn(str(station), row.find_elements(By.TAG_NAME, "td")[5].text)

        # An event, then one of its stations.
        driver.find_element(By.CSS_SELECTOR, "#filter-clear").click()
        driver.find_element(By.CSS_SELECTOR, "th[data-sort=event_index]").click()
        self.wait.until(lambda d: self.rows()[0].get_attribute("data-event") == "0")
        driver.find_element(By.CSS_SELECTOR, "#event-table tr[data-event='3'] a").click()
        view = self.server.api("/api/runs/1/events/3")
        traced = [s for s in view["stations"] if s["traces"]]
        self.assertTrue(traced)
        self.wait.until(lambda d: d.execute_script(
            "return Object.keys(window.quarvelPlots.traces).length") == len(traced))
        chosen = traced[-1]["lsid"]
        block = traced[-1]["station_index"]
        driver.find_element(By.CSS_SELECTOR, f"#station-table tr[data-block='{block}'] a").click()
        self.wait.until(lambda d: d.execute_script("return location.pathname")
                        == f"/runs/1/events/3/blocks/{block}")
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, f"#block-{block}.selected"))
        for station in traced:
            series, points = driver.execute_script(
                "const p = window.quarvelPlots.traces[arguments[0]];"
                "return p ? [p.series.length - 1, p.data.slice(1).map((d) => d.length)] : null;",
                station["station_index"])
            self.assertEqual(series, len(station["channels"]), station["lsid"])
            self.assertEqual(points, [station["tracelength"]] * len(station["channels"]))
        self.screenshot("serve-event-station.png")
        driver.execute_script("window.scrollTo(0, 0)")
        self.screenshot("serve-event.png")

        # The next event by key, with the chosen block's station chosen.
        driver.find_element(By.TAG_NAME, "body").send_keys("n")
        self.wait.until(lambda d: d.execute_script("return location.pathname")
                        == f"/runs/1/events/4/stations/{chosen}")
        self.wait.until(lambda d: d.find_element(By.ID, "event-title").text.startswith(
            "Event 4: event_id"))
        # Nanoseconds since the GPS epoch pass 2^53: the page shows every digit.
        exact = self.server.api("/api/runs/1/events/4?traces=0")["event"]["gps_time_ns"]
        self.assertGreater(exact, 2**53)
        self.assertEqual(driver.find_element(
            By.XPATH, "//dl[@id='event-summary']/dt[text()='gps_time_ns']/following-sibling::dd[1]").text,
            str(exact))

        # The run being written: the cut event is shown as such, then the
        # rest arrives and the table and rate plot grow.
        driver.find_element(By.LINK_TEXT, "kv000043.f0001").click()
        self.wait.until(lambda d: d.find_elements(By.ID, "run-tail"))
        self.assertTrue(driver.find_element(By.ID, "run-tail").text.startswith("being written: "))
        self.assertEqual(driver.find_element(By.XPATH, "//dt[text()='damage']/following-sibling::dd[1]").text,
                         "none found")
        before = self.server.api("/api/runs/2")["events"]
        self.assertLess(before, 40)
        self.wait.until(lambda d: self.page_text().endswith(f"of {before}"))
        self.screenshot("serve-live-before.png")
        with open(self.live, "ab") as live:
            live.write(self.live_bytes[self.cut:])
        self.wait.until(lambda d: self.page_text() == "events 1–40 of 40")
        self.wait.until(lambda d: d.execute_script(
            "return window.quarvelPlots.run.rate.data[1].reduce((a, b) => a + b, 0)") == 40)
        self.assertFalse(driver.find_elements(By.ID, "run-tail"))
        self.screenshot("serve-live-after.png")

    def test_two_blocks_of_one_station(self):
        # A station that sent two blocks in event 101; the blocks alone in
        # files of their own give what each block's downloads must be.
        made = os.path.join(self.work, "twin")
        os.mkdir(made)
        subprocess.run([os.environ["QUARVEL_MAKE_TWIN_BLOCKS"], made], check=True)
        os.rename(os.path.join(made, "twin"), os.path.join(self.runs, "kv000047.f0001"))
        runs = self.wait.until(lambda d: {r["name"]: r["id"] for r in self.server.api("/api/runs")["runs"]
                                         if r["name"] == "kv000047.f0001"})
        run = runs["kv000047.f0001"]
        downloads = self.allow_downloads()
        driver = self.driver
        driver.get(self.server.url)
        driver.get(f"http://127.0.0.1:{self.server.port}/runs/{run}/events/0")
        view = self.server.api(f"/api/runs/{run}/events/0")
        self.assertEqual([s["lsid"] for s in view["stations"]], [3, 7, 3])
        self.wait.until(lambda d: d.execute_script(
            "return Object.keys(window.quarvelPlots.traces).length") == 3)
        for station in view["stations"]:
            block = station["station_index"]
            # Both blocks of station 3 are plotted, each with its own traces.
            plotted = driver.execute_script(
                "return window.quarvelPlots.traces[arguments[0]].data.slice(1)", block)
            self.assertEqual(plotted, station["traces"], block)
        for block in (0, 2):
            row = driver.find_element(By.CSS_SELECTOR, f"#station-table tr[data-block='{block}']")
            self.assertEqual(row.find_element(By.TAG_NAME, "a").get_attribute("pathname"),
                             f"/runs/{run}/events/0/blocks/{block}")
            link = row.find_element(By.LINK_TEXT, ".npy")
            self.assertEqual(link.get_attribute("pathname"),
                             f"/api/runs/{run}/events/0/blocks/{block}/trace.npy")
            link.click()
            saved = os.path.join(downloads, f"run{run}_event0_station3_block{block}.npy")
            self.wait.until(lambda d: os.path.exists(saved)
                            and not any(n.endswith(".crdownload") for n in os.listdir(downloads)))
            alone = subprocess.run([QUARVEL, "trace", os.path.join(made, f"block{block}"),
                                    "--event", "101", "--station", "3", "--format", "npy", "-o", "-"],
                                   check=True, stdout=subprocess.PIPE).stdout
            with open(saved, "rb") as got:
                self.assertEqual(got.read(), alone, block)
        # The second block's address chooses it, and only it.
        driver.find_element(By.CSS_SELECTOR, "#station-table tr[data-block='2'] a").click()
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#block-2.selected"))
        self.assertEqual([b.get_attribute("data-block") for b in
                          driver.find_elements(By.CSS_SELECTOR, "#traces .trace.selected")], ["2"])

    def test_ticked_events_download_as_a_run_file(self):
        # A run that holds its first event twice, as after a DAQ restart; it
        # appears in the served directory whole.
        made = os.path.join(self.work, "twice")
        self.synth(made, 4, 3)
        with open(made, "rb") as run:
            data = run.read()
        first = data[40:40 + int.from_bytes(data[40:44], "little")]
        with open(made, "ab") as run:
            run.write(first)
        path = os.path.join(self.runs, "kv000044.f0001")
        os.rename(made, path)
        downloads = self.allow_downloads()
        run = self.open_run("kv000044.f0001", "events 1–5 of 5")
        rows = self.server.api(f"/api/runs/{run}/events")["rows"]
        self.assertEqual(rows[4]["event_id"], rows[0]["event_id"])

        # The later of the two, and the event before it.
        self.tick((3, 4))
        saved = self.download_selection(downloads, path, "3,4")
        read = subprocess.run([QUARVEL, "events", saved, "--format", "json"], check=True,
                              stdout=subprocess.PIPE, text=True)
        events = [json.loads(line) for line in read.stdout.splitlines()]
        self.assertEqual([(e["event_id"], e["gps_time_ns"]) for e in events],
                         [(r["event_id"], r["gps_time_ns"]) for r in rows[3:5]])

    def test_a_failed_download_keeps_the_page(self):
        # The run file goes after the page has shown it: the download fails
        # with the server's line, and the page stays with its selection.
        made = os.path.join(self.work, "going")
        self.synth(made, 5, 6)
        path = os.path.join(self.runs, "kv000048.f0001")
        os.rename(made, path)
        downloads = self.allow_downloads()
        run = self.open_run("kv000048.f0001", "events 1–5 of 5")
        self.tick((1, 3))
        os.remove(path)
        driver = self.driver
        driver.find_element(By.ID, "extract-selected").click()
        self.wait.until(lambda d: d.find_element(By.ID, "table-error").text
                        == f"the run file {run} has gone: No such file or directory")
        self.assertEqual(driver.execute_script("return location.pathname"), f"/runs/{run}")
        self.assertEqual([box.get_attribute("aria-label") for box in driver.find_elements(
            By.CSS_SELECTOR, "#event-table tbody input:checked")], ["select event 1", "select event 3"])
        self.assertTrue(driver.find_element(By.ID, "extract-selected").is_enabled())
        self.assertEqual(os.listdir(downloads), [])

    def test_two_servers_in_one_browser(self):
        # A second server opened in the same browser, as cookies are kept per
        # host and not per port: the page of the first still has its token.
        other = Server(self.live)
        try:
            driver = self.driver
            driver.get(self.server.url)
            self.wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#run-list li")) == 2)
            driver.get(other.url)
            self.wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#run-list li")) == 1)
            driver.get(f"http://127.0.0.1:{self.server.port}/runs/1")
            self.wait.until(lambda d: self.page_text() == "events 1–50 of 60")
            self.assertEqual(len(driver.find_elements(By.CSS_SELECTOR, "#run-list li")), 2)
            self.assertEqual(driver.find_element(By.ID, "status").text, "")
        finally:
            status, rest = other.stop()
        self.assertEqual((status, rest), (0, "stopped\n"))

    def test_the_address_of_an_event_not_indexed_yet(self):
        # The last event of the run being written, opened by its address
        # before it is there: the page says so, then shows it once it comes.
        runs = {run["name"]: run["id"] for run in self.server.api("/api/runs")["runs"]}
        live = runs["kv000043.f0001"]
        driver = self.driver
        driver.get(self.server.url)
        driver.get(f"http://127.0.0.1:{self.server.port}/runs/{live}/events/39")
        before = self.server.api(f"/api/runs/{live}")["events"]
        self.wait.until(lambda d: d.find_element(By.ID, "event-error").text
                        == f"run {live} has no event 39 (events indexed: {before})")
        with open(self.live, "ab") as run:
            run.write(self.live_bytes[self.cut:])
        self.wait.until(lambda d: d.find_element(By.ID, "event-title").text.startswith(
            "Event 39: event_id"))
        self.assertFalse(driver.find_element(By.ID, "event-error").is_displayed())
        self.assertTrue(driver.execute_script("return Object.keys(window.quarvelPlots.traces).length"))

    def test_a_run_without_events(self):
        # A run file of its header alone, as a DAQ run begins: no event, no time.
        made = os.path.join(self.work, "begun")
        self.synth(made, 1, 5)
        with open(made, "r+b") as run:
            run.truncate(40)
        os.rename(made, os.path.join(self.runs, "kv000046.f0001"))
        driver = self.driver
        driver.get(self.server.url)
        self.wait.until(lambda d: d.find_elements(By.LINK_TEXT, "kv000046.f0001"))
        driver.find_element(By.LINK_TEXT, "kv000046.f0001").click()
        self.wait.until(lambda d: self.page_text() == "no events")
        self.wait.until(lambda d: d.execute_script("return !!window.quarvelPlots.run.stations"))
        self.assertFalse(driver.find_element(By.ID, "run-error").is_displayed())
        for plot in ("rate", "triggers"):
            self.assertEqual(driver.execute_script(
                f"return window.quarvelPlots.run.{plot}.axes[0].label"), "no event has a GPS time")
        self.assertEqual(driver.find_element(
            By.XPATH, "//dt[text()='time span (GPS s)']/following-sibling::dd[1]").text, "–")

    def test_ticked_pages_download_as_one_run_file(self):
        # A run of 2000 events, ticked page by page with the box in the
        # table's head, and downloaded whole.
        made = os.path.join(self.work, "many")
        self.synth(made, 2000, 4)
        path = os.path.join(self.runs, "kv000045.f0001")
        os.rename(made, path)
        driver = self.driver
        driver.get(self.server.url)
        self.wait.until(lambda d: d.find_elements(By.LINK_TEXT, "kv000045.f0001"))
        driver.find_element(By.LINK_TEXT, "kv000045.f0001").click()
        head = driver.find_element(By.ID, "select-page")
        ticked = "return document.querySelectorAll('#event-table tbody input:checked').length"
        pages = 2000 // 50
        for page in range(pages):
            self.wait.until(lambda d: self.page_text() == f"events {page * 50 + 1}–{page * 50 + 50} of 2000")
            # A page not ticked yet shows the head's box unticked: one click ticks it.
            self.assertFalse(head.is_selected(), page)
            head.click()
            self.assertEqual(driver.execute_script(ticked), 50, page)
            if page + 1 < pages:
                driver.find_element(By.ID, "page-next").click()
        # More events than one request line holds one by one.
        downloads = self.allow_downloads()
        self.download_selection(downloads, path, "0-1999")
        # Back on a page ticked before, the head's box shows it.
        driver.find_element(By.ID, "page-first").click()
        self.wait.until(lambda d: self.page_text() == "events 1–50 of 2000")
        self.assertTrue(head.is_selected())
        self.assertTrue(driver.find_element(By.ID, "extract-selected").is_enabled())

        # Another run starts with no selection, and nothing to download.
        driver.find_element(By.LINK_TEXT, "kv000042.f0001").click()
        self.wait.until(lambda d: self.page_text() == "events 1–50 of 60")
        self.assertFalse(head.is_selected())
        self.assertFalse(driver.find_element(By.ID, "extract-selected").is_enabled())


def main():
    global QUARVEL, SCREENSHOTS
    if len(sys.argv) != 3:
        sys.exit("usage: serve_page_test.py QUARVEL SCREENSHOT_DIR")
    QUARVEL, SCREENSHOTS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()

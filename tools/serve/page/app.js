// The page of quarvel serve: runs, the event table, the event view with its
// traces, and run-level plots, all from the server's JSON interface. Every
// view has its own address: /runs/R, /runs/R/events/N, /runs/R/events/N/stations/S
// (the first block of station S) and /runs/R/events/N/blocks/B (the block at
// position B, as a station may send two blocks in one event).
"use strict";

const CHANNEL_COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd"];
const KIND_COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f"];
const PAGE_ROWS = 50;
const POLL_MS = 500;

const state = {
  runs: [],
  run: null,        // summary of the run shown
  route: null,
  table: { offset: 0, sort: "event_index", order: "asc", filters: {} },
  selected: new Set(),
  tableTotal: 0,
  shownEvents: -1,
  eventToCome: null,  // the route of an event asked for before it was indexed
  eventStations: [],  // the station identifiers of the event shown, by block position
  pollTimer: null,
  loadingTable: false,
};
// The plots on the page, for people and for tests: rate, triggers, stations,
// and one trace plot per station block, by its position in the event.
window.quarvelPlots = { run: {}, traces: {} };

function $(id) { return document.getElementById(id); }

function element(tag, text, attributes) {
  const node = document.createElement(tag);
  if (text !== undefined && text !== null) node.textContent = String(text);
  for (const [key, value] of Object.entries(attributes || {})) node.setAttribute(key, value);
  return node;
}

// The failure of an answer: the server's one line, or else its status.
async function answerError(response) {
  let body = null;
  try { body = await response.json(); } catch (e) { body = null; }
  return new Error(body && body.error ? body.error : `${response.status} ${response.statusText}`);
}

async function api(path) {
  const response = await fetch(path, { credentials: "same-origin", cache: "no-store" });
  if (!response.ok) throw await answerError(response);
  try { return await response.json(); } catch (e) { return null; }
}

function showError(id, error) {
  const node = $(id);
  if (error) {
    node.textContent = error.message || String(error);
    node.hidden = false;
  } else {
    node.textContent = "";
    node.hidden = true;
  }
}

function gpsText(seconds, nanoseconds) {
  return `${seconds}.${String(nanoseconds).padStart(9, "0")}`;
}

// A JSON number past 2^53 loses digits in JavaScript, so a time in nanoseconds
// is shown from its exact parts, seconds and nanoseconds.
function exactGpsNs(record) {
  if (record.gps_time_ns === null || record.gps_time_ns === undefined) return "null";
  return (BigInt(record.gps_seconds) * 1000000000n + BigInt(record.gps_nanoseconds)).toString();
}

function summaryText(record, key, value) {
  if (key === "gps_time_ns") return exactGpsNs(record);
  return Array.isArray(value) ? value.join(", ") : String(value);
}

function timeOf(record) {
  return record ? gpsText(record.gps_seconds, record.gps_nanoseconds) : "–";
}

// ---- routes ----------------------------------------------------------------

function parseRoute(path) {
  const match = /^\/runs\/(\d+)(?:\/events\/(\d+)(?:\/(stations|blocks)\/(\d+))?)?\/?$/.exec(path);
  if (!match) return { view: "home" };
  return {
    view: match[2] === undefined ? "run" : "event",
    run: match[1],
    event: match[2] === undefined ? null : Number(match[2]),
    station: match[3] === "stations" ? Number(match[4]) : null,
    block: match[3] === "blocks" ? Number(match[4]) : null,
  };
}

function routePath(route) {
  if (route.view === "home") return "/";
  let path = `/runs/${route.run}`;
  if (route.event !== null && route.event !== undefined) path += `/events/${route.event}`;
  if (route.station !== null && route.station !== undefined) path += `/stations/${route.station}`;
  else if (route.block !== null && route.block !== undefined) path += `/blocks/${route.block}`;
  return path;
}

function go(route, replace) {
  const path = routePath(route);
  if (replace) history.replaceState(null, "", path); else history.pushState(null, "", path);
  render();
}

document.addEventListener("click", (event) => {
  const link = event.target.closest("a[data-route]");
  if (!link || event.ctrlKey || event.metaKey || event.shiftKey || !link.getAttribute("href")) return;
  event.preventDefault();
  history.pushState(null, "", link.getAttribute("href"));
  render();
});
window.addEventListener("popstate", render);

function render() {
  const route = parseRoute(location.pathname);
  const runChanged = !state.route || state.route.run !== route.run;
  state.route = route;
  $("welcome").hidden = route.view !== "home";
  $("run-view").hidden = route.view !== "run";
  $("event-view").hidden = route.view !== "event";
  markCurrentRun();
  if (runChanged) {
    state.table = { offset: 0, sort: "event_index", order: "asc", filters: {} };
    state.selected.clear();
    state.shownEvents = -1;
    state.run = null;
  }
  if (route.view === "run") showRun(route.run, runChanged);
  if (route.view === "event") showEvent(route);
  crumbs();
}

function crumbs() {
  const node = $("crumbs");
  node.textContent = "";
  const route = state.route;
  if (route.view === "home") return;
  const run = state.runs.find((r) => r.id === route.run);
  node.append(" / ", element("a", run ? run.name : `run ${route.run}`,
    { href: routePath({ view: "run", run: route.run }), "data-route": "" }));
  if (route.view === "event") node.append(" / ", element("span", `event ${route.event}`));
  if (route.station !== null && route.station !== undefined) node.append(" / ", element("span", `station ${route.station}`));
  if (route.block !== null && route.block !== undefined) node.append(" / ", element("span", `block ${route.block}`));
}

// ---- runs ------------------------------------------------------------------

async function loadRuns() {
  try {
    const body = await api("/api/runs");
    state.runs = body.runs;
    // Items are kept from one look to the next, so that a link being
    // clicked is never replaced under the pointer.
    const list = $("run-list");
    for (const run of state.runs) {
      let item = list.querySelector(`li[data-run="${run.id}"]`);
      if (!item) {
        item = element("li", null, { "data-run": run.id });
        item.append(element("a", run.name, { href: routePath({ view: "run", run: run.id }), "data-route": "" }),
          element("span", null, { class: "meta" }));
        list.append(item);
      }
      const meta = item.querySelector(".meta");
      const parts = [document.createTextNode(`${run.events} events`)];
      if (run.indexing) parts.push(document.createTextNode(` · indexing ${Math.floor(run.progress * 100)} %`));
      if (run.tail && run.tail.state === "being written") parts.push(" ", element("span", "being written", { class: "badge live" }));
      if (run.damage.length) parts.push(" ", element("span", "damage", { class: "badge bad" }));
      if (run.error) parts.push(" ", element("span", "error", { class: "badge bad" }));
      meta.replaceChildren(...parts);
    }
    markCurrentRun();
    $("status").textContent = "";
  } catch (error) {
    $("status").textContent = `cannot list the runs: ${error.message}`;
  }
}

function markCurrentRun() {
  for (const item of document.querySelectorAll("#run-list li")) {
    item.classList.toggle("current", state.route && item.dataset.run === state.route.run);
  }
}

function summaryList(node, pairs) {
  node.textContent = "";
  for (const [name, value] of pairs) {
    node.append(element("dt", name));
    const dd = element("dd");
    if (value instanceof Node) dd.append(value); else dd.textContent = value;
    node.append(dd);
  }
}

function describeRun(run) {
  $("run-title").textContent = run.name;
  const progress = $("run-progress");
  progress.hidden = !run.indexing;
  $("run-progress-bar").value = run.progress;
  $("run-progress-text").textContent = `indexing: ${Math.floor(run.progress * 100)} % of ${run.size_bytes} bytes`;
  showError("run-error", run.error ? new Error(`this run file cannot be read: ${run.error}`) : null);
  const hardware = Object.entries(run.hardware_events).map(([k, v]) => `${k} ${v}`).join(", ") || "–";
  const triggers = Object.entries(run.trigger_events).filter(([, v]) => v > 0).map(([k, v]) => `${k} ${v}`).join(", ") || "–";
  let damage = "none found";
  if (run.damage.length) damage = run.damage.map((d) => `bytes ${d.begin} to ${d.end} skipped: ${d.reason}`).join("; ");
  let tail = "–";
  if (run.tail) {
    tail = element("span", `${run.tail.state}: ${run.tail.bytes} bytes from byte ${run.tail.offset}`,
      { class: run.tail.state === "being written" ? "badge live" : "badge", id: "run-tail" });
  }
  const pairs = [
    ["file", run.path],
    ["events", String(run.events)],
    ["time span (GPS s)", run.first_time ? `${timeOf(run.first_time)} – ${timeOf(run.last_time)}` : "–"],
    ["hardware (events)", hardware],
    ["trigger kinds (events)", triggers],
    ["stations", run.stations.join(", ") || "–"],
    ["damage", damage],
    ["last event", tail],
  ];
  if (run.header) pairs.splice(1, 0, ["run_id / file_id", `${run.header.run_id} / ${run.header.file_id}`]);
  summaryList($("run-summary"), pairs);
  fillChoices("filter-station", run.stations.map(String));
  fillChoices("filter-hardware", Object.keys(run.hardware_events));
  fillChoices("filter-trigger", Object.keys(run.trigger_events));
}

function fillChoices(id, values) {
  const select = $(id);
  const current = select.value;
  const existing = Array.from(select.options).slice(1).map((o) => o.value);
  if (existing.join() === values.join()) return;
  select.length = 1;
  for (const value of values) select.append(element("option", value, { value }));
  select.value = values.includes(current) ? current : "";
}

async function showRun(runId, fresh) {
  try {
    const run = await api(`/api/runs/${runId}`);
    if (!state.route || state.route.run !== runId) return;
    state.run = run;
    describeRun(run);
    if (fresh || run.events !== state.shownEvents) {
      state.shownEvents = run.events;
      await Promise.all([loadTable(), loadPlots()]);
    }
  } catch (error) {
    showError("run-error", error);
  }
  schedulePoll();
}

// The shown run is looked at again while it is indexed or may grow.
function schedulePoll() {
  clearTimeout(state.pollTimer);
  state.pollTimer = setTimeout(poll, POLL_MS);
}

async function poll() {
  const route = state.route;
  if (!route || route.view === "home") { schedulePoll(); return; }
  try {
    await loadRuns();
    const run = await api(`/api/runs/${route.run}`);
    if (state.route !== route) return;
    state.run = run;
    if (route.view === "run") {
      describeRun(run);
      if (run.events !== state.shownEvents) {
        state.shownEvents = run.events;
        await Promise.all([loadTable(), loadPlots()]);
      }
    } else if (route.view === "event") {
      updateEventNav(route, run.events);
      // An event asked for before the index held it is shown once it does.
      if (state.eventToCome === route && route.event < run.events) await showEvent(route);
    }
  } catch (error) {
    if (route.view === "run") showError("run-error", error);
  }
  schedulePoll();
}

// ---- event table -----------------------------------------------------------

function tableQuery() {
  const table = state.table;
  const params = new URLSearchParams({ offset: table.offset, limit: PAGE_ROWS, sort: table.sort, order: table.order });
  for (const [name, value] of Object.entries(table.filters)) if (value !== "") params.set(name, value);
  return params;
}

// Answers can come back in another order than asked: only the latest counts.
let tableRequests = 0;

async function loadTable() {
  const runId = state.route.run;
  const request = ++tableRequests;
  try {
    const page = await api(`/api/runs/${runId}/events?${tableQuery()}`);
    if (state.route.run !== runId || request !== tableRequests) return;
    showError("table-error", null);
    state.tableTotal = page.total;
    const body = document.querySelector("#event-table tbody");
    body.textContent = "";
    for (const row of page.rows) {
      const tr = element("tr", null, { "data-event": row.event_index });
      const box = element("input", null, { type: "checkbox", "aria-label": `select event ${row.event_index}` });
      box.checked = state.selected.has(row.event_index);
      box.addEventListener("change", () => {
        if (box.checked) state.selected.add(row.event_index); else state.selected.delete(row.event_index);
        showSelection();
      });
      const first = element("td");
      first.append(box);
      tr.append(first);
      const link = element("a", row.event_index, { href: routePath({ view: "event", run: runId, event: row.event_index }), "data-route": "" });
      const index = element("td");
      index.append(link);
      tr.append(index);
      tr.append(element("td", row.event_id), element("td", row.running_event_id),
        element("td", row.gps_time_ns === null ? "–" : gpsText(row.gps_seconds, row.gps_nanoseconds)),
        element("td", `${row.ls_count} (${row.stations.join(", ")})`),
        element("td", row.hardware.join(", ")), element("td", row.triggers.join(", ")));
      body.append(tr);
    }
    showSelection();
    const last = Math.min(page.total, page.offset + page.rows.length);
    $("page-text").textContent = page.total === 0 ? "no events" :
      `events ${page.offset + 1}–${last} of ${page.total}` + (page.indexed !== page.total ? ` (${page.indexed} indexed)` : "");
    $("page-previous").disabled = $("page-first").disabled = page.offset === 0;
    $("page-next").disabled = $("page-last").disabled = last >= page.total;
    for (const th of document.querySelectorAll("#event-table th[data-sort]")) {
      th.classList.toggle("sorted-asc", th.dataset.sort === state.table.sort && state.table.order === "asc");
      th.classList.toggle("sorted-desc", th.dataset.sort === state.table.sort && state.table.order === "desc");
    }
  } catch (error) {
    if (request === tableRequests) showError("table-error", error);
  }
}

// Positions in order, neighbours as ranges, such as 0-49,60: so the request
// line holds thousands of events ticked page by page.
function positionList(positions) {
  const sorted = Array.from(positions).sort((a, b) => a - b);
  const items = [];
  for (let first = 0; first < sorted.length;) {
    let last = first;
    while (last + 1 < sorted.length && sorted[last + 1] === sorted[last] + 1) ++last;
    items.push(last > first ? `${sorted[first]}-${sorted[last]}` : String(sorted[first]));
    first = last + 1;
  }
  return items.join(",");
}

// The box in the table's head is ticked when every row shown is, and the
// download needs a selection, of this run: both follow it as rows change.
function showSelection() {
  const boxes = Array.from(document.querySelectorAll("#event-table tbody input[type=checkbox]"));
  $("select-page").checked = boxes.length > 0 && boxes.every((box) => box.checked);
  $("extract-selected").disabled = state.selected.size === 0;
}

// The selection is fetched before it is saved, so that a failure (a file
// that has gone, say) shows the server's line here, and the page stays with
// its selection, rather than the browser going to the error's JSON.
async function downloadSelection() {
  const button = $("extract-selected");
  const runId = state.route.run;
  button.disabled = true;
  try {
    const response = await fetch(`/api/runs/${runId}/extract?events=${positionList(state.selected)}`,
      { credentials: "same-origin", cache: "no-store" });
    if (!response.ok) throw await answerError(response);
    const named = /filename="([^"]+)"/.exec(response.headers.get("Content-Disposition") || "");
    const url = URL.createObjectURL(await response.blob());
    const link = element("a", null, { href: url, download: named ? named[1] : `run${runId}_selection.kv` });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    showError("table-error", null);
  } catch (error) {
    if (state.route.run === runId) showError("table-error", error);
  }
  showSelection();
}

function setupTable() {
  for (const th of document.querySelectorAll("#event-table th[data-sort]")) {
    th.addEventListener("click", () => {
      const table = state.table;
      if (table.sort === th.dataset.sort) table.order = table.order === "asc" ? "desc" : "asc";
      else { table.sort = th.dataset.sort; table.order = "asc"; }
      table.offset = 0;
      loadTable();
    });
  }
  const move = (offset) => { state.table.offset = Math.max(0, offset); loadTable(); };
  $("page-first").addEventListener("click", () => move(0));
  $("page-previous").addEventListener("click", () => move(state.table.offset - PAGE_ROWS));
  $("page-next").addEventListener("click", () => move(state.table.offset + PAGE_ROWS));
  $("page-last").addEventListener("click", () => move(Math.floor(Math.max(0, state.tableTotal - 1) / PAGE_ROWS) * PAGE_ROWS));
  $("filters").addEventListener("submit", (event) => {
    event.preventDefault();
    const form = new FormData($("filters"));
    state.table.filters = {};
    for (const [name, value] of form.entries()) state.table.filters[name] = String(value).trim();
    state.table.offset = 0;
    loadTable();
  });
  $("filter-clear").addEventListener("click", () => {
    $("filters").reset();
    state.table.filters = {};
    state.table.offset = 0;
    loadTable();
  });
  $("select-page").addEventListener("change", () => {
    const ticked = $("select-page").checked;
    for (const box of document.querySelectorAll("#event-table tbody input[type=checkbox]")) {
      box.checked = ticked;
      box.dispatchEvent(new Event("change"));
    }
  });
  $("extract-selected").addEventListener("click", downloadSelection);
}

// ---- run-level plots -------------------------------------------------------

function plotWidth(node) {
  return Math.max(320, Math.min(560, (node.parentElement.clientWidth || 560) - 10));
}

// Counts are drawn from zero.
const COUNT_SCALE = { range: (u, min, max) => [0, Math.max(1, max * 1.1)] };

function replacePlot(key, node, options, data) {
  const plots = window.quarvelPlots.run;
  if (plots[key]) plots[key].destroy();
  node.textContent = "";
  plots[key] = new uPlot(options, data, node);
}

async function loadPlots() {
  const runId = state.route.run;
  try {
    const plots = await api(`/api/runs/${runId}/plots?bins=100`);
    if (state.route.run !== runId) return;
    // Without an event time the bins are only numbered.
    const timed = plots.first_time !== null;
    const start = timed ? plots.bin_start_gps_seconds[0] : 0;
    const x = plots.bin_start_gps_seconds.map((t, i) => (timed ? t - start : i));
    const timeAxis = { label: timed ? `seconds since GPS ${start.toFixed(0)}` : "no event has a GPS time" };
    replacePlot("rate", $("plot-rate"), {
      width: plotWidth($("plot-rate")), height: 180,
      scales: { x: { time: false }, y: COUNT_SCALE },
      axes: [timeAxis, { label: "events" }],
      series: [{ label: "s" }, { label: "events", stroke: "#2557a7", fill: "rgba(37,87,167,0.15)" }],
    }, [x, plots.events]);
    const kinds = Object.keys(plots.trigger_events);
    replacePlot("triggers", $("plot-triggers"), {
      width: plotWidth($("plot-triggers")), height: 180,
      scales: { x: { time: false }, y: COUNT_SCALE },
      axes: [timeAxis, { label: "events" }],
      series: [{ label: "s" }, ...kinds.map((k, i) => ({ label: k, stroke: KIND_COLOURS[i % KIND_COLOURS.length] }))],
    }, [x, ...kinds.map((k) => plots.trigger_events[k])]);
    const stations = plots.station_events;
    const positions = stations.map((s, i) => i);
    replacePlot("stations", $("plot-stations"), {
      width: plotWidth($("plot-stations")), height: 180,
      scales: { x: { time: false, range: [-0.5, Math.max(0.5, stations.length - 0.5)] }, y: COUNT_SCALE },
      axes: [{ label: "station (lsid)", splits: () => positions, values: (u, ticks) => ticks.map((t) => stations[t] ? stations[t].lsid : "") },
        { label: "events" }],
      series: [{ label: "index" }, { label: "events", stroke: "#2ca02c", fill: "rgba(44,160,44,0.4)",
        paths: uPlot.paths.bars({ size: [0.6, 60] }), points: { show: false } }],
    }, [positions, stations.map((s) => s.events)]);
  } catch (error) {
    showError("run-error", error);
  }
}

// ---- event view ------------------------------------------------------------

function updateEventNav(route, events) {
  const previous = $("event-previous");
  const next = $("event-next");
  previous.toggleAttribute("hidden", route.event <= 0);
  previous.setAttribute("href", routePath({ view: "event", run: route.run, event: route.event - 1 }));
  next.toggleAttribute("hidden", route.event + 1 >= events);
  next.setAttribute("href", routePath({ view: "event", run: route.run, event: route.event + 1 }));
  $("event-back").setAttribute("href", routePath({ view: "run", run: route.run }));
}

function median(values) {
  const sorted = Float64Array.from(values).sort();
  return sorted.length ? sorted[sorted.length >> 1] : 0;
}

// Thresholds are heights above the trace's baseline, drawn as dashed lines
// at the baseline plus and minus the threshold, in the channel's colour.
function thresholdHook(lines) {
  return (u) => {
    const ctx = u.ctx;
    ctx.save();
    ctx.setLineDash([6, 4]);
    ctx.lineWidth = 1;
    for (const line of lines) {
      const y = u.valToPos(line.value, "y", true);
      if (y < u.bbox.top || y > u.bbox.top + u.bbox.height) continue;
      ctx.strokeStyle = line.colour;
      ctx.beginPath();
      ctx.moveTo(u.bbox.left, y);
      ctx.lineTo(u.bbox.left + u.bbox.width, y);
      ctx.stroke();
    }
    ctx.restore();
  };
}

// Wheel zooms the time axis around the cursor; with shift it pans.
function wheelZoom(u) {
  u.over.addEventListener("wheel", (event) => {
    event.preventDefault();
    const { min, max } = u.scales.x;
    const span = max - min;
    if (event.shiftKey) {
      const shift = span * 0.1 * Math.sign(event.deltaY || event.deltaX);
      u.setScale("x", { min: min + shift, max: max + shift });
      return;
    }
    const at = u.posToVal(event.offsetX, "x");
    const factor = event.deltaY < 0 ? 0.8 : 1.25;
    u.setScale("x", { min: at - (at - min) * factor, max: at + (max - at) * factor });
  }, { passive: false });
}

function tracePlot(station, node) {
  const step = station.sampling_freq > 0 ? 1 / station.sampling_freq : 1;
  const length = station.traces.length ? station.traces[0].length : 0;
  const time = Array.from({ length }, (_, i) => i * step);
  const lines = [];
  const series = [{ label: station.sampling_freq > 0 ? "µs" : "sample" }];
  station.traces.forEach((trace, i) => {
    const channel = station.channels[i];
    const colour = CHANNEL_COLOURS[(channel - 1) % CHANNEL_COLOURS.length];
    series.push({ label: `channel ${channel}`, stroke: colour, width: 1, points: { show: false } });
    const baseline = median(trace);
    const threshold = station[`signal_threshold_${channel}`];
    if (threshold !== null && threshold !== undefined) {
      lines.push({ value: baseline + threshold, colour }, { value: baseline - threshold, colour });
    }
  });
  const options = {
    width: Math.max(400, (node.clientWidth || 900) - 10), height: 240,
    scales: { x: { time: false } },
    axes: [{ label: station.sampling_freq > 0 ? "time (µs)" : "sample" }, { label: "ADC counts" }],
    cursor: { drag: { x: true, y: false } },
    series,
    hooks: { draw: [thresholdHook(lines)], ready: [wheelZoom] },
  };
  return new uPlot(options, [time, ...station.traces], node);
}

// The trigger kinds whose flag column is true, by their kind's name.
function triggerFlags(record) {
  const kinds = [];
  for (const [name, value] of Object.entries(record)) {
    const match = /^is_(.*?)(_triggered|_trigger)$/.exec(name);
    if (match && value === true) kinds.push(match[1]);
  }
  return kinds.join(", ");
}

function stationDownloads(runId, eventIndex, station) {
  const cell = element("td");
  if (!station.traces || station.traces.length === 0) return cell;
  for (const format of ["npy", "csv"]) {
    cell.append(element("a", `.${format}`, { href: `/api/runs/${runId}/events/${eventIndex}/blocks/${station.station_index}/trace.${format}`, download: "" }), " ");
  }
  return cell;
}

async function showEvent(route) {
  updateEventNav(route, state.run ? state.run.events : route.event + 2);
  $("event-title").textContent = `Event ${route.event}`;
  try {
    if (!state.run) state.run = await api(`/api/runs/${route.run}`);
    const view = await api(`/api/runs/${route.run}/events/${route.event}`);
    if (state.route !== route) return;
    state.eventToCome = null;
    showError("event-error", null);
    updateEventNav(route, state.run.events);
    const event = view.event;
    $("event-title").textContent = `Event ${route.event}: event_id ${event.event_id}`;
    summaryList($("event-summary"), Object.entries(event).map(([k, v]) => [k, summaryText(event, k, v)]));
    const body = document.querySelector("#station-table tbody");
    body.textContent = "";
    for (const plot of Object.values(window.quarvelPlots.traces)) plot.destroy();
    window.quarvelPlots.traces = {};
    const traces = $("traces");
    traces.textContent = "";
    state.eventStations = view.stations.map((station) => station.lsid);
    // A block is chosen by its position, or as a block of the station chosen.
    const chosen = (station) => route.block !== null ? station.station_index === route.block : station.lsid === route.station;
    for (const station of view.stations) {
      const block = station.station_index;
      const tr = element("tr", null, { "data-lsid": station.lsid, "data-block": block });
      const link = element("a", station.lsid, { href: routePath({ view: "event", run: route.run, event: route.event, block }), "data-route": "" });
      const lsid = element("td");
      lsid.append(link);
      tr.append(element("td", station.station_index), lsid, element("td", station.hardware),
        element("td", station.hardware_version),
        element("td", station.channels.join(", ")), element("td", station.tracelength),
        element("td", station.sampling_freq), element("td", triggerFlags(station)),
        stationDownloads(route.run, route.event, station));
      tr.classList.toggle("selected", chosen(station));
      body.append(tr);

      const box = element("div", null, { class: "trace", id: `block-${block}`, "data-lsid": station.lsid, "data-block": block });
      box.classList.toggle("selected", chosen(station));
      box.append(element("h3", `station ${station.lsid} · ${station.hardware} · ${station.channels.length} channel(s) × ${station.tracelength} samples`));
      traces.append(box);
      if (station.trace_error) { box.append(element("div", station.trace_error, { class: "error" })); continue; }
      if (!station.traces || station.traces.length === 0) { box.append(element("p", "no traces", { class: "hint" })); continue; }
      const holder = element("div");
      box.append(holder);
      window.quarvelPlots.traces[block] = tracePlot(station, holder);
    }
    if (route.station !== null || route.block !== null) {
      const first = traces.querySelector(".trace.selected");
      if (first) first.scrollIntoView({ block: "nearest" });
      else if (route.block !== null) showError("event-error", new Error(`this event has no block ${route.block}`));
      else showError("event-error", new Error(`this event has no station ${route.station}`));
    }
  } catch (error) {
    if (state.route === route && state.run && route.event >= state.run.events) state.eventToCome = route;
    showError("event-error", error);
    state.eventStations = [];
    $("event-summary").textContent = "";
    document.querySelector("#station-table tbody").textContent = "";
    $("traces").textContent = "";
  }
  schedulePoll();
}

document.addEventListener("keydown", (event) => {
  if (!state.route || state.route.view !== "event") return;
  if (event.target.closest("input, select, textarea") || event.ctrlKey || event.metaKey || event.altKey) return;
  const key = event.key;
  const route = state.route;
  // The next event keeps the station chosen, a block's station too: its
  // blocks lie elsewhere in another event.
  const station = route.block !== null ? (state.eventStations[route.block] ?? null) : route.station;
  if ((key === "n" || key === "j") && !$("event-next").hidden) go({ view: "event", run: route.run, event: route.event + 1, station });
  else if ((key === "p" || key === "k") && route.event > 0) go({ view: "event", run: route.run, event: route.event - 1, station });
});

setupTable();
loadRuns().then(render);

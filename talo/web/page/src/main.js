// The station monitor's page: the station's state and its events from the
// station's JSON API (a new event heard of at once from its event stream,
// /api/events/stream, the list asked for every few seconds only while the
// stream fails), each event's summary (onsets, peak, duration),
// each event's trace drawn from its file's miniSEED, the live trace over the
// station's SeedLink server (SeedLink 4 over WebSocket, when the station runs
// one: its live records of a second at most, in miniSEED 3) and a helicorder of the last hours from its archive (when it keeps
// one). Everything comes from the station. Every graph is read at a glance:
// a few round ticks whose labels keep apart at any amplitude and width, and
// inks of WCAG AA contrast.

import * as sp from "seisplotjs";

const { DateTime, Duration, Interval } = sp.luxon;

const kStatePeriod_ms = 2000;
const kEventsPeriod_ms = 3000;
// A stream the station refused (all its streams taken) is asked for again after this.
const kStreamRetry_ms = 30000;
const kHelicorderPeriod_ms = 5 * 60 * 1000;
// A station just started has written no day file yet: it is asked again soon.
const kHelicorderRetry_ms = 5000;
const kHelicorderHours = 6;
const kHelicorderRowHours = 0.5;
const kLiveSeconds = 120;
const kMostEventsShown = 100;

// Inks with at least WCAG AA's 4.5:1 on the page's white: the traces and their
// titles, and the helicorder's rows in turn, so that neighbours differ.
const kTraceInk = "#0b4f8a";
const kRowInks = ["#0b5cad", "#8a4b08", "#2d6a2e"];
// The pixels an axis gives each time tick at least, as a rule: d3 may put one
// or two more, never so many that their labels meet.
const kTimeTickSpacing_px = 100;
const kRowTimeTickSpacing_px = 150;
// Amplitude ticks: d3 makes about this many, so that a graph 100 pixels high
// has room for each label whatever the amplitude.
const kAmplitudeTicks = 3;
// The room of the helicorder's row labels ("18:30") beside the rows, and of
// the time axis and its label below the last: seisplotjs sets a label at two
// thirds of the margin, below the tick labels' 20 pixels when it is 50.
const kRowLabel_px = 44;
const kLabelledAxis_px = 50;

const $ = (id) => document.getElementById(id);

// seisplotjs keeps times in whole milliseconds: at a station converting
// thousands of times a second, the cut of a record at a window's edge can
// hold no point, or end before it starts once its times are rounded; the
// seismogram built from it then throws when drawn and the live trace stops
// moving. Such a cut is no cut.
const cutRecord = sp.seismogramsegment.SeismogramSegment.prototype.cut;
sp.seismogramsegment.SeismogramSegment.prototype.cut = function cutWithPoints(timeRange) {
  const cut = cutRecord.call(this, timeRange);
  return cut && cut.numPoints > 0 && cut.timeRange.isValid ? cut : null;
};

// seisplotjs asks d3 for ten ticks on every time axis, whatever its width:
// on a phone their labels run into one another. Here an axis gets a tick for
// every kTimeTickSpacing_px of its width (a graph's config may ask for
// another spacing, timeTickSpacing_px), and d3 rounds them to whole seconds,
// minutes or hours.
const Seismograph = sp.seismograph.Seismograph;
const timeScaleForAxis = Seismograph.prototype.timeScaleForAxis;
Seismograph.prototype.timeScaleForAxis = function spacedTimeScale() {
  const scale = timeScaleForAxis.call(this);
  const spacing = this.seismographConfig.timeTickSpacing_px ?? kTimeTickSpacing_px;
  const count = Math.max(2, Math.round(this.width / spacing));
  const spaced = (d3scale) => {
    const ticks = d3scale.ticks.bind(d3scale);
    d3scale.ticks = (wanted) => ticks(wanted ?? count);
    return d3scale;
  };
  if (scale instanceof sp.axisutil.LuxonTimeScale) {
    // Its d3 scale is made anew at every use: this one is kept for the axis.
    Object.defineProperty(scale, "d3scale", { value: spaced(scale.d3scale) });
    return scale;
  }
  return spaced(scale);
};

async function getJson(path) {
  const answer = await fetch(path, { cache: "no-store" });
  if (!answer.ok) throw new Error(`${path}: ${answer.status} ${answer.statusText}`);
  return answer.json();
}

function element(tag, attributes = {}, ...children) {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === "text") made.textContent = value;
    else made.setAttribute(name, value);
  }
  for (const child of children) made.append(child);
  return made;
}

function bytesText(bytes) {
  if (bytes === null || bytes === undefined) return "unknown";
  const units = ["B", "kB", "MB", "GB", "TB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return `${value.toFixed(unit === 0 ? 0 : 1)} ${units[unit]}`;
}

function durationText(seconds) {
  const s = Math.floor(seconds);
  const days = Math.floor(s / 86400);
  const hours = Math.floor((s % 86400) / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  if (days > 0) return `${days} d ${hours} h`;
  if (hours > 0) return `${hours} h ${minutes} min`;
  return `${minutes} min ${s % 60} s`;
}

function peakText(percent, counts) {
  return percent === null || percent === undefined
    ? `peak ${counts} counts`
    : `peak ${percent.toFixed(1)} % (${counts} counts)`;
}

// ------------------------------------------------------------ the state
let station = null;

// The schedule's own rate: the points of each seismometer a second.
function scheduleText(schedule) {
  if (!schedule) return "unpaced";
  const points = Number.isInteger(schedule.pointsPerSecond)
    ? String(schedule.pointsPerSecond)
    : schedule.pointsPerSecond.toFixed(2);
  return `${points} points/s a seismometer`;
}

function backlogText(backlog) {
  if (backlog.points === 0) return "none";
  const behind = backlog.seconds === null ? "" : ` (${durationText(backlog.seconds)} behind)`;
  const dropped = backlog.dropped > 0 ? `, ${backlog.dropped} oldest dropped` : "";
  return `${backlog.points} points${behind}${dropped}`;
}

// The clock as the station's records tell it: synchronised or not, the
// kernel's estimated error, the timing quality of blockette 1001.
function clockText(clock) {
  const us = clock.estimatedErrorMicroseconds;
  const error = us < 1000 ? `${us} µs` : us < 1e6 ? `${+(us / 1e3).toFixed(1)} ms` : `${+(us / 1e6).toFixed(1)} s`;
  return clock.synchronised
    ? `synchronised (±${error}, timing quality ${clock.timingQuality} %)`
    : `not synchronised (estimated error ${error}): the records say so`;
}

function showState(answer) {
  station = answer;
  const settings = answer.settings;
  const state = answer.state;
  document.title = `${settings.stationName || "Station"} monitor`;
  $("station-name").textContent = settings.stationName || "Station";
  $("station-line").textContent =
    `${settings.stationId} · ${state.clock.replace("T", " ")} · ${scheduleText(state.schedule)}`;
  $("badge-mode").textContent = settings.mode;
  const buffer = $("badge-buffer");
  buffer.textContent = state.recording ? "recording an event" : `half-buffer ${state.bufferIndicator}`;
  buffer.className = state.recording ? "badge recording" : "badge";
  $("badge-alarm").hidden = !state.alarmStarted;
  // What holds the loop: the archive and SeedLink go on, the loop catches up after.
  const held = $("badge-held");
  held.hidden = !state.holding;
  held.textContent = state.holding ? state.holding.text : "";
  $("badge-clock").hidden = state.clockState.synchronised;

  const seismometers = settings.seismometers
    .map((s) => `${s.orientation || "?"} (channel ${s.channel}${s.monitored ? ", monitored" : ""})`)
    .join(", ");
  const rows = [
    ["Mode", settings.mode],
    ["Converter", `type ${settings.converterType}, ${settings.samplesPerDataPoint} conversions a point`],
    ["Seismometers", seismometers],
    ["Sampling", state.schedule
      ? `${state.schedule.conversionsPerSecond} conversions/s, ${state.schedule.conversionsPerPoint} a point: ${scheduleText(state.schedule)}`
      : "unpaced"],
    ["Sampling rate (panel)", `${state.samplingRate.toFixed(1)} /sec`],
    ["Loop", state.holding ? `held: ${state.holding.text}` : "running"],
    ["Backlog", backlogText(state.backlog)],
    ["Buffer", state.recording ? "Q (recording)" : state.bufferIndicator],
    ["Trigger counts", `${state.aboveCount} above, ${state.belowCount} below (saves at ${settings.sampleCountToSaveFile})`],
    ["Alarm", state.alarmStarted ? "sounding" : `off (level ${settings.alarmLevel} %)`],
    ["Save path", state.savePath],
    ["Free disk", `${bytesText(state.diskFreeBytes)} of ${bytesText(state.diskTotalBytes)}`],
    ["Clock", clockText(state.clockState)],
    ["Events this run", String(state.eventsSaved)],
    ["Up", durationText(state.uptimeSeconds)],
    ["Position", `${settings.latitude.toFixed(3)}, ${settings.longitude.toFixed(3)}`],
  ];
  $("state").replaceChildren(
    ...rows.flatMap(([name, value]) => [element("dt", { text: name }), element("dd", { text: value })]),
  );
}

async function pollState() {
  try {
    showState(await getJson("/api/station"));
  } catch (error) {
    $("station-line").textContent = `the station does not answer (${error.message})`;
  }
}

// ------------------------------------------------------------ the events
const shown = new Set();
let firstList = true;

function eventItem(event) {
  // The trace of the monitored seismometer's file, as the station's trace shows it;
  // a damaged file has none.
  const monitored = station?.settings.seismometers.find((s) => s.monitored)?.orientation;
  const drawn = event.files.filter((f) => f.miniseed);
  const first = drawn.find((f) => f.orientation === monitored) || drawn[0];
  const item = element("li", { "data-time": event.time });
  item.append(
    element("div", { class: "event-head" },
      element("span", { class: "event-time", text: event.time.replace("T", " ") }),
      element("span", { class: "event-peak", text: peakText(event.peakPercent, event.peakCounts) })));
  item.append(summaryList(event));
  if (first) item.append(eventTrace(first));
  const downloads = element("div", { class: "downloads" });
  for (const file of event.files) {
    downloads.append(
      element("a", { href: file.download, download: file.name, class: "event-file", text: file.name }));
    if (file.miniseed) {
      downloads.append(element("a", { href: file.miniseed, download: `${file.name}.mseed`, text: "miniSEED" }));
    }
    downloads.append(element("a", { href: file.header, text: "header" }));
    if (file.damaged) {
      downloads.append(element("span", { class: "damaged", text: `damaged: ${file.damaged}` }));
    }
  }
  item.append(downloads);
  return item;
}

// The event's summary in words: each seismometer's onset, the peak, the duration.
function summaryList(event) {
  const summary = event.summary;
  const list = element("dl", { class: "event-summary" });
  const add = (term, text) => list.append(element("dt", { text: term }), element("dd", { text }));
  const picked = (summary?.seismometers ?? []).filter((s) => s.onset !== null);
  if (picked.length === 0) {
    add("Onset", "none stands out");
  } else {
    const orientation = (s) =>
      s.channel || event.files.find((f) => f.name === s.file)?.orientation || s.file;
    const at = summary.firstOnsetTime
      ? ` (${summary.firstOnsetTime.slice(11, 22)} UTC${summary.times === "exact" ? "" : ", to the second"})`
      : "";
    add("Onset", picked.map((s) => `${orientation(s)} ${s.onset.toFixed(2)} s`).join(", ") + at);
  }
  const peaks = summary?.seismometers ?? [];
  const velocity = Math.max(...peaks.map((s) => s.peakVelocity ?? 0));
  const counts = Math.max(event.peakCounts, ...peaks.map((s) => s.peakCounts));
  add("Peak", velocity > 0 ? `${velocity.toPrecision(3)} m/s (${counts} counts)` : `${counts} counts`);
  if (summary?.duration !== null && summary?.duration !== undefined) {
    add("Duration", `${summary.duration.toFixed(1)} s above the noise` +
                    (summary.durationComplete ? "" : " (still above at the recording's end)"));
  }
  return list;
}

// The events listed now, newest first, as /api/events lists them.
let listedEvents = [];
const keyOf = (event) => event.files.map((f) => f.name).join(",");

function showEvents(all) {
  listedEvents = all;
  const events = all.slice(0, kMostEventsShown);
  const list = $("events");
  // Redrawn only when the list changed, so that the traces drawn stay where they are;
  // an event listed already keeps its item (and its trace) as new ones come.
  const keys = events.map(keyOf).join("|");
  if (list.dataset.keys !== keys) {
    const kept = new Map([...list.children].map((item) => [item.dataset.key, item]));
    list.replaceChildren(...events.map((event) => {
      const key = keyOf(event);
      if (kept.has(key)) return kept.get(key);
      const item = eventItem(event);
      item.dataset.key = key;
      if (!shown.has(key) && !firstList) item.classList.add("new");
      return item;
    }));
    list.dataset.keys = keys;
    forgetTraces(new Set(events.flatMap((e) => e.files.map((f) => f.name))));
  }
  events.forEach((event) => shown.add(keyOf(event)));
  firstList = false;
  $("event-count").textContent = `(${all.length})`;
  $("events-status").textContent = all.length === 0 ? "no event saved yet" : "";
}

async function pollEvents() {
  try {
    showEvents((await getJson("/api/events")).events);
  } catch (error) {
    $("events-status").textContent = `the events cannot be read (${error.message})`;
  }
}

// The event stream: a saved event goes to the top of the list at once, as
// the message tells it; "pending" says an event is being recorded. While
// the stream fails the list is asked for every few seconds instead.
let polling = null;
function pollWhileTheStreamFails(on) {
  if (on && polling === null) polling = setInterval(pollEvents, kEventsPeriod_ms);
  if (!on && polling !== null) {
    clearInterval(polling);
    polling = null;
  }
}

function listenToEvents() {
  if (typeof EventSource !== "function") {
    pollWhileTheStreamFails(true);
    return;
  }
  const source = new EventSource("/api/events/stream");
  let opened = false;
  source.addEventListener("open", () => {
    // Events saved while the stream was away are asked for once.
    if (polling !== null || opened) pollEvents();
    opened = true;
    pollWhileTheStreamFails(false);
  });
  source.addEventListener("error", () => {
    pollWhileTheStreamFails(true);
    // A stream refused is not asked for again by the browser: here it is, later.
    if (source.readyState === EventSource.CLOSED) setTimeout(listenToEvents, kStreamRetry_ms);
  });
  source.addEventListener("saved", (message) => {
    const told = JSON.parse(message.data);
    if (!told.event) {
      pollEvents();
      return;
    }
    const key = keyOf(told.event);
    showEvents([told.event, ...listedEvents.filter((e) => keyOf(e) !== key)]);
  });
  source.addEventListener("pending", (message) => {
    const trigger = JSON.parse(message.data).trigger;
    $("events-status").textContent =
      `an event is being recorded${trigger ? ` (the ${trigger} trigger fired)` : ""}`;
  });
}

// ------------------------------------------------------------ the events' traces
// Each event's trace is drawn by seisplotjs from the file's miniSEED when it
// comes near the view, once: the box is kept while the file is listed. Its
// time axis counts seconds from the first point; the band of the two
// pre-event half-buffers ends at the trigger, unless the header says that
// talofile import made the file (it was never triggered).
const kTraceMargin = { top: 24, right: 16, bottom: kLabelledAxis_px, left: 60 };
const traces = new Map();  // file name -> its box
const whenNear = new IntersectionObserver((seen) => {
  for (const { target, isIntersecting } of seen) {
    if (!isIntersecting) continue;
    whenNear.unobserve(target);
    drawEventTrace(target, target.file);
  }
}, { rootMargin: "600px 0px" });

function eventTrace(file) {
  let box = traces.get(file.name);
  if (!box) {
    box = element("div", { class: "event-trace", "data-file": file.name },
                  element("p", { class: "note", text: "drawing the trace…" }));
    box.file = file;
    for (const [side, px] of Object.entries(kTraceMargin)) box.style.setProperty(`--${side}`, `${px}px`);
    traces.set(file.name, box);
    whenNear.observe(box);
  }
  return box;
}

function forgetTraces(listed) {
  for (const [name, box] of traces) {
    if (listed.has(name)) continue;
    whenNear.unobserve(box);
    traces.delete(name);
  }
}

// The place of the trigger on a trace of `points` points, as a share of its
// time axis (the first point to the last): after the two pre-event
// half-buffers of `halfBufferPoints`. Null for a file that talofile import made
// (the header's ImportedRecording, new format only), and for a trace that
// does not reach past the half-buffers.
function triggerShare(fields, points, halfBufferPoints) {
  if (fields.ImportedRecording === 1) return null;
  const before = 2 * halfBufferPoints;
  return halfBufferPoints > 0 && before < points ? before / (points - 1) : null;
}

// Numbers of an axis: counts as "1.5k", fractions of one as decimals (seisplotjs
// writes them as "5.00e-1").
function axisNumber(value) {
  return Math.abs(value) < 1 ? String(Math.round(value * 1000) / 1000)
    : sp.seismographconfig.formatCount(value);
}

async function drawEventTrace(box, file) {
  try {
    const [mseed, header] = await Promise.all([
      fetch(file.miniseed, { cache: "no-store" }).then((answer) => {
        if (!answer.ok) throw new Error(`${file.miniseed}: ${answer.status} ${answer.statusText}`);
        return answer.arrayBuffer();
      }),
      getJson(file.header),
    ]);
    const seismogram = sp.miniseed.seismogramPerChannel(sp.miniseed.parseDataRecords(mseed))[0];
    if (!seismogram) throw new Error("its miniSEED holds no records");
    const config = new sp.seismographconfig.SeismographConfig();
    config.title = `${file.orientation} · ${file.name}`;
    config.isRelativeTime = true;
    config.relativeTimeFormat = axisNumber;
    config.amplitudeFormat = axisNumber;
    config.xLabel = "seconds from the first point";
    config.yLabel = "counts";
    config.ySublabel = "";
    config.ySublabelIsUnits = false;
    Object.assign(config.margin, kTraceMargin);
    config.lineColors = [kTraceInk];
    config.yAxisNumTickHint = kAmplitudeTicks;
    const graph = new sp.seismograph.Seismograph(
      [sp.seismogram.SeismogramDisplayData.fromSeismogram(seismogram)], config);
    box.replaceChildren(graph);
    const trigger = triggerShare(header.fields, seismogram.numPoints,
                                 station?.settings.temporaryBufferSize ?? 0);
    if (trigger !== null) {
      box.style.setProperty("--trigger", trigger);
      box.append(element("div", { class: "pre-event" }, element("span", { class: "graph-label", text: "pre-event" })),
                 element("div", { class: "trigger" }, element("span", { class: "graph-label", text: "trigger" })));
    }
  } catch (error) {
    box.replaceChildren(element("p", { class: "note", text: `the trace cannot be drawn (${error.message})` }));
  }
}

// ------------------------------------------------------------ the live trace
function startLiveTrace(answer) {
  const status = $("live-status");
  if (answer.seedlinkPort === null || answer.seedlinkPort === undefined) {
    status.textContent = "live trace off (no SeedLink server)";
    return;
  }
  if (!("WebSocket" in window)) {
    status.textContent = "live trace off (this browser has no WebSocket)";
    return;
  }
  const network = answer.streams.network;
  const stationCode = answer.streams.station;
  // Over https the page came through a TLS reverse proxy, which passes
  // /seedlink/ to the SeedLink server (examples/nginx/talo.conf).
  const url = location.protocol === "https:"
    ? `wss://${location.host}/seedlink/`
    : `ws://${location.hostname}:${answer.seedlinkPort}/`;
  // Short labels, so that the traces keep the width of a phone.
  const graphs = new sp.seismographconfig.SeismographConfig();
  graphs.xLabel = "";
  graphs.yLabel = "counts";
  graphs.ySublabel = "";
  graphs.ySublabelIsUnits = false;
  graphs.margin.left = 60;
  graphs.margin.bottom = 24;
  graphs.lineColors = [kTraceInk];
  graphs.yAxisNumTickHint = kAmplitudeTicks;
  graphs.amplitudeFormat = axisNumber;
  const display = sp.animatedseismograph.createRealtimeDisplay({
    seismographConfig: graphs,
    duration: Duration.fromObject({ seconds: kLiveSeconds }),
    alignmentTime: DateTime.utc(),
    offset: Duration.fromMillis(0),
    networkList: [],
    removeTrend: true,
    minRedrawMillis: 100,
  });
  display.organizedDisplay.setAttribute("tools", "false");
  $("live").append(display.organizedDisplay);
  display.organizedDisplay.draw();
  display.animationScaler.animate();
  // The trace starts full: the server's live ring holds the last hour.
  const since = DateTime.utc().minus({ seconds: kLiveSeconds }).toISO();
  const connection = new sp.seedlink4.SeedlinkConnection(
    // seisplotjs sends END after these.
    url, [`STATION ${network}_${stationCode}`, "SELECT *.3D", `DATA -1 ${since}`],
    (packet) => {
      status.textContent = "";
      display.packetHandler(packet);
    },
    (error) => { status.textContent = `live trace stopped (${error.message || error})`; });
  connection.setOnClose(() => { status.textContent = "live trace stopped (the station closed it)"; });
  status.textContent = `connecting to the SeedLink server at port ${answer.seedlinkPort}…`;
  connection.connect().catch((error) => {
    status.textContent = `live trace off (${error.message || error})`;
  });
}

// ------------------------------------------------------------ the helicorder
// The rows of `interval`, kHelicorderRowHours each, in a box `height_px` high:
// each row labelled with the UTC time it starts at on the left (and ends at
// on the right), all rows equally high and equally far apart, and one time
// axis below the last, of the minutes into a row. The status line above
// names the stream.
function helicorderConfig(interval, height_px) {
  const rows = Math.round(kHelicorderHours / kHelicorderRowHours);
  const config = new sp.helicorder.HelicorderConfig(interval);
  config.title = "";
  config.numLines = rows;
  config.isXAxisTop = false;
  config.isXAxis = true;
  config.xLabel = "minutes into each row";
  config.margin.top = 0;
  config.margin.bottom = kLabelledAxis_px;
  config.maxHeight = Math.max(200, height_px);
  config.lineColors = kRowInks;
  const row = config.lineSeisConfig;
  // seisplotjs makes a row at least 80 pixels high: its label then stands at
  // the middle of those, not of the row, and the first and last rows, higher
  // by the axis, fall out of step with the others.
  row.minHeight = 0;
  row.margin.left = kRowLabel_px;
  row.margin.right = kRowLabel_px;
  row.timeTickSpacing_px = kRowTimeTickSpacing_px;
  // Only the last row has the axis: its times are told from its start.
  const lastRowStart = interval.end.minus({ hours: kHelicorderRowHours }).toMillis();
  row.timeFormat = (date) => String(Math.round((date.getTime() - lastRowStart) / 60000));
  // Every row's label where the rows stand far enough apart for one, else every other.
  const rowHeight_px = (config.maxHeight - config.margin.bottom) / (rows - (rows - 1) * config.overlap);
  config.timeLabelSpacing = rowHeight_px * (1 - config.overlap) >= 16 ? 1 : 2;
  return config;
}

// Draws the helicorder; true when there is nothing to draw yet.
async function drawHelicorder(answer) {
  const status = $("heli-status");
  if (!answer.archive) {
    status.textContent = "helicorder off (the station keeps no archive: TALO_ARCHIVE)";
    return false;
  }
  try {
    const days = (await getJson("/api/archive")).days;
    if (days.length === 0) {
      status.textContent = "the archive holds no day file yet";
      return true;
    }
    const monitored = answer.settings.seismometers.find((s) => s.monitored);
    const wanted = days.find((d) => monitored && d.stream.endsWith(monitored.orientation)) || days[0];
    const files = days.filter((d) => d.stream === wanted.stream).slice(0, 2);
    const records = [];
    for (const file of files) {
      const bytes = await (await fetch(file.path, { cache: "no-store" })).arrayBuffer();
      records.push(...sp.miniseed.parseDataRecords(bytes));
    }
    const seismograms = sp.miniseed.seismogramPerChannel(records);
    if (seismograms.length === 0) {
      status.textContent = "the archive's day files hold no records";
      return true;
    }
    const seismogram = seismograms[0];
    const end = seismogram.endTime;
    const lineEnd = end.startOf("hour").plus({ hours: end.minute >= 30 ? 1 : 0.5 });
    const interval = Interval.before(lineEnd, Duration.fromObject({ hours: kHelicorderHours }));
    $("heli").hidden = false;
    const config = helicorderConfig(interval, $("heli").clientHeight);
    const data = sp.seismogram.SeismogramDisplayData.fromSeismogram(seismogram);
    const heli = new sp.helicorder.Helicorder([data], config);
    $("heli").replaceChildren(heli);
    status.textContent =
      `${wanted.stream}: ${kHelicorderHours} hours up to ${end.toFormat("yyyy-LL-dd HH:mm:ss")} UTC, ` +
      `in rows of ${kHelicorderRowHours * 60} minutes from the UTC time at their left`;
  } catch (error) {
    status.textContent = `the helicorder cannot be drawn (${error.message})`;
  }
  return false;
}

async function keepHelicorder(answer) {
  const empty = await drawHelicorder(answer);
  setTimeout(() => keepHelicorder(answer), empty ? kHelicorderRetry_ms : kHelicorderPeriod_ms);
}

// ------------------------------------------------------------ start
async function start() {
  await pollState();
  await pollEvents();
  setInterval(pollState, kStatePeriod_ms);
  listenToEvents();
  if (station) {
    startLiveTrace(station);
    keepHelicorder(station);
  }
}

start();

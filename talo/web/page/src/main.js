// The station monitor's page: the station's state and its events from the
// station's JSON API (polled, so that new events appear without a reload),
// the live trace over the station's SeedLink server (SeedLink over
// WebSocket, when the station runs one) and a helicorder of the last hours
// from its archive (when it keeps one). Everything comes from the station.

import * as sp from "seisplotjs";

const { DateTime, Duration, Interval } = sp.luxon;

const kStatePeriod_ms = 2000;
const kEventsPeriod_ms = 3000;
const kHelicorderPeriod_ms = 5 * 60 * 1000;
// A station just started has written no day file yet: it is asked again soon.
const kHelicorderRetry_ms = 5000;
const kHelicorderHours = 6;
const kLiveSeconds = 120;
const kMostEventsShown = 100;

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
  // The picture of the monitored seismometer's file, as the station's trace shows it;
  // a damaged file has none.
  const monitored = station?.settings.seismometers.find((s) => s.monitored)?.orientation;
  const drawn = event.files.filter((f) => f.picture);
  const first = drawn.find((f) => f.orientation === monitored) || drawn[0];
  const item = element("li", { "data-time": event.time });
  item.append(
    element("div", { class: "event-head" },
      element("span", { class: "event-time", text: event.time.replace("T", " ") }),
      element("span", { class: "event-peak", text: peakText(event.peakPercent, event.peakCounts) })));
  if (first) {
    item.append(element("img", { class: "event-picture", src: first.picture, alt: `seismogram of ${first.name}`,
                                 loading: "lazy", width: "720", height: "240" }));
  }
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

async function pollEvents() {
  try {
    const answer = await getJson("/api/events");
    const events = answer.events.slice(0, kMostEventsShown);
    const list = $("events");
    const items = events.map((event) => {
      const key = event.files.map((f) => f.name).join(",");
      const item = eventItem(event);
      item.dataset.key = key;
      if (!shown.has(key) && !firstList) item.classList.add("new");
      return item;
    });
    // Redrawn only when the list changed, so that pictures are not fetched again.
    const keys = items.map((i) => i.dataset.key).join("|");
    if (list.dataset.keys !== keys) {
      list.replaceChildren(...items);
      list.dataset.keys = keys;
    }
    items.forEach((i) => shown.add(i.dataset.key));
    firstList = false;
    $("event-count").textContent = `(${answer.events.length})`;
    $("events-status").textContent = answer.events.length === 0 ? "no event saved yet" : "";
  } catch (error) {
    $("events-status").textContent = `the events cannot be read (${error.message})`;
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
  const url = `ws://${location.hostname}:${answer.seedlinkPort}/`;
  // Short labels, so that the traces keep the width of a phone.
  const graphs = new sp.seismographconfig.SeismographConfig();
  graphs.xLabel = "";
  graphs.yLabel = "counts";
  graphs.ySublabel = "";
  graphs.ySublabelIsUnits = false;
  graphs.margin.left = 60;
  graphs.margin.bottom = 24;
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
  const connection = new sp.seedlink.SeedlinkConnection(
    // seisplotjs sends TIME (below) and END after these.
    url, [`STATION ${stationCode} ${network}`, "SELECT ???.D"],
    (packet) => {
      status.textContent = "";
      display.packetHandler(packet);
    },
    (error) => { status.textContent = `live trace stopped (${error.message || error})`; });
  // The trace starts full: the server's ring holds the last minutes.
  connection.setTimeCommand(DateTime.utc().minus({ seconds: kLiveSeconds }));
  connection.setOnClose(() => { status.textContent = "live trace stopped (the station closed it)"; });
  status.textContent = `connecting to the SeedLink server at port ${answer.seedlinkPort}…`;
  connection.connect().catch((error) => {
    status.textContent = `live trace off (${error.message || error})`;
  });
}

// ------------------------------------------------------------ the helicorder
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
    const hoursPerLine = 0.5;
    const lineEnd = end.startOf("hour").plus({ hours: end.minute >= 30 ? 1 : 0.5 });
    const interval = Interval.before(lineEnd, Duration.fromObject({ hours: kHelicorderHours }));
    const config = new sp.helicorder.HelicorderConfig(interval);
    config.title = seismogram.codes();
    config.numLines = Math.round(kHelicorderHours / hoursPerLine);
    // The lines share the box's height below the title and the time axis.
    $("heli").hidden = false;
    config.maxHeight = Math.max(200, $("heli").clientHeight - 30);
    const data = sp.seismogram.SeismogramDisplayData.fromSeismogram(seismogram);
    const heli = new sp.helicorder.Helicorder([data], config);
    $("heli").replaceChildren(heli);
    status.textContent =
      `${wanted.stream}: ${kHelicorderHours} hours up to ${end.toFormat("yyyy-LL-dd HH:mm:ss")} UTC`;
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
  setInterval(pollEvents, kEventsPeriod_ms);
  if (station) {
    startLiveTrace(station);
    keepHelicorder(station);
  }
}

start();

// The web monitor in a real browser: Debian's chromium, headless, driven by
// playwright-core. A station runs in a folder of its own (RANDOM mode on the
// real clock, paced to save an event every few seconds) with TALO_HTTP,
// TALO_SEEDLINK and TALO_ARCHIVE on free ports and in its folder; its save
// folder also holds a recording that talofile import brought in. The page
// must load from the station, show its state, draw the live trace of every
// seismometer over SeedLink over WebSocket and keep it moving, draw the
// helicorder from the day files the station writes itself, list a newly
// saved event without a reload (heard of on the station's event stream
// within a second of its save, with its summary; asked for every few seconds
// where the stream fails), and download the event file byte for byte.
// At a desktop's width (1366 px) and a phone's (390 px) it must read at a
// glance: axe-core finds no serious or critical violation, the graphs'
// labels (SVG text, which axe-core leaves undecided) have AA contrast too, no
// two labels of a graph cover each other (the live trace's at any amplitude
// too), the helicorder's rows stand evenly with one axis of the minutes into
// a row, each event's trace has amplitude ticks that say something and stays
// drawn as the list is asked again, and the imported recording is drawn
// without the trigger and pre-event band of the station's own events. The
// screenshots at both widths are left in the output folder for a person.
//
//   node monitor.mjs TALO OPTIONS_FILE OUTPUT_FOLDER TALOFILE
// Exit status 0 when every check holds, 1 when one fails, 77 when chromium,
// playwright-core or axe-core is missing (the test is skipped; with
// TALO_REQUIRE_BROWSER=1, as in CI, that fails too).

import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const [taloProgram, optionsFile, outputFolder, talofileProgram] = process.argv.slice(2);
const kChromium = process.env.TALO_CHROMIUM || "/usr/bin/chromium";
const kSkipped = process.env.TALO_REQUIRE_BROWSER === "1" ? 1 : 77;

let chromium;
let axeSource;
try {
  ({ chromium } = await import("playwright-core"));
  ({ default: { source: axeSource } } = await import("axe-core"));
} catch {
  console.log("playwright-core or axe-core is missing: run make js-readers (npm ci in tests/browser), as make test does");
  process.exit(kSkipped);
}
if (!fs.existsSync(kChromium)) {
  console.log(`${kChromium} is missing: install Debian's chromium (scripts/setup chromium)`);
  process.exit(kSkipped);
}

const failures = [];
function check(condition, what) {
  console.log(`${condition ? "ok  " : "FAIL"} ${what}`);
  if (!condition) failures.push(what);
}

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The amplitude tick labels of the trace in an event's item.
function traceTicks(item) {
  return item.locator(".event-trace sp-seismograph").evaluate((graph) =>
    [...(graph.shadowRoot?.querySelectorAll("g.axis--y g.tick text") ?? [])]
      .map((t) => t.textContent.trim()));
}

async function until(what, condition, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    try {
      const value = await condition();
      if (value) return value;
    } catch {
      // not yet
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

function run(program, args) {
  const done = spawnSync(program, args, { encoding: "latin1" });
  if (done.status !== 0) {
    throw new Error(`${path.basename(program)} ${args.join(" ")}: status ${done.status}: ${done.stderr}`);
  }
}

// An event file of `points` (counts about the null 0), its first point at
// `start` (UTC, whole seconds), as a station in another place recorded it.
function eventFileBytes(start, seconds, points, stationName) {
  const words = new Int16Array(100 + points.length);
  const end = new Date(start.getTime() + seconds * 1000);
  words.set([3, start.getUTCFullYear(), start.getUTCMonth() + 1, start.getUTCDate(),
             start.getUTCHours(), start.getUTCMinutes(), start.getUTCSeconds(), 0,
             end.getUTCHours(), end.getUTCMinutes(), end.getUTCSeconds(), 0,
             100 + points.length, 0, Math.min(...points), Math.max(...points), "Z".charCodeAt(0)]);
  words[21] = -1;
  const name = stationName.padEnd(15, " ");
  for (let i = 0; i < 15; i += 1) words[25 + i] = name.charCodeAt(i);
  words.set([6, 0, -2048, 2047, 1], 40);
  words.set(points, 100);
  const bytes = Buffer.alloc(7 + 2 * words.length);
  bytes[0] = 0xfd;
  bytes.writeUInt16LE(2 * words.length, 5);
  Buffer.from(words.buffer).copy(bytes, 7);
  return bytes;
}

// The serious and critical violations axe-core finds on the page, one line each.
async function axeViolations(page) {
  // Given as the page's own script would be: the page's policy allows no inline script.
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.length} nodes, as ` +
                  v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join("; "));
  });
  return found;
}

// Every label of the page's graphs (tick labels, the helicorder's row labels,
// titles and marks: every text of an SVG, and the marks' labels) in the
// sections named by `selectors`, as the section's id, the text, its box, its
// colour and the colour it stands on (the first background behind it; an SVG
// has none of its own). A label fading in or out (an axis changing its
// ticks) is left out.
function graphLabels(page, selectors) {
  return page.evaluate((chosen) => {
    const up = (n) => (n.parentNode instanceof ShadowRoot ? n.parentNode.host : n.parentNode);
    const opaque = (node) => {
      for (let n = node; n; n = up(n)) {
        if (!(n instanceof Element)) continue;
        const style = getComputedStyle(n);
        if (style.display === "none" || style.visibility === "hidden" || Number(style.opacity) < 0.99) {
          return false;
        }
      }
      return true;
    };
    const background = (node) => {
      for (let n = up(node); n; n = up(n)) {
        if (!(n instanceof Element)) continue;
        const colour = getComputedStyle(n).backgroundColor;
        if (!/^rgba\(.*, 0\)$|transparent/.test(colour)) return colour;
      }
      return "rgb(255, 255, 255)";
    };
    const labels = (root, section, found) => {
      for (const label of root.querySelectorAll("svg text, .mark-label")) {
        const box = label.getBoundingClientRect();
        if (!label.textContent.trim() || box.width === 0 || box.height === 0 || !opaque(label)) continue;
        const style = getComputedStyle(label);
        // A text's parts may have colours of their own.
        const parts = [label, ...label.querySelectorAll("tspan")].filter((p) =>
          p === label || p.textContent.trim());
        found.push({
          section, text: label.textContent.trim(), classes: label.parentNode.getAttribute?.("class") ?? "",
          box: { left: box.left, right: box.right, top: box.top, bottom: box.bottom },
          colours: parts.map((p) =>
            (label instanceof SVGElement ? getComputedStyle(p).fill : getComputedStyle(p).color)),
          background: background(label),
          size_px: parseFloat(style.fontSize), bold: Number(style.fontWeight) >= 700,
        });
      }
      for (const element of root.querySelectorAll("*")) {
        if (element.shadowRoot) labels(element.shadowRoot, section, found);
      }
      return found;
    };
    return chosen.flatMap((s) => [...document.querySelectorAll(s)])
      .map((section, i) => labels(section, section.id || `${section.tagName.toLowerCase()} ${i}`, []));
  }, selectors);
}

// The labels that cover one another, as "SECTION: A/B"; the graphs of a
// section are one picture, as the helicorder's rows overlap. A pair counts
// only when it is there twice, a second apart, so that a live axis caught
// between two ticks does not.
async function labelOverlaps(page, selectors) {
  const once = async () => (await graphLabels(page, selectors)).flatMap((found) => {
    const pairs = [];
    for (let i = 0; i < found.length; i += 1) {
      for (let j = i + 1; j < found.length; j += 1) {
        const a = found[i].box;
        const b = found[j].box;
        if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 &&
            b.top < a.bottom - 0.5) {
          pairs.push(`${found[i].section}: ${found[i].text}/${found[j].text}`);
        }
      }
    }
    return pairs;
  });
  const first = new Set(await once());
  await page.waitForTimeout(1000);
  return [...new Set((await once()).filter((pair) => first.has(pair)))];
}

// WCAG 2's contrast of two CSS colours "rgb(R, G, B)".
function contrast(one, other) {
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(one), luminance(other)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

// The graphs' labels with less contrast than WCAG AA asks (4.5:1, or 3:1 for
// large text: 24 px, or 18.66 px bold). axe-core leaves text in an SVG
// undecided ("contains an image node"), so the graphs' labels are held to its
// rule here, against the background they stand on.
async function faintLabels(page, selectors) {
  const faint = [];
  for (const label of (await graphLabels(page, selectors)).flat()) {
    const large = label.size_px >= 24 || (label.bold && label.size_px >= 18.66);
    for (const colour of label.colours) {
      const ratio = contrast(colour, label.background);
      if (ratio < (large ? 3 : 4.5)) {
        faint.push(`${label.section}: ${label.text} in ${colour} (${ratio.toFixed(1)}:1)`);
      }
    }
  }
  return [...new Set(faint)];
}

function listed(items) {
  return items.length === 0 ? "" : ` (${items.length}: ${items.slice(0, 12).join(", ")})`;
}

// The checks of a page read at a glance, at `width` pixels.
async function checkReadable(page, width) {
  const violations = await axeViolations(page);
  check(violations.length === 0,
        `at ${width} px axe-core finds no serious or critical violation${listed(violations)}`);
  const sections = ["#live", "#heli", "#events li"];
  const faint = await faintLabels(page, sections);
  check(faint.length === 0, `at ${width} px every label of a graph has WCAG AA contrast${listed(faint)}`);
  const overlaps = await labelOverlaps(page, sections);
  check(overlaps.length === 0, `at ${width} px no two labels of a graph overlap${listed(overlaps)}`);

  // The helicorder: its rows evenly spaced (their labels' middles), and one
  // time axis, of the minutes into a row, from 0 to the row's length.
  const heli = (await graphLabels(page, ["#heli"])).flat();
  const rows = heli.filter((l) => /\byLabel\b/.test(l.classes) && /\bleft\b/.test(l.classes))
    .map((l) => (l.box.top + l.box.bottom) / 2).sort((a, b) => a - b);
  const gaps = rows.slice(1).map((y, i) => Math.round(y - rows[i]));
  check(rows.length >= 3 && Math.max(...gaps) - Math.min(...gaps) <= 1,
        `at ${width} px the helicorder's rows are evenly spaced (${rows.length} labels, gaps ${gaps.join(" ")})`);
  const axis = heli.filter((l) => /\btick\b/.test(l.classes)).map((l) => l.text);
  check(axis.length >= 3 && axis.every((t) => /^\d+$/.test(t)) && axis[0] === "0" &&
        axis.length === new Set(axis).size,
        `at ${width} px the helicorder has one time axis, of the minutes into a row (${axis.join(" ")})`);
}

// The trace of the newest event is drawn, with amplitude ticks that say
// something (two values at least, and no "-0"), its trigger and the band of
// its two pre-event half-buffers; the imported recording's has neither.
async function checkEventTraces(page) {
  try {
    const newest = page.locator("#events li:first-child");
    await newest.locator(".event-trace sp-seismograph").waitFor({ timeout: 20000 });
    await until("the ticks of the newest event's trace", async () =>
      (await traceTicks(newest)).length > 0, 10);
    const ticks = await traceTicks(newest);
    check(ticks.length >= 2 && new Set(ticks).size === ticks.length &&
          ticks.every((t) => !/^[-\u2212]0$/.test(t)),
          `the newest event's trace has amplitude ticks that say something (${ticks.join(" ")})`);
    check((await newest.locator(".event-trace .trigger").count()) === 1 &&
          (await newest.locator(".event-trace .pre-event").count()) === 1,
          "the newest event's trace shows its trigger and pre-event band");
    const imported = page.locator(`#events li[data-key="${kImported}"]`);
    await imported.scrollIntoViewIfNeeded();
    await imported.locator(".event-trace sp-seismograph").waitFor({ timeout: 20000 });
    await until("the ticks of the imported recording's trace", async () =>
      (await traceTicks(imported)).length > 0, 10);
    check((await imported.locator(".event-trace .trigger, .event-trace .pre-event").count()) === 0,
          "the imported recording's trace has no trigger and no pre-event band");
    await page.evaluate(() => window.scrollTo(0, 0));
  } catch (error) {
    check(false, `the events' traces: ${error.message}`);
  }
}

// The station's folder: the options of the demo station in RANDOM mode with
// half-buffers of 100 points and a save folder; the station makes its archive.
// The save folder also holds a recording made elsewhere (a quake of 60 s at
// 100 points a second, in 2024) brought in by talofile import: exported to
// miniSEED and imported, as a user would do with another station's record.
const work = fs.mkdtempSync(path.join(os.tmpdir(), "talo-browser-"));
const options = fs.readFileSync(optionsFile, "latin1")
  .replace(/^OperatingMode = \w+/m, "OperatingMode = Random")
  .replace(/^TemporaryBufferSize = \d+/m, "TemporaryBufferSize = 100");
fs.writeFileSync(path.join(work, "TALO.OPT"), options, "latin1");
fs.mkdirSync(path.join(work, "QUAKES"));
const kImported = "IMPORTED.DAT";
{
  const quake = Array.from({ length: 6000 }, (_, i) =>
    Math.round(900 * Math.exp(-Math.max(0, i - 2500) / 800) * (i > 2500 ? 1 : 0.02) *
               Math.sin(i / 3)));
  const elsewhere = path.join(work, "ELSEWHERE.DAT");
  fs.writeFileSync(elsewhere, eventFileBytes(new Date(Date.UTC(2024, 4, 1, 12, 0, 0)), 60, quake,
                                             "Elsewhere"));
  run(talofileProgram, ["export", "--format", "mseed", "--out", work, elsewhere]);
  run(talofileProgram, ["import", `${elsewhere}.mseed`, "--out", path.join(work, "QUAKES", kImported)]);
}

const port = await freePort();
const seedlinkPort = await freePort();
const base = `http://127.0.0.1:${port}`;
const station = spawn(taloProgram, [], {
  cwd: work,
  stdio: ["ignore", "ignore", "pipe"],
  env: { ...process.env, TALO_DISPLAY: "headless", TALO_CLOCK: "real", TALO_RATE: "20000",
         TALO_HTTP: `127.0.0.1:${port}`, TALO_SEEDLINK: `127.0.0.1:${seedlinkPort}`,
         TALO_CLOCK_STATE: "synced:250",
         TALO_ARCHIVE: path.join(work, "archive") },
});
let stationErrors = "";
station.stderr.on("data", (data) => { stationErrors += data; });

let browser;
try {
  await until("the station's web monitor", async () => (await fetch(`${base}/api/health`)).ok);
  browser = await chromium.launch({ executablePath: kChromium, args: ["--no-sandbox"] });

  // --- a desktop
  const desktop = await browser.newPage({ viewport: { width: 1366, height: 900 } });
  const pageErrors = [];
  desktop.on("pageerror", (error) => pageErrors.push(error.message));
  await desktop.goto(base);
  await desktop.waitForFunction(() => document.querySelectorAll("#state dt").length > 0);
  check((await desktop.textContent("#station-name")) === "Demo Station", "the page names the station");
  check((await desktop.textContent("#badge-mode")) === "RANDOM", "the page shows the mode");
  const clock = await desktop.evaluate(() =>
    [...document.querySelectorAll("#state dt")].find((dt) => dt.textContent === "Clock")
      ?.nextElementSibling.textContent);
  check(clock === "synchronised (±250 µs, timing quality 90 %)", `the page shows the clock's state (${clock})`);
  check(await desktop.isHidden("#badge-clock"), "no clock warning while the clock is synchronised");

  // The live trace: a seismograph for each of the demo's three seismometers,
  // drawn from the station's SeedLink server, moving between two pictures.
  const live = desktop.locator("#live");
  await until("the live trace of three seismometers", async () =>
    (await desktop.locator("#live sp-seismograph").count()) === 3, 20);
  await until("the first points of the live trace", async () =>
    (await desktop.textContent("#live-status")) === "", 20);
  const liveTitles = await desktop.locator("#live sp-seismograph").evaluateAll((graphs) =>
    graphs.map((g) => g.shadowRoot?.querySelector("text.title")?.textContent ?? "").join(" "));
  check(["Z", "N", "E"].every((o) => liveTitles.includes(`XX.ABC..GH${o}`)),
        `the live trace shows every seismometer's stream (${liveTitles})`);
  await desktop.waitForTimeout(500);
  const before = await live.screenshot();
  await desktop.waitForTimeout(1500);
  const after = await live.screenshot();
  check(Buffer.compare(before, after) !== 0, "the live trace moves between two screenshots");
  check(pageErrors.length === 0, `no script error while the live trace moves ${pageErrors.join("; ")}`);

  // A mark on the page that a reload would lose.
  await desktop.evaluate(() => { window.notReloaded = true; });
  const firstTop = await until("a first event in the list", () =>
    desktop.evaluate(() => document.querySelector("#events li")?.dataset.key));
  const newTop = await until("a newer event in the list", () =>
    desktop.evaluate((first) => {
      const key = document.querySelector("#events li")?.dataset.key;
      return key && key !== first ? key : null;
    }, firstTop), 60);
  check(await desktop.evaluate(() => window.notReloaded === true),
        "a newly saved event appeared without a reload");
  check(newTop.split(",").every((name) => fs.existsSync(path.join(work, "QUAKES", name))),
        "the newest event listed is in the save folder");

  // The event stream: the page shows a new event within a second of its
  // save (its files' time on disk), with its summary, asking nothing.
  await desktop.evaluate(() => {
    window.seenAt = {};
    const note = () => {
      for (const li of document.querySelectorAll("#events li")) {
        if (!(li.dataset.key in window.seenAt)) window.seenAt[li.dataset.key] = Date.now();
      }
    };
    for (const li of document.querySelectorAll("#events li")) window.seenAt[li.dataset.key] = 0;
    new MutationObserver(note).observe(document.getElementById("events"), { childList: true });
  });
  const asked = [];
  desktop.on("request", (request) => {
    if (new URL(request.url()).pathname === "/api/events") asked.push(request.url());
  });
  const heard = await until("an event heard of on the stream", () =>
    desktop.evaluate(() => Object.entries(window.seenAt).find(([, at]) => at > 0)), 60);
  const [heardKey, shownAt] = heard;
  const savedAt = Math.max(...heardKey.split(",").map((name) =>
    fs.statSync(path.join(work, "QUAKES", name)).mtimeMs));
  check(shownAt - savedAt < 1000,
        `the page shows a new event within a second of its save (${Math.round(shownAt - savedAt)} ms)`);
  const summaryText = await desktop.locator(`#events li[data-key="${heardKey}"] dl.event-summary`)
    .textContent();
  check(/Onset/.test(summaryText) && /Peak\d+ counts|Peak.* m\/s/.test(summaryText),
        `the new event shows its summary (${summaryText})`);
  check(asked.length === 0, `the page asked for no list while the stream runs (${asked.length})`);

  // The download of its first file is the event file, byte for byte.
  const [download] = await Promise.all([
    desktop.waitForEvent("download"),
    desktop.click("#events li:first-child a.event-file"),
  ]);
  const saved = path.join(work, "downloaded");
  await download.saveAs(saved);
  const name = download.suggestedFilename();
  check(Buffer.compare(fs.readFileSync(saved), fs.readFileSync(path.join(work, "QUAKES", name))) === 0,
        `the download of ${name} is the event file byte for byte`);

  // The helicorder: the monitored seismometer's day file, as the station writes it.
  await desktop.waitForFunction(() => document.querySelector("#heli sp-helicorder") !== null,
                                null, { timeout: 20000 });
  const heliStatus = await desktop.textContent("#heli-status");
  check(heliStatus.startsWith("XX.ABC..GHZ:"),
        `the helicorder is drawn from the station's own archive (${heliStatus})`);
  await desktop.waitForTimeout(1500);  // the helicorder's lines
  fs.mkdirSync(outputFolder, { recursive: true });
  // A whole page's picture waits for a frame of every graph: on a machine
  // whose cores the station's tests share, that takes long.
  await desktop.screenshot({ path: path.join(outputFolder, "monitor-desktop.png"), fullPage: true,
                             timeout: 90000 });
  await checkReadable(desktop, 1366);

  // The live trace's labels at amplitudes from a quiet seismometer's to the
  // converter's whole range and more.
  const crowded = [];
  for (const amplitude of [3, 120, 2047, 32767, 1e6]) {
    await desktop.locator("#live sp-seismograph").evaluateAll((graphs, a) => {
      for (const graph of graphs) {
        graph.seismographConfig.fixedAmplitudeScale = [-a, a];
        graph.redraw();
      }
    }, amplitude);
    await desktop.waitForTimeout(300);
    const overlaps = await labelOverlaps(desktop, ["#live"]);
    if (overlaps.length > 0) crowded.push(`±${amplitude}: ${overlaps.slice(0, 4).join(", ")}`);
  }
  check(crowded.length === 0, `the live trace's labels do not overlap at any amplitude${listed(crowded)}`);
  await checkEventTraces(desktop);
  check(pageErrors.length === 0, `no script error on the page ${pageErrors.join("; ")}`);

  // --- a phone
  const phone = await browser.newPage({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2,
                                        isMobile: true, hasTouch: true });
  // No event stream for the phone: it falls back to asking for the list.
  await phone.route("**/api/events/stream", (route) => route.abort());
  await phone.goto(base);
  await phone.waitForFunction(() => document.querySelectorAll("#events li").length > 0);
  await phone.locator("#live sp-seismograph").nth(2).waitFor({ timeout: 20000 });
  await phone.locator("#heli sp-helicorder").waitFor({ timeout: 20000 });
  await phone.waitForTimeout(1500);
  const overflow = await phone.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  check(overflow <= 0, `the page fits a phone's width (${overflow} px too wide)`);
  await phone.screenshot({ path: path.join(outputFolder, "monitor-phone.png"), fullPage: true,
                           timeout: 90000 });
  await checkReadable(phone, 390);
  // Without the stream the list is asked for every few seconds, and while
  // no event is saved it stays as it is: each event's trace stays in its
  // item. (The station here saves events faster than that; the list is held
  // for the page.)
  const held = await (await fetch(`${base}/api/events`)).text();
  let askedAgain = 0;
  await phone.route("**/api/events", (route) => {
    askedAgain += 1;
    route.fulfill({ status: 200, contentType: "application/json", body: held });
  });
  await phone.waitForTimeout(8000);
  check(askedAgain >= 2, `without the stream the page asks for the list every few seconds (${askedAgain} in 8 s)`);
  const bare = await phone.evaluate(() => [...document.querySelectorAll("#events li")]
    .filter((li) => li.querySelector('a[href$=".mseed"]') && !li.querySelector(".event-trace"))
    .map((li) => li.dataset.key));
  check(bare.length === 0, `every event listed keeps its trace as the list is asked again${listed(bare)}`);
} catch (error) {
  failures.push(error.message);
  console.log(`FAIL ${error.message}`);
} finally {
  if (browser) await browser.close();
  station.kill("SIGTERM");
  const status = await new Promise((resolve) => station.on("exit", (code) => resolve(code)));
  check(status === 128 + 15, `the station ends cleanly on SIGTERM with browsers connected (status ${status})`);
  if (failures.length > 0) console.log(`station's standard error:\n${stationErrors}`);
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures.length === 0 ? "every check held" : `${failures.length} checks failed`);
process.exit(failures.length === 0 ? 0 : 1);

// The web monitor in a real browser: Debian's chromium, headless, driven by
// playwright-core. A station runs in a folder of its own (RANDOM mode on the
// real clock, paced to save an event every few seconds) with TALO_HTTP,
// TALO_SEEDLINK and TALO_ARCHIVE on free ports and in its folder. The page
// must load from the station, show its state, draw the live trace of every
// seismometer over SeedLink over WebSocket and keep it moving, draw the
// helicorder from the day files the station writes itself, list a newly
// saved event without a reload, and download the event file byte for byte;
// the screenshots at a phone's width and a desktop's are left in the output
// folder for a person to look at.
//
//   node monitor.mjs TALO OPTIONS_FILE OUTPUT_FOLDER
// Exit status 0 when every check holds, 1 when one fails, 77 when chromium
// or playwright-core is missing (the test is skipped; with
// TALO_REQUIRE_BROWSER=1, as in CI, that fails too).

import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const [taloProgram, optionsFile, outputFolder] = process.argv.slice(2);
const kChromium = process.env.TALO_CHROMIUM || "/usr/bin/chromium";
const kSkipped = process.env.TALO_REQUIRE_BROWSER === "1" ? 1 : 77;

let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch {
  console.log("playwright-core is missing: run make js-readers (npm ci in tests/browser), as make test does");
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

// The station's folder: the options of the demo station in RANDOM mode with
// half-buffers of 100 points and a save folder; the station makes its archive.
const work = fs.mkdtempSync(path.join(os.tmpdir(), "talo-browser-"));
const options = fs.readFileSync(optionsFile, "latin1")
  .replace(/^OperatingMode = \w+/m, "OperatingMode = Random")
  .replace(/^TemporaryBufferSize = \d+/m, "TemporaryBufferSize = 100");
fs.writeFileSync(path.join(work, "TALO.OPT"), options, "latin1");
fs.mkdirSync(path.join(work, "QUAKES"));

const port = await freePort();
const seedlinkPort = await freePort();
const base = `http://127.0.0.1:${port}`;
const station = spawn(taloProgram, [], {
  cwd: work,
  stdio: ["ignore", "ignore", "pipe"],
  env: { ...process.env, TALO_DISPLAY: "headless", TALO_CLOCK: "real", TALO_RATE: "20000",
         TALO_HTTP: `127.0.0.1:${port}`, TALO_SEEDLINK: `127.0.0.1:${seedlinkPort}`,
         TALO_ARCHIVE: path.join(work, "archive") },
});
let stationErrors = "";
station.stderr.on("data", (data) => { stationErrors += data; });

let browser;
try {
  await until("the station's web monitor", async () => (await fetch(`${base}/api/health`)).ok);
  browser = await chromium.launch({ executablePath: kChromium, args: ["--no-sandbox"] });

  // --- a desktop
  const desktop = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const pageErrors = [];
  desktop.on("pageerror", (error) => pageErrors.push(error.message));
  await desktop.goto(base);
  await desktop.waitForFunction(() => document.querySelectorAll("#state dt").length > 0);
  check((await desktop.textContent("#station-name")) === "Demo Station", "the page names the station");
  check((await desktop.textContent("#badge-mode")) === "RANDOM", "the page shows the mode");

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

  // The picture of the newest event is drawn.
  await desktop.waitForFunction(() => {
    const img = document.querySelector("#events li:first-child img");
    return img && img.complete && img.naturalWidth > 0;
  });
  check(true, "the newest event's picture is shown");
  // The helicorder: the monitored seismometer's day file, as the station writes it.
  await desktop.waitForFunction(() => document.querySelector("#heli sp-helicorder") !== null,
                                null, { timeout: 20000 });
  const heliStatus = await desktop.textContent("#heli-status");
  check(heliStatus.startsWith("XX.ABC..GHZ:"),
        `the helicorder is drawn from the station's own archive (${heliStatus})`);
  await desktop.waitForTimeout(1500);  // the helicorder's lines
  fs.mkdirSync(outputFolder, { recursive: true });
  await desktop.screenshot({ path: path.join(outputFolder, "monitor-desktop.png"), fullPage: true });
  check(pageErrors.length === 0, `no script error on the page ${pageErrors.join("; ")}`);

  // --- a phone
  const phone = await browser.newPage({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2,
                                        isMobile: true, hasTouch: true });
  await phone.goto(base);
  await phone.waitForFunction(() => document.querySelectorAll("#events li").length > 0);
  await phone.waitForTimeout(1500);
  const overflow = await phone.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  check(overflow <= 0, `the page fits a phone's width (${overflow} px too wide)`);
  await phone.screenshot({ path: path.join(outputFolder, "monitor-phone.png"), fullPage: true });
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

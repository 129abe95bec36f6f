// Reads a miniSEED file with seisplotjs and prints, for each channel, a line
// "NET.STA.LOC.CHA START RATE COUNT" (START in ISO 8601, UTC) and a line of
// its samples, for the end-to-end tests of talofile export.
//   node read-mseed.mjs FILE.mseed
import { readFileSync } from "node:fs";

// The Node entry point of seisplotjs defines its web components at import
// time, from classes a browser has; these stand in for them.
for (const name of ["HTMLElement", "HTMLDivElement", "HTMLCanvasElement", "HTMLSelectElement",
                    "HTMLInputElement", "HTMLButtonElement", "HTMLLabelElement", "SVGElement"]) {
  if (!(name in globalThis)) globalThis[name] = class {};
}
globalThis.customElements ??= { define() {}, get() { return undefined; } };

const { miniseed } = await import("seisplotjs");

const file = process.argv[2];
if (!file) {
  console.error("usage: node read-mseed.mjs FILE.mseed");
  process.exit(2);
}
const bytes = readFileSync(file);
const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
const records = miniseed.parseDataRecords(buffer);
for (const seismogram of miniseed.seismogramPerChannel(records)) {
  const start = seismogram.startTime.toUTC().toISO();
  console.log(`${seismogram.codes()} ${start} ${seismogram.sampleRate} ${seismogram.numPoints}`);
  console.log(Array.from(seismogram.y).join(" "));
}

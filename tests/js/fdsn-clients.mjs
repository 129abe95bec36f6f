// seisplotjs's own FDSN clients against a running station's web services:
// fdsnstation (the StationXML at the response level), fdsndataselect (the
// miniSEED of a window) and fdsnavailability (the extents). Prints one JSON
// object of what they read into OUT, for the end-to-end test.
//   node fdsn-clients.mjs PORT NET STA LOC CHA START END OUT  (LOC -- for none)
import { writeFileSync } from "node:fs";
import { DOMParser, Element, Node } from "@xmldom/xmldom";

// The Node entry point of seisplotjs defines its web components at import
// time, from classes a browser has; these stand in for them. StationXML is
// parsed with a DOMParser into Elements, which Node has not: xmldom's stand in.
for (const name of ["HTMLElement", "HTMLDivElement", "HTMLCanvasElement", "HTMLSelectElement",
                    "HTMLInputElement", "HTMLButtonElement", "HTMLLabelElement", "SVGElement"]) {
  if (!(name in globalThis)) globalThis[name] = class {};
}
globalThis.customElements ??= { define() {}, get() { return undefined; } };
globalThis.DOMParser = DOMParser;
globalThis.Element = Element;
globalThis.Node ??= Node;
// A browser's Element.children and its kin, the child elements, which xmldom's lacks.
const childElements = (node) => Array.from(node.childNodes).filter((n) => n.nodeType === 1);
for (const [name, get] of [["children", function () { return childElements(this); }],
                           ["firstElementChild", function () { return childElements(this)[0] ?? null; }],
                           ["childElementCount", function () { return childElements(this).length; }]]) {
  if (!(name in Element.prototype)) Object.defineProperty(Element.prototype, name, { get });
}

const { fdsnstation, fdsndataselect, fdsnavailability, luxon, util } = await import("seisplotjs");
// seisplotjs looks for a browser's window.fetch; Node's own stands in, without
// the referrer "seisplotjs" that a browser takes and Node's fetch refuses.
util.setDefaultFetch((url, init) => {
  const { referrer, referrerPolicy, ...rest } = init ?? {};
  return globalThis.fetch(url, rest);
});

const [port, net, sta, loc, cha, start, end, out] = process.argv.slice(2);
const at = (query) => query.protocol("http").host("127.0.0.1").port(Number(port));
const startTime = luxon.DateTime.fromISO(start, { zone: "utc" });
const endTime = luxon.DateTime.fromISO(end, { zone: "utc" });

const networks = await at(new fdsnstation.StationQuery())
  .networkCode(net).stationCode(sta).queryResponses();
const station = networks[0].stations[0];
const channels = station.channels.map((c) => ({
  code: c.channelCode, location: c.locationCode, rate: c.sampleRate,
  azimuth: c.azimuth, dip: c.dip,
  sensitivity: c.response?.instrumentSensitivity?.sensitivity ?? null,
  frequency: c.response?.instrumentSensitivity?.frequency ?? null,
}));

const seismograms = await at(new fdsndataselect.DataSelectQuery())
  .networkCode(net).stationCode(sta).locationCode(loc).channelCode(cha)
  .startTime(startTime).endTime(endTime).querySeismograms();
const series = seismograms.map((s) => ({
  codes: s.codes(), start: s.startTime.toUTC().toISO(), rate: s.sampleRate,
  // Segment by segment: a rate of many digits leaves seisplotjs's joins in doubt.
  samples: s.segments.flatMap((segment) => Array.from(segment.y)),
}));

const extents = await at(new fdsnavailability.AvailabilityQuery())
  .networkCode(net).stationCode(sta).extent();
const availability = extents.map((e) => ({
  codes: e.codes(), start: e.startTime.toUTC().toISO(), end: e.endTime.toUTC().toISO(),
}));

writeFileSync(out, JSON.stringify({
  network: networks[0].networkCode, station: station.stationCode,
  latitude: station.latitude, longitude: station.longitude, elevation: station.elevation,
  channels, series, availability,
}));
// Node's fetch keeps its connections open a while: the answer is complete.
process.exit(0);

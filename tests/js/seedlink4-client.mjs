// A SeedLink 4 client nobody here wrote: seisplotjs's seedlink4
// SeedlinkConnection over WebSocket (subprotocol SeedLink4.0). It asks the
// station STATION for COUNT packets of format FORMAT (SELECT *.2D or *.3D),
// with DATA and its arguments when given, closes, and prints a line a packet:
//   NUMBER FORMAT ID START RATE CRC FLAGS EXTRA SAMPLES...
// ID is the record's FDSN source identifier (miniSEED 3) or its codes
// (miniSEED 2); START its first sample's year,day,hour,minute,second,
// nanosecond as the miniSEED 3 header says them ("-" for miniSEED 2); CRC 1
// when seisplotjs's CRC-32C of the record equals the header's (miniSEED 3;
// "-" for 2); FLAGS the miniSEED 3 header's flags ("-" for 2); EXTRA its
// extra headers in JSON ("{}" for 2).
//   node --experimental-websocket seedlink4-client.mjs PORT STATION FORMAT COUNT [DATA-ARGS...]
// PORT is the station's on loopback, or a whole URL (wss://HOST:PORT/seedlink/
// through a reverse proxy).
for (const name of ["HTMLElement", "HTMLDivElement", "HTMLCanvasElement", "HTMLSelectElement",
                    "HTMLInputElement", "HTMLButtonElement", "HTMLLabelElement", "SVGElement"]) {
  if (!(name in globalThis)) globalThis[name] = class {};
}
globalThis.customElements ??= { define() {}, get() { return undefined; } };

const { seedlink4, mseed3 } = await import("seisplotjs");

const [port, station, format, countText, ...dataArgs] = process.argv.slice(2);
const count = Number(countText);
if (!port || !station || !["2", "3"].includes(format) || !count) {
  console.error("usage: node --experimental-websocket seedlink4-client.mjs PORT|URL STATION FORMAT COUNT [DATA-ARGS...]");
  process.exit(2);
}
const url = /^wss?:/.test(port) ? port : `ws://127.0.0.1:${port}/`;
// No step may hang the test.
setTimeout(() => { console.error("seedlink4-client: timed out"); process.exit(3); }, 60000).unref();

function line(packet) {
  if (packet.isMiniseed3()) {
    const record = packet.asMiniseed3();
    const h = record.header;
    const raw = new Uint8Array(packet._rawPayload.byteLength);
    raw.set(new Uint8Array(packet._rawPayload.buffer, packet._rawPayload.byteOffset,
                           packet._rawPayload.byteLength));
    raw.fill(0, mseed3.CRC_OFFSET, mseed3.CRC_OFFSET + 4);
    const crc = mseed3.calculateCRC32C(raw.buffer) === h.crc ? 1 : 0;
    const start = [h.year, h.dayOfYear, h.hour, h.minute, h.second, h.nanosecond].join(",");
    return `${packet.sequence} 3 ${h.identifier} ${start} ${h.sampleRate} ${crc} ${h.flags} ` +
      `${JSON.stringify(record.extraHeaders)} ${Array.from(record.decompress()).join(" ")}`;
  }
  const record = packet.asMiniseed();
  return `${packet.sequence} 2 ${record.codes()} - ${record.header.sampleRate} - - {} ` +
    `${Array.from(record.decompress()).join(" ")}`;
}

// The station may not listen yet: the connection is tried again.
async function session() {
  for (let tries = 0; ; ++tries) {
    const got = await new Promise((resolve) => {
      const packets = [];
      const request = [`STATION ${station}`, `SELECT *.${format}D`];
      if (dataArgs.length > 0) request.push(`DATA ${dataArgs.join(" ")}`);
      const connection = new seedlink4.SeedlinkConnection(
        url, request,
        (packet) => {
          packets.push(packet);
          if (packets.length === count) {
            connection.close();
            resolve(packets);
          }
        },
        // seisplotjs closes the connection itself on an error.
        (error) => resolve(packets.length > 0 ? packets : error));
      connection.connect();
    });
    if (Array.isArray(got)) return got;
    if (tries > 100) throw got;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

const packets = await session();
// Into a pipe, Node writes later: the exit waits until all is written.
process.stdout.write(packets.map((packet) => line(packet) + "\n").join(""), () => process.exit(0));

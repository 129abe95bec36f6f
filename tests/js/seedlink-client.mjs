// A SeedLink client nobody here wrote: seisplotjs's SeedlinkConnection over
// WebSocket. It takes COUNT records from the first one (DATA 000001), closes,
// waits PAUSE milliseconds, and resumes after the last record it got, as a
// client that lost its connection does; then it prints a line per record:
// "SEQUENCE NET.STA.LOC.CHA SAMPLES...".
//   node --experimental-websocket seedlink-client.mjs PORT COUNT PAUSE
for (const name of ["HTMLElement", "HTMLDivElement", "HTMLCanvasElement", "HTMLSelectElement",
                    "HTMLInputElement", "HTMLButtonElement", "HTMLLabelElement", "SVGElement"]) {
  if (!(name in globalThis)) globalThis[name] = class {};
}
globalThis.customElements ??= { define() {}, get() { return undefined; } };

const { seedlink } = await import("seisplotjs");

const [port, count, pause] = process.argv.slice(2).map(Number);
if (!port || !count) {
  console.error("usage: node --experimental-websocket seedlink-client.mjs PORT COUNT PAUSE");
  process.exit(2);
}
// No step may hang the test.
setTimeout(() => { console.error("seedlink-client: timed out"); process.exit(3); }, 30000).unref();

function session(command) {
  return new Promise((resolve, reject) => {
    const packets = [];
    const connection = new seedlink.SeedlinkConnection(
      `ws://127.0.0.1:${port}/`, ["STATION TALO XX", "SELECT HH?.D"],
      (packet) => {
        packets.push(packet);
        if (packets.length === count) {
          connection.close();
          resolve(packets);
        }
      },
      (error) => reject(error));
    connection.command = command;
    connection.connect();
  });
}

const hex = (sequence) => sequence.toString(16).toUpperCase().padStart(6, "0");
const first = await session("DATA 000001");
await new Promise((resolve) => setTimeout(resolve, pause));
const next = first[first.length - 1].sequence % 999999 + 1;
const second = await session(`DATA ${hex(next)}`);
const lines = [...first, ...second].map((packet) =>
  `${packet.sequence} ${packet.miniseed.codes()} ${Array.from(packet.miniseed.decompress()).join(" ")}\n`);
// Into a pipe, Node writes later: the exit waits until all is written.
process.stdout.write(lines.join(""), () => process.exit(0));

// Several line pages at once (--pages N), against the real program: every
// page gets every line from its handshake on, the log and the status count
// them, and a page that stops reading is dropped while the other keeps its
// lines.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const net = require("node:net");
const h = require("./harness");

const FRAME = "frame 5:0.5,0.25\nframe 5:0.75,0.25\nframe\n";
const LINES = ["0,A,0.500000,0.250000", "0,U,0.750000,0.250000", "0,R,-1.000000,-1.000000"];

test("two pages at once both get every line", async (t) => {
  const { program, page: first } = await h.programWithPage(t, h.NO_DISPLAY, ["--headless", "--pages", "2"]);
  const second = new h.Client();
  await second.open();
  await program.stdoutHas("Pages connected: 2 of 2.");
  await h.playScript(FRAME, ["--fps", "100"]);
  assert.deepEqual(await first.waitLines(3), LINES);
  assert.deepEqual(await second.waitLines(3), LINES);

  // Each page's lines name it; the first to leave leaves TUIO to the other.
  await first.close();
  // Its close frame ends it, as any frame from a page does, and then the
  // pages are counted again. The log's copy may come after the close is
  // seen, and the count's line is there once already, from the handshake.
  const ended = /^\[127\.0\.0\.1:\d+\] Could not find WebSocket KEY\.$/;
  await program.stdoutHas(() => {
    const lines = program.stdoutLines();
    const at = lines.findIndex((l) => ended.test(l));
    return at >= 0 && lines.slice(at + 1).includes("Pages connected: 1 of 2.");
  });
  assert.equal(h.udpBound(h.TUIO_PORT), true, "TUIO stays for the page that is left");
  await second.close();
  await h.tuioGone();
});

test("a page that stops reading is dropped, the other keeps its lines", async (t) => {
  const { program, page: reader } = await h.programWithPage(t, h.NO_DISPLAY, ["--headless", "--pages", "2"]);
  // A page that does its handshake and never reads again.
  const stuck = net.connect(h.WS_PORT, "127.0.0.1");
  t.after(() => stuck.destroy());
  stuck.on("error", () => {});
  await new Promise((resolve) => stuck.on("connect", resolve));
  stuck.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  await new Promise((resolve) => stuck.once("data", resolve));
  stuck.pause();
  await program.stdoutHas("Pages connected: 2 of 2.");

  // A fast stream until the stuck page is let go.
  const stream = h.runSender(["--port", String(h.TUIO_PORT), "--fingers", "20", "--fps", "1000", "--seconds", "60", "--hold"]);
  t.after(() => stream.sender.kill("SIGKILL"));
  await h.waitFor("the stuck page to be dropped", () =>
    program.stdoutLines().filter((l) => l === "Pages connected: 1 of 2.").length === 2);
  const why = program.stdoutLines().filter((l) => /^\[127\.0\.0\.1:\d+\] /.test(l) && !/Read \d+ bytes|FOUND|RESPONDING|Computed|Handshake complete|Connection from/.test(l));
  assert.ok(why.some((l) => / (socket send error: \d+|WARNING: incomplete send\.  Buffered sending is not implemented!!|Closing client: it reads too slowly.*)$/.test(l)), why.join("\n"));
  stream.sender.kill("SIGINT");
  await stream;
  // The reader was never dropped, and gets what comes next.
  assert.equal(reader.closed, false);
  // The stream's last lines may still be on their way to it (a slow build
  // on a busy machine): the script's two lines are the last it gets.
  const script = ["0,A,0.250000,0.750000", "0,R,-1.000000,-1.000000"];
  await h.playScript("frame 3:0.25,0.75\nframe\n", ["--fps", "100"]);
  await h.waitFor("the script's lines at the reader", () => reader.lines.slice(-2).join("\n") === script.join("\n"));
  assert.deepEqual(reader.lines.slice(-2), script);
});

test("a page that joins while a finger is down is told of it first, then gets what the other gets", async (t) => {
  // A raw TUIO page keeps TUIO open before any line page comes.
  const RAW_PORT = 3343;
  const program = new h.Program(h.NO_DISPLAY, ["--headless", "--pages", "2", "--tuio-ws-port", String(RAW_PORT)]);
  t.after(() => program.stop());
  await program.listening(RAW_PORT);
  const raw = new h.Client("ws://127.0.0.1:" + RAW_PORT);
  t.after(() => raw.ws.terminate());
  await raw.open();
  await h.tuioReady();
  // One finger, down and moving until the sender is stopped, which lifts it.
  const stream = h.runSender(["--port", String(h.TUIO_PORT), "--fingers", "1", "--fps", "60", "--seconds", "120", "--hold"]);
  t.after(() => stream.sender.kill("SIGKILL"));
  // Once the raw page has a few of its datagrams, the finger is down.
  await raw.waitLines(3);

  const first = new h.Client();
  t.after(() => first.ws.terminate());
  await first.open();
  await first.waitLines(3);
  const second = new h.Client();
  t.after(() => second.ws.terminate());
  await second.open();
  await second.waitLines(3);
  stream.sender.kill("SIGINT");
  await stream;
  const lift = "0,R,-1.000000,-1.000000";
  for (const page of [first, second]) await h.waitFor("the lift at a page", () => page.lines.includes(lift));

  // Each page: an add, moves, the lift; nothing before the add.
  const shape = /^0,A,[0-9.]+,[0-9.]+(\n0,U,[0-9.]+,[0-9.]+)*\n0,R,-1\.000000,-1\.000000$/;
  assert.match(first.lines.join("\n"), shape);
  assert.match(second.lines.join("\n"), shape);
  // After its add, the second page got exactly the first's last lines, and
  // its add is where the finger was in the first's stream just before them.
  const after = second.lines.slice(1);
  const at = first.lines.length - after.length;
  assert.ok(at >= 1, "the second page got more than the first");
  assert.deepEqual(first.lines.slice(at), after);
  const position = (line) => line.split(",").slice(2).join(",");
  assert.equal(position(second.lines[0]), position(first.lines[at - 1]));
});

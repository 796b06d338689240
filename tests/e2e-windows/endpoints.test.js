// The Windows program with both new endpoints: two line pages at once
// (--pages) both get every line, and a client of the raw TUIO endpoint
// (--tuio-ws-port) gets every TUIO datagram as one binary message, and a
// line page that joins while a finger is down is told of it first, under Wine.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { execFile } = require("node:child_process");
const WebSocket = require("ws");
const h = require("../e2e/harness");

function probe(what) {
  return new Promise((resolve, reject) =>
    execFile(process.env.QUORVEL_WINE, [process.env.QUORVEL_PROBE, what], { timeout: 60000 },
      (err, stdout, stderr) => (err ? reject(new Error("window_probe " + what + ": " + err.message + " " + stderr))
        : resolve(stdout.replace(/\r/g, "")))));
}

test("--pages 2 and --tuio-ws-port: two line pages and a raw TUIO page served at once", async (t) => {
  const RAW = 3343;
  const program = new h.Program({}, ["--headless", "--pages", "2", "--tuio-ws-port", String(RAW)]);
  t.after(() => program.stop());
  await h.waitFor("the program to listen on both ports", () => {
    if (program.exited) throw new Error("the program ended: " + JSON.stringify(program.exited) + "\n" + program.output);
    return h.tcpListening(h.WS_PORT) && h.tcpListening(RAW);
  });
  const raw = new WebSocket("ws://127.0.0.1:" + RAW);
  const datagrams = [];
  raw.on("message", (data, isBinary) => isBinary && datagrams.push(Buffer.from(data)));
  await h.waitFor("the raw page to open", () => raw.readyState === WebSocket.OPEN);
  await h.tuioReady();
  const first = new h.Client();
  await first.open();
  const second = new h.Client();
  await second.open();
  await program.stdoutHas("Pages connected: 2 of 2.");

  await h.playScript("frame 5:0.5,0.25\nframe\n", ["--fps", "100"]);
  const lines = ["0,A,0.500000,0.250000", "0,R,-1.000000,-1.000000"];
  assert.deepEqual(await first.waitLines(2), lines);
  assert.deepEqual(await second.waitLines(2), lines);
  await h.waitFor("the raw page's datagrams", () => datagrams.length >= 2);
  for (const d of datagrams) assert.equal(d.subarray(0, 8).toString("latin1"), "#bundle\0");

  raw.close();
  await first.close();
  await second.close();
  // Headless there is no window: ended as a service wrapper ends it.
  await probe("quit");
  await h.waitFor("the program to end after WM_QUIT", () => program.exited);
});

test("--pages 2 and --tuio-ws-port: a page that joins while a finger is down is told of it first", async (t) => {
  const RAW = 3343;
  const program = new h.Program({}, ["--headless", "--pages", "2", "--tuio-ws-port", String(RAW)]);
  t.after(() => program.stop());
  await h.waitFor("the program to listen on both ports", () => {
    if (program.exited) throw new Error("the program ended: " + JSON.stringify(program.exited) + "\n" + program.output);
    return h.tcpListening(h.WS_PORT) && h.tcpListening(RAW);
  });
  const raw = new h.Client("ws://127.0.0.1:" + RAW);
  t.after(() => raw.ws.terminate());
  await raw.open();
  await h.tuioReady();
  const stream = h.runSender(["--port", String(h.TUIO_PORT), "--fingers", "1", "--fps", "60", "--seconds", "120", "--hold"]);
  t.after(() => stream.sender.kill("SIGKILL"));
  await raw.waitLines(3);  // the finger is down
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
  const shape = /^0,A,[0-9.]+,[0-9.]+(\n0,U,[0-9.]+,[0-9.]+)*\n0,R,-1\.000000,-1\.000000$/;
  assert.match(first.lines.join("\n"), shape);
  assert.match(second.lines.join("\n"), shape);
  const after = second.lines.slice(1);
  const at = first.lines.length - after.length;
  assert.ok(at >= 1, "the second page got more than the first");
  assert.deepEqual(first.lines.slice(at), after);
  const position = (line) => line.split(",").slice(2).join(",");
  assert.equal(position(second.lines[0]), position(first.lines[at - 1]));
  raw.close();
  await first.close();
  await second.close();
  await probe("quit");
  await h.waitFor("the program to end after WM_QUIT", () => program.exited);
});

// The Windows program with both new endpoints: two line pages at once
// (--pages) both get every line, and a client of the raw TUIO endpoint
// (--tuio-ws-port) gets every TUIO datagram as one binary message, under Wine.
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

// The lines that tell the operator what is happening, each after the lines
// the program always wrote: a port another program holds, named with the
// system's reason and what to do.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const FRAME = "frame 5:0.5,0.25\nframe\n";
const LINES = ["0,A,0.500000,0.250000", "0,R,-1.000000,-1.000000"];

// The line a program writes right before the one that passes match.
async function lineWithTheOneBefore(program, match) {
  const line = await program.stdoutHas(match);
  const lines = program.stdoutLines();
  return [lines[lines.indexOf(line) - 1], line];
}

test("a second copy on the same ports names the port another program holds; one on other ports serves a table of its own", async (t) => {
  const { program: first, page } = await h.programWithPage(t, h.NO_DISPLAY, ["--headless"]);
  // The first copy now holds both ports: 3334 for its page, 3333 for TUIO.

  const second = new h.Program(h.NO_DISPLAY, ["--headless"]);
  t.after(() => second.stop());
  const [before, held] = await lineWithTheOneBefore(second, (l) => l.startsWith("TCP port "));
  assert.equal(before, "system call to bind() failed.");
  assert.match(held, /^TCP port 3334 on every interface could not be opened: [^\r\n]+ \(error \d+\)\. Another program holds the port, perhaps another Quorvel; choose another with --ws-port or in the Websocket Port box\.$/);
  assert.deepEqual(await second.stop(), { code: 0, signal: null });

  // Its own WebSocket port, but the TUIO port the first one holds.
  const third = new h.Program(h.NO_DISPLAY, ["--headless", "--ws-port", "4334"]);
  t.after(() => third.stop());
  await third.listening(4334);
  const thirdPage = new h.Client("ws://127.0.0.1:4334");
  await thirdPage.open();
  const [failed, udp] = await lineWithTheOneBefore(third, (l) => l.startsWith("UDP port "));
  assert.equal(failed, "Could not connect to TUIO events on the UDP socket.");
  assert.match(udp, /^UDP port 3333 on every interface could not be opened: [^\r\n]+ \(error \d+\)\. Another program holds the port, perhaps another Quorvel; choose another with --tuio-port or in the TUIO port box, and send TUIO there\.$/);
  await thirdPage.close();
  assert.deepEqual(await third.stop(), { code: 0, signal: null });

  // Two tables on one machine: other ports for both sides.
  const table = new h.Program(h.NO_DISPLAY, ["--headless", "--ws-port", "4334", "--tuio-port", "4333"]);
  t.after(() => table.stop());
  await table.listening(4334);
  const tablePage = new h.Client("ws://127.0.0.1:4334");
  await tablePage.open();
  await h.waitFor("TUIO on 4333", () => h.udpBound(4333));
  await h.playScript(FRAME, ["--fps", "100", "--port", "4333"]);
  assert.deepEqual(await tablePage.waitLines(2), LINES);
  assert.ok(!table.stdout.includes("could not be opened"), table.stdout);

  // And the first table goes on as before.
  await h.playScript(FRAME, ["--fps", "100"]);
  assert.deepEqual(await page.waitLines(2), LINES);
});

test("TUIO arriving: one line when a sender starts, with its source name, and one when it stopped, never one a frame", async (t) => {
  const { program, page } = await h.programWithPage(t, h.NO_DISPLAY, ["--headless"]);

  // A hundred frames from one sender.
  const frames = Array.from({ length: 100 }, (_, i) => `frame 5:0.${String(100 + i).padStart(3, "0")},0.5`).join("\n");
  await h.playScript(frames + "\nframe\n", ["--fps", "1000", "--source", "table-a@kiosk"]);
  await page.waitLines(101);
  const arrived = await program.stdoutHas((l) => l.startsWith("TUIO arriving from "));
  const m = /^TUIO arriving from 127\.0\.0\.1:(\d+) \(source "table-a@kiosk"\)\.$/.exec(arrived);
  assert.ok(m, arrived);
  // Nothing comes from it now: after a while the log says it stopped.
  await program.stdoutHas(`TUIO from 127.0.0.1:${m[1]} stopped: nothing came from it for 5 s.`);
  const told = program.stdoutLines().filter((l) => l.startsWith("TUIO "));
  assert.deepEqual(told, [arrived, `TUIO from 127.0.0.1:${m[1]} stopped: nothing came from it for 5 s.`]);
  await page.close();
});

// A second start of the Windows program on the ports the first one was
// started on, as a user who starts Quorvel twice does, with its window
// shown: the first copy comes to the front and the second ends with one line.
// A copy on another WebSocket port but the first one's TUIO port runs, and
// its log names the port another program holds, in the line after the one
// the program always wrote, with Winsock's number (10048, in use: neither
// copy asks for exclusive use, so a second plain bind is simply refused).
// And two tables on one PC: a copy on other ports serves a page and a
// tracker of its own while the first goes on. run.sh runs this in a network
// namespace with a Wine of its own.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("../e2e/harness");

const FRAME = "frame 5:0.5,0.25\nframe\n";
const LINES = ["0,A,0.500000,0.250000", "0,R,-1.000000,-1.000000"];
// Wine's first starts in a prefix take a while.
const START = h.DEADLINE;

// The line a program writes right before the one that passes match.
async function lineWithTheOneBefore(program, match) {
  const line = await program.stdoutHas(match);
  const lines = program.stdoutLines();
  return [lines[lines.indexOf(line) - 1], line];
}

async function listening(program, port) {
  await h.waitFor("the program to listen on " + port, () => {
    if (program.exited) throw new Error("the program ended: " + JSON.stringify(program.exited) + "\n" + program.output);
    return h.tcpListening(port);
  }, START);
}

test("a second start on the same ports brings the first forward and ends; one on other ports serves a table of its own", async (t) => {
  // Its window shown, its log also on standard output for the test to read.
  const first = new h.Program({}, ["--log-stdout"]);
  t.after(() => first.stop());
  await listening(first, h.WS_PORT);
  const page = new h.Client();
  await page.open();
  await h.tuioReady();
  // The first copy now holds both ports: 3334 for its page, 3333 for TUIO.

  // The same ports: the first copy's window comes to the front, and the
  // second start ends with one line saying so, having opened nothing.
  const second = new h.Program({}, ["--log-stdout"]);
  t.after(() => second.stop());
  const ended = await h.waitFor("the second start to end", () => second.exited, START);
  assert.deepEqual(ended, { code: 0, signal: null }, second.output);
  assert.deepEqual(second.stdoutLines(), ["quorvel: Quorvel already runs on the ports 3334 (WebSocket) and 3333 (TUIO): its window is brought to the front."]);
  await first.stdoutHas("Quorvel was started again on these ports: this window is brought to the front.");
  assert.ok(!first.stdout.includes("could not be opened"), first.stdout);

  // Its own WebSocket port, but the TUIO port the first one holds.
  const third = new h.Program({}, ["--log-stdout", "--ws-port", "4334"]);
  t.after(() => third.stop());
  await listening(third, 4334);
  const thirdPage = new h.Client("ws://127.0.0.1:4334");
  await thirdPage.open();
  const [failed, udp] = await lineWithTheOneBefore(third, (l) => l.startsWith("UDP port "));
  assert.equal(failed, "Could not connect to TUIO events on the UDP socket.");
  assert.match(udp, /^UDP port 3333 on every interface could not be opened: [^\r\n]+ \(error 10048\)\. Another program holds the port, perhaps another Quorvel; choose another with --tuio-port or in the TUIO port box, and send TUIO there\.$/);
  await thirdPage.close();
  await third.stop();

  // Two tables on one PC: other ports for both sides.
  const table = new h.Program({}, ["--log-stdout", "--ws-port", "4334", "--tuio-port", "4333"]);
  t.after(() => table.stop());
  await listening(table, 4334);
  const tablePage = new h.Client("ws://127.0.0.1:4334");
  await tablePage.open();
  await h.waitFor("TUIO on 4333", () => h.udpBound(4333), START);
  await h.playScript(FRAME, ["--fps", "100", "--port", "4333"]);
  assert.deepEqual(await tablePage.waitLines(2), LINES);
  assert.ok(!table.stdout.includes("could not be opened"), table.stdout);

  // And the first table goes on as before.
  await h.playScript(FRAME, ["--fps", "100"]);
  assert.deepEqual(await page.waitLines(2), LINES);
});

// The Windows program under Wine, driven from Linux as a user's tracker and
// browser would drive it: automatic mode serves one browser after another
// with the exact event lines of played frames (the same script as the Linux
// program's test), the window's log shows the Winsock lines, and closing the
// window ends the program cleanly. run.sh runs this in a network namespace
// with a Wine of its own.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { execFile } = require("node:child_process");
const h = require("../e2e/harness");

// Runs the window probe (window_probe.exe log|close) under the same Wine.
function probe(what) {
  return new Promise((resolve, reject) =>
    execFile(process.env.QUORVEL_WINE, [process.env.QUORVEL_PROBE, what], { timeout: 60000 },
      (err, stdout, stderr) => (err ? reject(new Error("window_probe " + what + ": " + err.message + " " + stderr))
        : resolve(stdout.replace(/\r/g, "")))));
}

// Waits until the window's log shows line in full.
async function logShows(line) {
  let text = "";
  try {
    await h.waitFor("the window's log to show " + JSON.stringify(line), async () => {
      text = await probe("log");
      return text.split("\n").includes(line);
    }, 30000);
  } catch (e) {
    e.message += "; it shows:\n" + text;
    throw e;
  }
}

const R = (id) => id + ",R,-1.000000,-1.000000";

// Each frame yields the lines beside it. Cursor IDs are the program's small
// numbers, not the sessions: a new finger takes the count of fingers down,
// or, when that number is not above the highest in use and numbers are free,
// the free number whose last finger lay nearest. A finger's state is its
// position, velocity and acceleration (the sender derives both from the
// path): a finger that stops yields lines until both have settled to zero,
// and only a set message that repeats the state exactly yields none.
const SCRIPT = `
frame 10:0.1,0.2                          # 0,A
frame 10:0.15,0.2                         # 0,U
frame 10:0.15,0.2 11:0.8,0.2              # 1,A, then 0,U: 10 stopped (velocity 0)
frame 10:0.15,0.2 11:0.8,0.2 12:0.5,0.7   # 2,A, then 0,U (acceleration 0); 11 unchanged
frame 11:0.8,0.2 12:0.5,0.7               # 0,R; 11 and 12 unchanged
frame 12:0.5,0.7                          # 1,R
frame 12:0.5,0.7 13:0.2,0.25              # 0 and 1 free, 0 lay nearest: 0,A
fseq 990
frame 12:0.6,0.7 13:0.2,0.25              # a late frame: dropped
fseq 1020
frame 12:0.55,0.7 13:0.2,0.25             # 2,U
fseq -1
frame 12:0.55,0.7 13:0.25,0.25            # a repeat marker is processed: 2,U (stopped), 0,U
frame 13:0.3,0.25 14:0.9,0.9              # removal, addition, update: 2,R 1,A 0,U
frame 14:0.9,0.9                          # 0,R; 14 unchanged
frame                                     # 1,R
`;
const EXPECTED = [
  "0,A,0.100000,0.200000",
  "0,U,0.150000,0.200000",
  "1,A,0.800000,0.200000",
  "0,U,0.150000,0.200000",
  "2,A,0.500000,0.700000",
  "0,U,0.150000,0.200000",
  R(0),
  R(1),
  "0,A,0.200000,0.250000",
  "2,U,0.550000,0.700000",
  "2,U,0.550000,0.700000",
  "0,U,0.250000,0.250000",
  R(2),
  "1,A,0.900000,0.900000",
  "0,U,0.300000,0.250000",
  R(0),
  R(1),
];

test("the Windows program serves browsers with exact event lines and ends when its window is closed", async (t) => {
  const program = new h.Program();
  t.after(() => program.stop());
  // Wine's first start in a prefix takes a while: a generous wait.
  await h.waitFor("the program to listen on " + h.WS_PORT, () => {
    if (program.exited) throw new Error("the program ended: " + JSON.stringify(program.exited) + "\n" + program.output);
    return h.tcpListening(h.WS_PORT);
  }, 60000);
  assert.equal(h.udpBound(h.TUIO_PORT), false, "TUIO waits for a browser");
  await logShows("WSAStartup successful");
  await logShows("Listening on port 3334");

  const first = new h.Client();
  await first.open();
  await h.tuioReady();
  await h.playScript(SCRIPT, ["--fps", "100", "--fseq-start", "1000"]);
  await first.waitLines(EXPECTED.length);
  await h.sleep(300); // nothing more may follow
  assert.deepEqual(first.lines, EXPECTED);
  await logShows("Handshake complete.  Ready to send TUIO events over WebSocket!");

  // One browser at a time: a second one waits until the first has gone,
  // then is served with fresh cursor numbers.
  const second = new h.Client();
  await h.sleep(300);
  assert.equal(second.ws.readyState, 0 /* CONNECTING */, "a second browser is not served alongside");
  await first.close();
  await second.open();
  await h.tuioReady();
  await h.playScript("frame 5:0.5,0.5\nframe 5:0.625,0.5\nframe\n", ["--fps", "100"]);
  await second.waitLines(3);
  await h.sleep(200);
  assert.deepEqual(second.lines, ["0,A,0.500000,0.500000", "0,U,0.625000,0.500000", R(0)]);

  // Closing the window ends the program with status 0, its ports freed.
  await probe("close");
  const ended = await h.waitFor("the program to end after WM_CLOSE", () => program.exited, 30000);
  assert.deepEqual(ended, { code: 0, signal: null }, program.output);
  assert.equal(h.tcpListening(h.WS_PORT), false);
  assert.equal(h.udpBound(h.TUIO_PORT), false);
  await h.waitFor("the second browser to see the close", () => second.closed);
});

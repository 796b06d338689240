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
// On a loaded machine Wine now and then ends a program that has only just
// started, with a failure and before it has written anything (the unit
// tests' runner, cmake/run-under-wine.sh, meets the same); such a start is
// made again, a few times. Every failure of the probe itself writes a line.
function probe(what, tries = 3) {
  return new Promise((resolve, reject) =>
    execFile(process.env.QUORVEL_WINE, [process.env.QUORVEL_PROBE, what], { timeout: 60000 },
      (err, stdout, stderr) => {
        if (!err) return resolve(stdout.replace(/\r/g, ""));
        if (tries > 1 && stdout === "" && stderr === "" && !err.killed) {
          console.log("window_probe " + what + " ended by Wine before it ran (" + err.message.trim() + "); once more");
          return resolve(probe(what, tries - 1));
        }
        reject(new Error("window_probe " + what + ": " + err.message + " " + stderr));
      }));
}

// Waits until the window's log shows line in full.
async function logShows(line) {
  let text = "";
  try {
    await h.waitFor("the window's log to show " + JSON.stringify(line), async () => {
      text = await probe("log");
      return text.split("\n").includes(line);
    });
  } catch (e) {
    e.message += "; it shows:\n" + text;
    throw e;
  }
}

// The same script and lines as the Linux program's automatic-mode test.
const { R, SCRIPT, EXPECTED } = require("../e2e/automatic_script");

test("the Windows program serves browsers with exact event lines and ends when its window is closed", async (t) => {
  const program = new h.Program();
  t.after(() => program.stop());
  // Wine's first start in a prefix takes a while: a generous wait.
  await h.waitFor("the program to listen on " + h.WS_PORT, () => {
    if (program.exited) throw new Error("the program ended: " + JSON.stringify(program.exited) + "\n" + program.output);
    return h.tcpListening(h.WS_PORT);
  });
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
  const ended = await h.waitFor("the program to end after WM_CLOSE", () => program.exited);
  assert.deepEqual(ended, { code: 0, signal: null }, program.output);
  assert.equal(h.tcpListening(h.WS_PORT), false);
  assert.equal(h.udpBound(h.TUIO_PORT), false);
  await h.waitFor("the second browser to see the close", () => second.closed);
});

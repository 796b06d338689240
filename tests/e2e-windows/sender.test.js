// The Windows TUIO sender under Wine, played into the Windows program as a
// Windows user without a table would do it: the shipped example script,
// from the folder it is in, reaches the page as the same lines as the
// Linux sender's; markers and blobs go out beside the fingers; and it says
// that it records and replays nothing. run.sh runs this in a network
// namespace with a Wine of its own.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { spawn } = require("node:child_process");
const h = require("../e2e/harness");

const SENDER = process.env.QUORVEL_WIN_SENDER;
const EXAMPLES = path.join(__dirname, "../../tools/examples");

// The Windows sender under the tests' Wine, from the examples folder. On a
// loaded machine Wine now and then ends a program that has only just
// started, with a failure and before it has written anything (as
// cmake/run-under-wine.sh meets it for the unit tests): such a start is made
// again, at most twice, with a line saying so. The sender writes a line in
// every other outcome.
function winSender(args, tries = 3) {
  return new Promise((resolve) => {
    const p = spawn(process.env.QUORVEL_WINE, [SENDER, ...args], { cwd: EXAMPLES, stdio: ["ignore", "pipe", "pipe"] });
    const got = { out: "", err: "" };
    p.stdout.on("data", (d) => (got.out += d));
    p.stderr.on("data", (d) => (got.err += d));
    p.on("close", (code) => {
      if (code !== 0 && got.out === "" && got.err === "" && tries > 1) {
        console.log("the Windows sender was ended by Wine before it ran (status " + code + "); once more");
        return resolve(winSender(args, tries - 1));
      }
      resolve({ code, out: got.out.replace(/\r/g, ""), err: got.err.replace(/\r/g, "") });
    });
  });
}

const R = "0,R,-1.000000,-1.000000";
// swipe.txt: a tap in the middle, then a finger from x 0.1 to 0.9 at y 0.4.
const SWIPE = ["0,A,0.500000,0.500000", R, "0,A,0.100000,0.400000"]
  .concat([2, 3, 4, 5, 6, 7, 8, 9].map((i) => `0,U,0.${i}00000,0.400000`), [R]);

test("the Windows sender plays the example scripts and moving fingers into the Windows program", { skip: !SENDER && "no Windows sender" }, async (t) => {
  const program = new h.Program();
  t.after(() => program.stop());
  await h.waitFor("the program to listen on " + h.WS_PORT, () => {
    if (program.exited) throw new Error("the program ended: " + JSON.stringify(program.exited) + "\n" + program.output);
    return h.tcpListening(h.WS_PORT);
  });
  const page = new h.Client();
  await page.open();
  await h.tuioReady();

  const swipe = await winSender(["--script", "swipe.txt"]);
  assert.equal(swipe.code, 0, swipe.err);
  assert.match(swipe.out, /^quorvel-tuio-send: sent 13 frames in 13 datagrams to 127\.0\.0\.1:3333\n$/);
  assert.deepEqual(await page.waitLines(SWIPE.length), SWIPE);

  // Fingers with markers and a blob: the program passes on the fingers.
  const before = page.lines.length;
  const moving = await winSender(["--fingers", "2", "--hold", "--objects", "1", "--blobs", "1", "--fps", "30", "--seconds", "0.5"]);
  assert.equal(moving.code, 0, moving.err);
  assert.match(moving.out, /sent 16 frames in 48 datagrams/);
  await h.waitFor("both fingers to be lifted", () => page.lines.slice(before).filter((l) => /^[01],R,/.test(l)).length === 2);
  const lines = page.lines.slice(before);
  assert.deepEqual(lines.filter((l) => /,A,/.test(l)).map((l) => l.split(",")[0]).sort(), ["0", "1"]);

  const help = await winSender(["--help"]);
  assert.equal(help.code, 0);
  assert.match(help.out, /This Windows build has no --record and --replay/);
  const replay = await winSender(["--replay", "table.pcap"]);
  assert.equal(replay.code, 2);
  assert.match(replay.err, /--replay is not in the Windows build/);
  await page.close();
});

// The sender's markers, blobs and TUIO 2.0 into the real program: the
// example script with a marker, a blob and a tap reaches a page that asks
// for objects as the lines of each, and the same script in TUIO 2.0 gives
// the same lines.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness");

const OBJECTS = fs.readFileSync(path.join(__dirname, "../../tools/examples/objects.txt"), "utf8");
const kind = (lines, letter) => lines.filter((l) => (letter === "c" ? /^[0-9]/.test(l) : l.startsWith(letter)));

test("the example script's marker, blob and tap reach the page alike in TUIO 1.1 and 2.0", async (t) => {
  const { page } = await h.programWithPage(t, h.NO_DISPLAY, ["--headless", "--objects"]);
  const runs = [];
  for (const profile of [[], ["--tuio2"]]) {
    const before = page.lines.length;
    await h.playScript(OBJECTS, ["--fps", "50", ...profile]);
    // The script ends with everything lifted: an R line for the marker, the
    // blob and the finger.
    await h.waitFor("everything to be lifted", () => {
      const lines = page.lines.slice(before);
      return ["o", "b", "c"].every((k) => kind(lines, k).some((l) => l.split(",")[1] === "R"));
    });
    await h.sleep(300);
    runs.push(page.lines.slice(before));
  }
  const [lines11, lines20] = runs;
  const objects = kind(lines11, "o");
  assert.deepEqual(objects.slice(0, 2), ["o0,A,0.500000,0.500000,4,0.000000", "o0,U,0.500000,0.500000,4,0.400000"]);
  assert.equal(objects[objects.length - 1].split(",").slice(0, 2).join(","), "o0,R");
  assert.deepEqual(kind(lines11, "b")[0], "b0,A,0.200000,0.700000,0.000000,0.100000,0.060000,0.006000");
  assert.deepEqual(kind(lines11, "c"), ["0,A,0.800000,0.300000", "0,R,-1.000000,-1.000000"]);
  for (const k of ["o", "b", "c"]) assert.deepEqual(kind(lines20, k), kind(lines11, k), "the " + k + " lines in TUIO 2.0");
});

// An OSC command-line tool sends each message from a process of its own, so
// from a new port each time: alive, set and fseq still make one frame.
test("TUIO sent message by message with liblo's oscsend reaches the page", async (t) => {
  const { execFileSync } = require("node:child_process");
  try {
    execFileSync("sh", ["-c", "command -v oscsend"], { stdio: "ignore" });
  } catch {
    t.skip("oscsend (Debian package liblo-tools) is not installed: run scripts/setup-tests.sh");
    return;
  }
  const { page } = await h.programWithPage(t, h.NO_DISPLAY, ["--headless"]);
  const oscsend = (...args) => execFileSync("oscsend", ["127.0.0.1", String(h.TUIO_PORT), "/tuio/2Dcur", ...args]);
  oscsend("si", "alive", "3");
  oscsend("sifffff", "set", "3", "0.25", "0.5", "0", "0", "0");
  oscsend("si", "fseq", "1");
  await page.waitLines(1);
  oscsend("s", "alive");
  oscsend("si", "fseq", "2");
  await page.waitLines(2);
  assert.deepEqual(page.lines, ["0,A,0.250000,0.500000", "0,R,-1.000000,-1.000000"]);
});

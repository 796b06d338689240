// Automatic mode as a user meets it: the program opens its WebSocket port by
// itself, connects TUIO once a browser is served, sends every finger event
// as one line in order, drops TUIO when the browser leaves and serves the
// next one.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const { R, SCRIPT, EXPECTED } = require("./automatic_script");

test("automatic mode serves one browser after another with exact event lines", async (t) => {
  const program = new h.Program();
  t.after(() => program.stop());
  await program.listening();
  assert.equal(h.udpBound(h.TUIO_PORT), false, "TUIO waits for a browser");

  const first = new h.Client();
  await first.open();
  await h.tuioReady();
  await h.playScript(SCRIPT, ["--fps", "100", "--fseq-start", "1000"]);
  await first.waitLines(EXPECTED.length);
  await h.sleep(300); // nothing more may follow
  assert.deepEqual(first.lines, EXPECTED);

  // One browser at a time: a second one waits until the first has gone.
  const second = new h.Client();
  await h.sleep(300);
  assert.equal(second.ws.readyState, 0 /* CONNECTING */, "a second browser is not served alongside");

  await first.close();
  await second.open();
  // The program dropped TUIO with the first browser and takes it up again
  // for the second, with fresh cursor numbers.
  await h.tuioReady();
  await h.playScript("frame 5:0.5,0.5\nframe 5:0.625,0.5\nframe\n", ["--fps", "100"]);
  await second.waitLines(3);
  await h.sleep(200);
  assert.deepEqual(second.lines, ["0,A,0.500000,0.500000", "0,U,0.625000,0.500000", R(0)]);

  // A hundred fingers at once do not fit one datagram: the sender splits
  // the frame, every part with the whole alive list and fseq -1 but the last.
  const xOf = (i) => "0." + String((i + 1) * 9000).padStart(6, "0");
  const many = Array.from({ length: 100 }, (_, i) => `${i + 100}:${xOf(i)},0.5`);
  second.lines.length = 0;
  await h.playScript("frame " + many.join(" ") + "\nframe\n", ["--fps", "20"]);
  await second.waitLines(200);
  // Which finger takes which number within one frame is the program's
  // choice; that the numbers are 0 to 99 and every position arrived is not.
  const downs = second.lines.slice(0, 100).map((l) => l.split(","));
  assert.deepEqual(downs.map((f) => Number(f[0])).sort((a, b) => a - b), [...Array(100).keys()]);
  assert.deepEqual(downs.map((f) => f.slice(1).join(",")).sort(),
    Array.from({ length: 100 }, (_, i) => `A,${xOf(i)},0.500000`).sort());
  assert.deepEqual(second.lines.slice(100).sort(), Array.from({ length: 100 }, (_, i) => R(i)).sort());

  await second.close();
  await h.tuioGone();
  assert.ok(h.tcpListening(h.WS_PORT), "still listening for the next browser");
  assert.ok(program.alive(), program.output);
});

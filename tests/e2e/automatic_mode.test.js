// Automatic mode as a user meets it: the program opens its WebSocket port by
// itself, connects TUIO once a browser is served, sends every finger event
// as one line in order, drops TUIO when the browser leaves and serves the
// next one.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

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

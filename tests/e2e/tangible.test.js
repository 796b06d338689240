// Tangible tables and every tracker, end to end: objects and blobs reach a
// page that wants them (--objects, or ?objects in its address) and no other;
// TUIO 2.0 gives the same cursor lines as TUIO 1.1; a tracker that vanishes
// with a finger down has it lifted, one that only sends changes keeps a
// resting finger; --lift-after, --tuio-from and --tuio-listen-address.
// The datagrams are built here, with a small OSC writer of our own (osc.js).
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const dgram = require("node:dgram");
const { spawn } = require("node:child_process");
const h = require("./harness");

// --- OSC ------------------------------------------------------------------

const { message, bundle, i } = require("./osc");

// TUIO 1.1: one frame of a profile, its sets given as [session, ...values].
function frame11(profile, alive, sets, fseq) {
  return bundle(
    message(profile, "alive", ...alive.map(i)),
    ...sets.map(([s, ...v]) => message(profile, "set", i(s), ...v.map((x) => (typeof x === "object" ? x : x)))),
    message(profile, "fseq", i(fseq)),
  );
}
const cursors = (alive, fingers, fseq) =>
  frame11("/tuio/2Dcur", alive, fingers.map(([s, x, y]) => [s, x, y, 0, 0, 0]), fseq);
// TUIO 2.0: a frame of pointers.
const pointers = (id, alive, fingers, source = "table:0@e2e") =>
  bundle(
    message("/tuio2/frm", i(id), { t: [3900000000, 0] }, i((640 << 16) | 480), source),
    ...fingers.map(([s, x, y]) => message("/tuio2/ptr", i(s), i(0), i(0), x, y, 0, 0, 0, 0)),
    message("/tuio2/alv", ...alive.map(i)),
  );

// A tracker: one UDP socket (one sender for the program), bound where asked.
class Tracker {
  constructor(address = "127.0.0.1") {
    this.address = address;
    this.socket = dgram.createSocket("udp4");
    this.bound = new Promise((resolve) => this.socket.bind(0, address, resolve));
  }
  async send(...datagrams) {
    await this.bound;
    for (const d of datagrams)
      await new Promise((resolve, reject) =>
        this.socket.send(d, h.TUIO_PORT, "127.0.0.1", (e) => (e ? reject(e) : resolve())));
  }
  port() {
    return this.socket.address().port;
  }
  close() {
    this.socket.close();
  }
}

const DOWN = "0,A,0.500000,0.250000";
const UP = "0,R,-1.000000,-1.000000";

// --- objects and blobs ------------------------------------------------------

const objectFrames = () => [
  frame11("/tuio/2Dobj", [20], [[20, i(5), 0.5, 0.25, 1.5, 0, 0, 0, 0, 0]], 1),
  frame11("/tuio/2Dblb", [21], [[21, 0.1, 0.2, 0.3, 0.4, 0.5, 0.0625, 0, 0, 0, 0, 0]], 1),
  frame11("/tuio/2Dobj", [20], [[20, i(5), 0.75, 0.5, 2, 0, 0, 0, 0, 0]], 2),
  frame11("/tuio/2Dobj", [], [], 3),
  frame11("/tuio/2Dblb", [], [], 2),
  cursors([7], [[7, 0.5, 0.25]], 1),
  cursors([], [], 2),
];
const OBJECT_LINES = [
  "o0,A,0.500000,0.250000,5,1.500000",
  "b0,A,0.100000,0.200000,0.300000,0.400000,0.500000,0.062500",
  "o0,U,0.750000,0.500000,5,2.000000",
  "o0,R,0.750000,0.500000,5,2.000000",
  "b0,R,0.100000,0.200000,0.300000,0.400000,0.500000,0.062500",
  DOWN,
  UP,
];

test("objects and blobs reach a page with --objects, and one that asks with ?objects; no other", async (t) => {
  const withOption = new h.Program(h.NO_DISPLAY, ["--headless", "--objects"]);
  t.after(() => withOption.stop());
  await withOption.listening();
  let page = new h.Client();
  await page.open();
  await h.tuioReady();
  const tracker = new Tracker();
  t.after(() => tracker.close());
  await tracker.send(...objectFrames());
  assert.deepEqual(await page.waitLines(OBJECT_LINES.length), OBJECT_LINES);
  await page.close();
  await h.tuioGone();
  assert.equal((await withOption.stop()).code, 0);

  const plain = new h.Program(h.NO_DISPLAY, ["--headless"]);
  t.after(() => plain.stop());
  await plain.listening();
  // A page that asks for them.
  page = new h.Client("ws://127.0.0.1:" + h.WS_PORT + "/?objects");
  await page.open();
  await h.tuioReady();
  await tracker.send(...objectFrames());
  assert.deepEqual(await page.waitLines(OBJECT_LINES.length), OBJECT_LINES);
  await page.close();
  await h.tuioGone();
  // One that does not: the cursor lines alone, as ever; the last line
  // marks the end of what the tracker sent.
  page = new h.Client("ws://127.0.0.1:" + h.WS_PORT + "/?objects=0");
  await page.open();
  await h.tuioReady();
  await tracker.send(...objectFrames(), cursors([8], [[8, 0.5, 0.25]], 3), cursors([], [], 4));
  assert.deepEqual(await page.waitLines(4), [DOWN, UP, DOWN, UP]);
  await page.close();
});

// --- TUIO 2.0 ---------------------------------------------------------------

test("a TUIO 2.0 sender gives the same cursor lines as the same touches in TUIO 1.1", async (t) => {
  const { program, page } = await h.programWithPage(t, h.NO_DISPLAY, ["--headless"]);
  const touches = [
    [[7], [[7, 0.25, 0.5]]],
    [[7, 9], [[7, 0.3, 0.5], [9, 0.75, 0.75]]],
    [[9], [[9, 0.625, 0.75]]],
    [[], []],
  ];
  const tuio11 = new Tracker();
  t.after(() => tuio11.close());
  await tuio11.send(...touches.map(([alive, f], n) => cursors(alive, f, n + 1)));
  const lines11 = [...(await page.waitLines(6))];
  assert.equal(lines11.length, 6, lines11.join(" | "));
  const tuio20 = new Tracker();
  t.after(() => tuio20.close());
  await tuio20.send(...touches.map(([alive, f], n) => pointers(n + 1, alive, f)));
  const all = await page.waitLines(12);
  assert.deepEqual(all.slice(6), lines11);
  const arrived = await program.stdoutHas((l) => l.startsWith("TUIO 2.0 arriving from "));
  assert.equal(arrived, `TUIO 2.0 arriving from 127.0.0.1:${tuio20.port()} (source "table:0@e2e").`);
});

// --- the lift ---------------------------------------------------------------

// A tracker process that sends a frame every 20 ms, the finger resting, until
// it is killed; it says "sent 10" once ten frames have gone.
function steadyTrackerProcess(port) {
  const script = `
    const dgram = require("node:dgram");
    const s = dgram.createSocket("udp4");
    const frame = Buffer.from(process.argv[1], "base64");
    let sent = 0;
    setInterval(() => s.send(frame, ${port}, "127.0.0.1", () => {
      if (++sent === 10) process.stdout.write("sent 10\\n");
    }), 20);
  `;
  const p = spawn(process.execPath, ["-e", script, cursors([7], [[7, 0.5, 0.25]], 1).toString("base64")], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  p.out = "";
  p.stdout.on("data", (d) => (p.out += d));
  return p;
}

test("a tracker killed while a finger is down has the finger lifted", async (t) => {
  const { program, page } = await h.programWithPage(t, h.NO_DISPLAY, ["--headless"]);
  const tracker = steadyTrackerProcess(h.TUIO_PORT);
  t.after(() => tracker.kill("SIGKILL"));
  assert.deepEqual(await page.waitLines(1), [DOWN]);
  // Only once it has repeated a frame is it one that sends every frame.
  await h.waitFor("ten frames sent", () => tracker.out.includes("sent 10"));
  await h.tuioDrained();
  tracker.kill("SIGKILL");
  assert.deepEqual(await page.waitLines(2), [DOWN, UP]);
  const lifted = await program.stdoutHas((l) => l.includes("sent nothing for"));
  assert.match(lifted, /^TUIO from 127\.0\.0\.1:\d+ sent nothing for \d+\.\d s; its touch was lifted\.$/);
});

// A camera tracker at 60 frames a second: first frames with nothing on it,
// then a finger that jitters by a hair every frame, until it is killed.
function jitteringTrackerProcess(port) {
  const script = `
    const dgram = require("node:dgram");
    const s = dgram.createSocket("udp4");
    const empty = Buffer.from(process.argv[1], "base64");
    const frames = [Buffer.from(process.argv[2], "base64"), Buffer.from(process.argv[3], "base64")];
    let sent = 0;
    setInterval(() => {
      const f = sent < 30 ? Buffer.from(empty) : Buffer.from(frames[sent % 2]);
      f.writeInt32BE(++sent, f.length - 4);  // fseq, the frame's last argument
      s.send(f, ${port}, "127.0.0.1");
    }, 16);
  `;
  const args = [cursors([], [], 1), cursors([7], [[7, 0.5, 0.25]], 1), cursors([7], [[7, 0.5009765625, 0.25]], 1)];
  return spawn(process.execPath, ["-e", script, ...args.map((b) => b.toString("base64"))], { stdio: "ignore" });
}

test("a jittering tracker that vanishes after a page reload has its finger lifted", async (t) => {
  const { page } = await h.programWithPage(t, h.NO_DISPLAY, ["--headless"]);
  const tracker = jitteringTrackerProcess(h.TUIO_PORT);
  t.after(() => tracker.kill("SIGKILL"));
  await page.waitLines(1);
  // The page reloads: automatic mode drops TUIO with it and opens it again
  // for the next, whose client starts afresh.
  await page.close();
  await h.tuioGone();
  const next = new h.Client();
  await next.open();
  await h.tuioReady();
  const [down] = await next.waitLines(1);
  assert.match(down, /^0,A,/);
  tracker.kill("SIGKILL");
  await h.waitFor("the finger to be lifted", () => next.lines.includes(UP));
  assert.deepEqual(next.lines.filter((l) => !l.startsWith("0,U,")), [down, UP]);
});

test("a sender of changes only keeps a resting finger down; --lift-after lifts it", async (t) => {
  const { program, page } = await h.programWithPage(t, h.NO_DISPLAY, ["--headless"]);
  const tracker = new Tracker();
  t.after(() => tracker.close());
  await tracker.send(cursors([7], [[7, 0.5, 0.25]], 1));
  assert.deepEqual(await page.waitLines(1), [DOWN]);
  // Five seconds of nothing from it, which the log tells of.
  await program.stdoutHas(`TUIO from 127.0.0.1:${tracker.port()} stopped: nothing came from it for 5 s.`);
  // The finger is still down: it moves, and nothing lifted it before.
  await tracker.send(cursors([7], [[7, 0.625, 0.25]], 2));
  assert.deepEqual(await page.waitLines(2), [DOWN, "0,U,0.625000,0.250000"]);
  await tracker.send(cursors([], [], 3));
  await page.waitLines(3);
  await page.close();
  assert.equal((await program.stop()).code, 0);

  const lifting = new h.Program(h.NO_DISPLAY, ["--headless", "--lift-after", "1.5"]);
  t.after(() => lifting.stop());
  await lifting.listening();
  const next = new h.Client();
  await next.open();
  await h.tuioReady();
  await tracker.send(cursors([7], [[7, 0.5, 0.25]], 10));
  assert.deepEqual(await next.waitLines(2), [DOWN, UP]);
  await lifting.stdoutHas(`TUIO from 127.0.0.1:${tracker.port()} sent nothing for 1.5 s; its touch was lifted.`);
});

test("--lift-after never keeps a vanished tracker's finger down", async (t) => {
  const { program, page } = await h.programWithPage(t, h.NO_DISPLAY, ["--headless", "--lift-after", "never"]);
  const tracker = new Tracker();
  t.after(() => tracker.close());
  for (let f = 1; f <= 5; ++f) await tracker.send(cursors([7], [[7, 0.5, 0.25]], f));
  assert.deepEqual(await page.waitLines(1), [DOWN]);
  await program.stdoutHas(`TUIO from 127.0.0.1:${tracker.port()} stopped: nothing came from it for 5 s.`);
  await tracker.send(cursors([], [], 6));
  assert.deepEqual(await page.waitLines(2), [DOWN, UP]);
  assert.ok(!program.stdout.includes("sent nothing for"), program.stdout);
});

// --- whom TUIO is taken from -----------------------------------------------

test("--tuio-from decodes only the senders listed and names the others; --tuio-listen-address", async (t) => {
  const { program, page } = await h.programWithPage(t, h.NO_DISPLAY, [
    "--headless", "--tuio-from", "127.0.0.2", "--tuio-listen-address", "127.0.0.1",
  ]);
  await program.stdoutHas("Receiving TUIO on address 127.0.0.1 only, not on every interface.");
  const stranger = new Tracker("127.0.0.1");
  t.after(() => stranger.close());
  await stranger.send(cursors([5], [[5, 0.9, 0.9]], 1), cursors([], [], 2));
  await program.stdoutHas(
    `TUIO from 127.0.0.1:${stranger.port()} ignored: it is not in the --tuio-from list (1 datagrams so ignored since the last such line).`);
  const listed = new Tracker("127.0.0.2");
  t.after(() => listed.close());
  await listed.send(cursors([7], [[7, 0.5, 0.25]], 1), cursors([], [], 2));
  assert.deepEqual(await page.waitLines(2), [DOWN, UP]);
  // The stranger's datagrams since were counted, not logged one by one.
  await stranger.send(cursors([5], [[5, 0.9, 0.9]], 3));
  await h.tuioDrained();
  assert.equal(program.stdoutLines().filter((l) => l.includes("--tuio-from list")).length, 1);
});

test("--tuio-listen-address on an address this machine does not have says so", async (t) => {
  const program = new h.Program(h.NO_DISPLAY, ["--headless", "--tuio-listen-address", "192.0.2.1"]);
  t.after(() => program.stop());
  await program.listening();
  const page = new h.Client();
  await page.open();
  const line = await program.stdoutHas((l) => l.startsWith("UDP port 3333 on "));
  assert.match(line, /^UDP port 3333 on 192\.0\.2\.1 could not be opened: [^\r\n]+\. That address is not one of this machine's; choose another with --tuio-listen-address\.$/);
  await page.close();
});

// --- senders kept apart -----------------------------------------------------

test("a forger on the same port, numbered ahead and sending empty frames, neither starves nor lifts the tracker", async (t) => {
  const { page } = await h.programWithPage(t, h.NO_DISPLAY, ["--headless"]);
  const tracker = new Tracker();
  const forger = new Tracker();
  t.after(() => tracker.close());
  t.after(() => forger.close());
  const moves = 50;
  for (let f = 1; f <= moves; ++f) {
    await forger.send(cursors([], [], f + 20), frame11("/tuio/2Dcur", [], [], f + 20));
    await tracker.send(cursors([7], [[7, 0.25 + f / 256, 0.25]], f));
  }
  await tracker.send(cursors([], [], moves + 1));
  const lines = await page.waitLines(moves + 1);
  assert.equal(lines[0], "0,A,0.253906,0.250000");
  assert.equal(lines.filter((l) => l.startsWith("0,U,")).length, moves - 1);
  assert.deepEqual(lines.slice(moves), [UP]);
});

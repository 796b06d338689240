// The page module's parsing, touch tracking and reconnecting, with a stand-in
// WebSocket class, and the pure parts of its event emulation: where a
// position lands on the page and what counts as a tap. The events themselves
// are checked in a real Chromium by the end-to-end tests.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const QT = require(path.join(__dirname, "..", "..", "web", "quorvel-touch.js"));
// The module's inner parts, which are not its interface.
const inner = QT[Symbol.for("quorvel-touch internals")];

test("parseLine reads event lines and refuses everything else", () => {
  const good = [
    ["0,A,0.500000,0.250000", { id: 0, op: "A", x: 0.5, y: 0.25 }],
    ["12,U,1.000000,0.000000", { id: 12, op: "U", x: 1, y: 0 }],
    ["3,R,-1.000000,-1.000000", { id: 3, op: "R", x: -1, y: -1 }],
    ["-2147483648,U,-0.010000,1.020000", { id: -2147483648, op: "U", x: -0.01, y: 1.02 }],
  ];
  for (const [line, want] of good) assert.deepEqual(QT.parseLine(line), want, line);
  const bad = [
    "", "hello from the operator", "0,A,0.5", "0,A,0.5,0.5,", "0,X,0.5,0.5", "0,a,0.5,0.5",
    " 0,A,0.5,0.5", "0, A,0.5,0.5", "0,A,nan,0.5", "0,A,inf,0.5", "0,A,1e-5,0.5", "x,A,0.5,0.5",
    "0.5,A,0.5,0.5", "0,A,.5,0.5", "0,A,0.5,0.5\n", null, 42,
  ];
  for (const line of bad) assert.equal(QT.parseLine(line), null, JSON.stringify(line));
});

function record() {
  const seen = [];
  const handlers = {
    onDown: (t) => seen.push(["down", t.id, t.x, t.y]),
    onMove: (t) => seen.push(["move", t.id, t.x, t.y]),
    onUp: (t) => seen.push(["up", t.id, t.cancelled]),
  };
  return { seen, handlers };
}

test("tracker turns lines into down, move and up, also for a stream joined late", () => {
  const cases = [
    {
      name: "a whole touch",
      lines: ["0,A,0.1,0.2", "0,U,0.3,0.4", "0,R,-1,-1"],
      want: [["down", 0, 0.1, 0.2], ["move", 0, 0.3, 0.4], ["up", 0, false]],
    },
    {
      name: "a finger already down when the page connected starts with U",
      lines: ["4,U,0.5,0.5", "4,U,0.6,0.5", "4,R,-1,-1"],
      want: [["down", 4, 0.5, 0.5], ["move", 4, 0.6, 0.5], ["up", 4, false]],
    },
    {
      name: "lifts of fingers the page never saw are ignored",
      lines: ["1,R,-1,-1", "2,R,-1,-1", "0,A,0.5,0.5"],
      want: [["down", 0, 0.5, 0.5]],
    },
    {
      name: "a new A for a finger still down cancels the old touch first",
      lines: ["0,A,0.1,0.1", "0,A,0.9,0.9"],
      want: [["down", 0, 0.1, 0.1], ["up", 0, true], ["down", 0, 0.9, 0.9]],
    },
    {
      name: "fingers are kept apart by ID",
      lines: ["0,A,0.1,0.1", "1,A,0.2,0.2", "0,R,-1,-1", "1,U,0.3,0.3"],
      want: [["down", 0, 0.1, 0.1], ["down", 1, 0.2, 0.2], ["up", 0, false], ["move", 1, 0.3, 0.3]],
    },
  ];
  for (const c of cases) {
    const { seen, handlers } = record();
    const tracker = new QT.TouchTracker(handlers);
    for (const line of c.lines) assert.equal(tracker.line(line), true);
    assert.deepEqual(seen, c.want, c.name);
  }
  const tracker = new QT.TouchTracker({});
  assert.equal(tracker.line("free text"), false);
  assert.equal(tracker.touches.size, 0);
});

test("rotate and mirror turn a tracker mounted turned or mirrored onto the screen", () => {
  // Where the tracker's (0.25, 0.125) lands on the screen: mirrored first,
  // then turned clockwise as the screen shows it.
  const cases = [
    [0, "none", 0.25, 0.125], [90, "none", 0.875, 0.25], [180, "none", 0.75, 0.875], [270, "none", 0.125, 0.75],
    [0, "x", 0.75, 0.125], [90, "x", 0.875, 0.75], [180, "x", 0.25, 0.875], [270, "x", 0.125, 0.25],
    [0, "y", 0.25, 0.875], [90, "y", 0.125, 0.25], [180, "y", 0.75, 0.125], [270, "y", 0.875, 0.75],
  ];
  for (const [rotate, mirror, x, y] of cases) {
    const turn = QT.orientation({ rotate, mirror });
    assert.deepEqual(turn ? turn(0.25, 0.125) : { x: 0.25, y: 0.125 }, { x, y }, rotate + " " + mirror);
  }
  assert.equal(QT.orientation({}), null, "mounted straight: nothing to do");
  assert.equal(QT.orientation(), null);
  // A quarter turn clockwise: the tracker's top left at the screen's top
  // right, and a finger moving right on the tracker moves down the screen.
  const quarter = QT.orientation({ rotate: 90 });
  assert.deepEqual([quarter(0, 0), quarter(1, 0)], [{ x: 1, y: 0 }, { x: 1, y: 1 }]);
  // Trackers report a little beyond 0..1; that stays beyond the edge.
  assert.deepEqual(quarter(-0.125, 1.125), { x: -0.125, y: -0.125 });

  const bad = [
    [{ rotate: 45 }, /rotate must be 0, 90, 180 or 270, not 45$/],
    [{ rotate: "90" }, /rotate must be 0, 90, 180 or 270, not "90"$/],
    [{ rotate: -90 }, /not -90$/],
    [{ rotate: 360 }, /not 360$/],
    [{ rotate: null }, /rotate .* not null$/],
    [{ mirror: "X" }, /mirror must be "x", "y" or "none", not "X"$/],
    [{ mirror: "xy" }, /mirror .* not "xy"$/],
    [{ mirror: true }, /mirror .* not true$/],
  ];
  for (const [options, message] of bad) assert.throws(() => QT.orientation(options), message, JSON.stringify(options));
});

test("the tracker and connect turn every position before the page sees it, and refuse a wrong orientation", () => {
  const { seen, handlers } = record();
  const tracker = new QT.TouchTracker({ ...handlers, rotate: 270, mirror: "x" });
  for (const line of ["0,A,0.250000,0.125000", "0,U,0.500000,0.250000", "0,R,-1.000000,-1.000000"]) tracker.line(line);
  assert.deepEqual(seen, [["down", 0, 0.125, 0.25], ["move", 0, 0.25, 0.5], ["up", 0, false]]);
  // The tracker's bottom left, mirrored to its bottom right, turned back a
  // quarter to the screen's top right.
  tracker.line("1,A,0.000000,1.000000");
  assert.deepEqual(tracker.touches.get(1), { id: 1, x: 1, y: 0 });

  FakeSocket.all = [];
  assert.throws(() => QT.connect({ WebSocket: FakeSocket, rotate: 45 }), /rotate/);
  assert.equal(FakeSocket.all.length, 0, "no connection for a wrong option");
  // emulate() refuses it before it changes anything in the page (this
  // window has nothing that it could change).
  const win = { document: {}, innerWidth: 800, innerHeight: 600 };
  assert.throws(() => QT.emulate({ window: win, WebSocket: FakeSocket, mirror: "z" }), /mirror .* not "z"/);
  assert.equal(FakeSocket.all.length, 0);
});

// A WebSocket stand-in that the test opens, feeds and closes by hand.
class FakeSocket {
  constructor(url) {
    this.url = url;
    this.closed = false;
    FakeSocket.all.push(this);
  }
  close() { this.closed = true; }
}

test("connect reports state, events and text, cancels touches on a drop and retries", (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  FakeSocket.all = [];
  const { seen, handlers } = record();
  const states = [];
  const texts = [];
  const conn = QT.connect({
    ...handlers,
    url: "ws://127.0.0.1:3334",
    WebSocket: FakeSocket,
    retryMs: 100,
    maxRetryMs: 300,
    onState: (s) => states.push(s),
    onText: (s) => texts.push(s),
  });
  assert.equal(FakeSocket.all.length, 1);
  assert.equal(FakeSocket.all[0].url, "ws://127.0.0.1:3334");
  let ws = FakeSocket.all[0];
  ws.onopen();
  ws.onmessage({ data: "0,A,0.500000,0.250000" });
  ws.onmessage({ data: "1,A,0.100000,0.100000" });
  ws.onmessage({ data: "typed by the operator" });
  assert.equal(conn.touches.size, 2);
  ws.onclose();
  assert.deepEqual(seen.slice(2), [["up", 0, true], ["up", 1, true]]);
  assert.deepEqual(texts, ["typed by the operator"]);
  assert.deepEqual(states, ["connecting", "open", "closed"]);

  // Failed attempts wait 100, 200, then at most 300 ms.
  for (const wait of [100, 200, 300, 300]) {
    const before = FakeSocket.all.length;
    t.mock.timers.tick(wait - 1);
    assert.equal(FakeSocket.all.length, before, "not before " + wait + " ms");
    t.mock.timers.tick(1);
    assert.equal(FakeSocket.all.length, before + 1, "again after " + wait + " ms");
    FakeSocket.all.at(-1).onclose();
  }
  // A success resets the pause.
  t.mock.timers.tick(300);
  ws = FakeSocket.all.at(-1);
  ws.onopen();
  ws.onclose();
  const before = FakeSocket.all.length;
  t.mock.timers.tick(100);
  assert.equal(FakeSocket.all.length, before + 1);

  // close() stops for good.
  conn.close();
  assert.equal(FakeSocket.all.at(-1).closed, true);
  t.mock.timers.tick(10000);
  assert.equal(FakeSocket.all.length, before + 1);
  assert.equal(conn.state, "closed");
});

test("positions map onto the viewport, an element's box or the screen", () => {
  // A 1000 x 700 page in an 1020 x 800 window at 100, 50 on a 1920 x 1080
  // screen: 10 px side borders, so the page starts 90 px below the top.
  const win = {
    innerWidth: 1000, innerHeight: 700, outerWidth: 1020, outerHeight: 800,
    screenX: 100, screenY: 50, screen: { width: 1920, height: 1080 },
  };
  const element = { getBoundingClientRect: () => ({ left: 40, top: -20, width: 200, height: 100 }) };
  const cases = [
    [undefined, 0, 0, 0, 0],
    ["viewport", 0.5, 0.25, 500, 175],
    ["viewport", 1, 1, 1000, 700],
    ["viewport", -0.01, 1.02, -10, 714],
    [element, 0, 0, 40, -20],
    [element, 0.25, 0.5, 90, 30],
    ["screen", 0, 0, -110, -140],
    ["screen", 0.5, 0.5, 850, 400],
  ];
  for (const [surface, x, y, cx, cy] of cases) {
    const p = inner.mapToClient(x, y, inner.surfaceBox(surface, win));
    const what = JSON.stringify([surface === element ? "element" : surface, x, y]);
    assert.ok(Math.abs(p.clientX - cx) < 1e-9 && Math.abs(p.clientY - cy) < 1e-9,
      what + " -> " + JSON.stringify(p) + ", want " + cx + ", " + cy);
  }
  assert.deepEqual(inner.clientOrigin({ ...win, outerWidth: 1000, outerHeight: 700, screenX: 0, screenY: 0 }),
    { x: 0, y: 0 }, "a full-screen page starts at the screen's corner");
  for (const bad of ["window", 3, {}]) assert.throws(() => inner.surfaceBox(bad, win), /surface/);
});

test("a tap is a short, still touch of the primary finger alone, not cancelled by the page", () => {
  const tap = { primary: true, multi: false, prevented: false, durationMs: 80, maxDistance: 3 };
  const cases = [
    ["a quick still touch", {}, true],
    ["held up to the limit", { durationMs: inner.TAP_MS }, true],
    ["held longer: a long press", { durationMs: inner.TAP_MS + 1 }, false],
    ["moved up to the slop", { maxDistance: inner.TAP_SLOP }, true],
    ["moved further: a drag, even when it came back", { maxDistance: inner.TAP_SLOP + 0.5 }, false],
    ["not the primary finger", { primary: false }, false],
    ["another finger touched meanwhile", { multi: true }, false],
    ["touchstart or touchend cancelled", { prevented: true }, false],
  ];
  for (const [what, change, want] of cases) assert.equal(inner.isTap({ ...tap, ...change }), want, what);
  // The page may widen or narrow the rule.
  assert.equal(inner.isTap({ ...tap, durationMs: 900 }, { tapMs: 1000 }), true);
  assert.equal(inner.isTap({ ...tap, maxDistance: 3 }, { tapSlop: 2 }), false);
  assert.equal(inner.isTap({ ...tap, maxDistance: 0 }, { tapSlop: 0 }), true);
});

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

test("object and blob lines are read by their own parsers, and never as a cursor", () => {
  const objects = [
    ["o0,A,0.500000,0.250000,12,1.570796", { id: 0, op: "A", x: 0.5, y: 0.25, symbol: 12, angle: 1.570796 }],
    ["o17,R,1.020000,-0.010000,0,6.283185", { id: 17, op: "R", x: 1.02, y: -0.01, symbol: 0, angle: 6.283185 }],
  ];
  for (const [line, want] of objects) {
    assert.deepEqual(QT.parseObjectLine(line), want, line);
    assert.equal(QT.parseLine(line), null, "not a cursor: " + line);
    assert.equal(QT.parseBlobLine(line), null, "not a blob: " + line);
  }
  const blobs = [
    ["b3,U,0.500000,0.250000,0.000000,0.100000,0.050000,0.003927",
      { id: 3, op: "U", x: 0.5, y: 0.25, angle: 0, width: 0.1, height: 0.05, area: 0.003927 }],
  ];
  for (const [line, want] of blobs) {
    assert.deepEqual(QT.parseBlobLine(line), want, line);
    assert.equal(QT.parseLine(line), null, "not a cursor: " + line);
    assert.equal(QT.parseObjectLine(line), null, "not an object: " + line);
  }
  const badObjects = [
    "o,A,0.5,0.5,1,0", "O1,A,0.5,0.5,1,0", "o-1,A,0.5,0.5,1,0", "o1.5,A,0.5,0.5,1,0", "1,A,0.5,0.5,1,0",
    "o1,X,0.5,0.5,1,0", "o1,A,0.5,0.5,1", "o1,A,0.5,0.5,1,0,", "o1,A,0.5,0.5,1.5,0", "o1,A,0.5,0.5,x,0",
    "o1,A,0.5,nan,1,0", "o1,A,0.5,0.5,1,1e3", " o1,A,0.5,0.5,1,0", "b1,A,0.5,0.5,1,0", null, 7,
  ];
  for (const line of badObjects) assert.equal(QT.parseObjectLine(line), null, JSON.stringify(line));
  const badBlobs = [
    "b1,A,0.5,0.5,0,0.1,0.1", "b1,A,0.5,0.5,0,0.1,0.1,0.01,0", "B1,A,0.5,0.5,0,0.1,0.1,0.01",
    "b,A,0.5,0.5,0,0.1,0.1,0.01", "b1,U,0.5,0.5,0,0.1,inf,0.01", "o1,A,0.5,0.5,0,0.1,0.1,0.01", "b1,,0.5,0.5,0,0.1,0.1,0.01",
  ];
  for (const line of badBlobs) assert.equal(QT.parseBlobLine(line), null, JSON.stringify(line));
  // A page that reads fingers only: the other kinds never become touches.
  const { seen, handlers } = record();
  const tracker = new QT.TouchTracker(handlers);
  assert.equal(tracker.line("o0,A,0.500000,0.250000,12,1.570796"), false);
  assert.equal(tracker.line("b0,A,0.5,0.5,0,0.1,0.1,0.01"), false);
  assert.deepEqual(seen, []);
});

test("objects and blobs reach their callbacks, and connect asks for them only for such a page", (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const urls = [
    [undefined, {}, "ws://localhost:3334"],
    [undefined, { onObjectDown() {} }, "ws://localhost:3334/?objects"],
    ["ws://127.0.0.1:3334", { onBlobUp() {} }, "ws://127.0.0.1:3334/?objects"],
    ["ws://table.example:9000/quorvel?page=2", { onObjectMove() {} }, "ws://table.example:9000/quorvel?page=2&objects"],
    ["ws://127.0.0.1:3334/?objects", { onObjectUp() {} }, "ws://127.0.0.1:3334/?objects"],
    ["ws://127.0.0.1:3334", { onObjectDown: "not a function" }, "ws://127.0.0.1:3334"],
  ];
  for (const [url, callbacks, want] of urls) {
    FakeSocket.all = [];
    QT.connect({ url, ...callbacks, WebSocket: FakeSocket }).close();
    assert.equal(FakeSocket.all[0].url, want, JSON.stringify([url, Object.keys(callbacks)]));
  }

  FakeSocket.all = [];
  const seen = [];
  const texts = [];
  const on = (name) => (v) => seen.push([name, v]);
  const conn = QT.connect({
    WebSocket: FakeSocket,
    onDown: on("down"),
    onObjectDown: on("object down"), onObjectMove: on("object move"), onObjectUp: on("object up"),
    onBlobDown: on("blob down"), onBlobMove: on("blob move"), onBlobUp: on("blob up"),
    onText: (s) => texts.push(s),
  });
  const ws = FakeSocket.all[0];
  ws.onopen();
  for (const data of [
    "o0,A,0.500000,0.250000,12,1.000000",
    "0,A,0.500000,0.250000",
    "o0,U,0.600000,0.250000,12,1.500000",
    "b0,U,0.100000,0.200000,0.000000,0.100000,0.050000,0.003927", // joined late: its touch down
    "o1,R,0.300000,0.300000,5,0.000000", // never seen: ignored
    "o0,R,0.600000,0.250000,12,1.500000",
  ]) ws.onmessage({ data });
  assert.deepEqual(seen, [
    ["object down", { id: 0, x: 0.5, y: 0.25, symbol: 12, angle: 1 }],
    ["down", { id: 0, x: 0.5, y: 0.25 }],
    ["object move", { id: 0, x: 0.6, y: 0.25, symbol: 12, angle: 1.5 }],
    ["blob down", { id: 0, x: 0.1, y: 0.2, angle: 0, width: 0.1, height: 0.05, area: 0.003927 }],
    ["object up", { id: 0, x: 0.6, y: 0.25, symbol: 12, angle: 1.5, cancelled: false }],
  ]);
  assert.deepEqual(texts, [], "object and blob lines are event lines, not text");
  assert.deepEqual([conn.touches.size, conn.objects.size, conn.blobs.size], [1, 0, 1]);
  // A drop cancels every kind.
  seen.length = 0;
  ws.onclose();
  assert.deepEqual(seen.map(([name, v]) => name + " " + v.id + " " + v.cancelled), ["blob up 0 true"]);
  assert.deepEqual([conn.touches.size, conn.objects.size, conn.blobs.size], [0, 0, 0]);
  conn.close();
});

test("a region maps part of the tracker's surface onto the page, before mirror and rotate", () => {
  const close = (got, want, what) =>
    assert.ok(Object.keys(want).every((k) => Math.abs(got[k] - want[k]) < 1e-9), what + ": " + JSON.stringify(got));
  // Where the tracker's (0.3, 0.6) lands.
  const cases = [
    [{ region: { x: 0.2, y: 0.5, width: 0.4, height: 0.2 } }, { x: 0.25, y: 0.5 }],
    [{ region: { x: 0.2, width: 0.4 } }, { x: 0.25, y: 0.6 }],
    [{ region: { width: 0.5, height: 0.5 } }, { x: 0.6, y: 1.2 }],
    [{ region: { x: -0.25, y: -0.25, width: 1.5, height: 1.5 } }, { x: 0.55 / 1.5, y: 0.85 / 1.5 }],
    // Region first, then the mirror, then the turn: (0.25, 0.5) -> (0.75, 0.5) -> (0.5, 0.75).
    [{ region: { x: 0.2, y: 0.5, width: 0.4, height: 0.2 }, mirror: "x", rotate: 90 }, { x: 0.5, y: 0.75 }],
    [{ region: { x: 0, y: 0, width: 1, height: 1 } }, { x: 0.3, y: 0.6 }],
  ];
  for (const [options, want] of cases) close(QT.orientation(options)(0.3, 0.6), want, JSON.stringify(options));

  // Angles turn with the mirror and the quarter turns (clockwise on the
  // screen, in 0..2π); sizes and areas scale with the region.
  const m = inner.mounting;
  const q = Math.PI / 2;
  const angles = [
    [{ rotate: 90 }, 0.5, 0.5 + q], [{ rotate: 270 }, 2, 2 + 3 * q - 4 * q], [{ rotate: 180 }, 0, 2 * q],
    [{ mirror: "x" }, 0.5, Math.PI - 0.5], [{ mirror: "y" }, 0.5, 4 * q - 0.5], [{ mirror: "y" }, 0, 0],
    [{ mirror: "x", rotate: 90 }, q, 2 * q], [{ region: { width: 0.5 } }, 1, 1],
  ];
  for (const [options, a, want] of angles) close({ a: m(options).angle(a) }, { a: want }, "angle " + JSON.stringify(options));
  close(m({ region: { width: 0.5, height: 0.25 } }).size(0.1, 0.1, 0.01), { width: 0.2, height: 0.4, area: 0.08 }, "size");

  const bad = [
    [{ region: "left" }, /region must be \{x, y, width, height\} in TUIO units, not "left"$/],
    [{ region: null }, /region must be .* not null$/],
    [{ region: [0, 0, 1, 1] }, /region must be .* not 0,0,1,1$/],
    [{ region: { left: 0.1 } }, /region takes x, y, width and height, not "left"$/],
    [{ region: { width: 0 } }, /region.width must be a number above 0, not 0$/],
    [{ region: { height: -1 } }, /region.height must be a number above 0, not -1$/],
    [{ region: { x: "0.1" } }, /region.x must be a number, not "0.1"$/],
    [{ region: { y: NaN } }, /region.y must be a number, not NaN$/],
    [{ region: { width: Infinity } }, /region.width must be a number above 0, not Infinity$/],
  ];
  for (const [options, message] of bad) assert.throws(() => QT.orientation(options), message, JSON.stringify(options));

  // A touch that starts outside the region is not the page's, even when it
  // moves in; one that starts inside goes on beyond the edge.
  const { seen, handlers } = record();
  const tracker = new QT.TouchTracker({ ...handlers, region: { x: 0.5, y: 0, width: 0.5, height: 1 } });
  for (const line of [
    "0,A,0.250000,0.500000", "0,U,0.750000,0.500000", "0,R,-1.000000,-1.000000",
    "1,A,0.750000,0.500000", "1,U,0.250000,0.500000", "1,R,-1.000000,-1.000000",
    "2,U,0.100000,0.100000", "2,U,0.600000,0.100000", "0,A,0.500000,0.000000",
  ]) assert.equal(tracker.line(line), true, line);
  assert.deepEqual(seen, [["down", 1, 0.5, 0.5], ["move", 1, -0.5, 0.5], ["up", 1, false], ["down", 0, 0, 0]]);
});

test("the status tells waiting, refused, dropped and stopped apart", (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  FakeSocket.all = [];
  const calls = [];
  const conn = QT.connect({ WebSocket: FakeSocket, retryMs: 100, waitingMs: 1000, onState: (s, status) => calls.push(s + "/" + status) });
  // Nothing listens: closed before it opened.
  FakeSocket.all[0].onclose();
  assert.equal(conn.status, "refused");
  // Something takes the connection but does not answer: waiting, until it
  // opens after all (the page that held Quorvel went away).
  t.mock.timers.tick(100);
  t.mock.timers.tick(999);
  assert.equal(conn.status, "connecting");
  t.mock.timers.tick(1);
  assert.equal(conn.status, "waiting");
  FakeSocket.all[1].onopen();
  FakeSocket.all[1].onclose();
  assert.equal(conn.status, "dropped");
  t.mock.timers.tick(100);
  FakeSocket.all[2].onopen();
  t.mock.timers.tick(5000); // an open connection never turns waiting
  conn.close();
  assert.deepEqual(calls, [
    "connecting/connecting", "closed/refused", "connecting/connecting", "connecting/waiting", "open/open",
    "closed/dropped", "connecting/connecting", "open/open", "closed/stopped",
  ]);
  assert.deepEqual([conn.state, conn.status, FakeSocket.all.length], ["closed", "stopped", 3]);
});

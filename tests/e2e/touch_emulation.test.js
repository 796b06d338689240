// The web module's emulate() in a real headless Chromium: TUIO scripts played
// through the real program become the Pointer Events, Touch Events and
// clicks a touch screen would give the page (tests/e2e/pages/events.html
// records them). One program, browser and page serve every test here.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const h = require("./harness");

const W = 800;
const H = 600;
let program, server, browser, page;

before(async () => {
  program = new h.Program();
  server = await h.serveFiles({ "/web/": h.WEB_DIR, "/pages/": h.PAGES_DIR });
  browser = await h.launchChromium();
  await program.listening();
  page = await browser.newPage({ viewport: { width: W, height: H } });
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(String(e)));
  await page.goto(server.base + "/pages/events.html");
  await start();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (program) await program.stop();
});

// (Re)starts the emulation in the page and waits until touches reach it.
async function start(options = "{}") {
  await page.evaluate("start(" + options + ")");
  await h.waitFor("the page to connect", () => page.evaluate(() => document.documentElement.dataset.state === "open"));
  await h.tuioReady();
}

// Plays a script and waits until the page has seen n events of a type.
async function play(script, type, n) {
  await page.evaluate(() => (log.length = 0));
  await h.playScript(script, ["--fps", "50"]);
  return waitLog(n + " " + type + " events", (log) => log.filter((e) => e.type === type).length >= n);
}

async function waitLog(what, pred, ms = h.DEADLINE) {
  let log = [];
  try {
    await h.waitFor(what, async () => pred((log = await page.evaluate(() => log))), ms);
  } catch (e) {
    e.message += "; the page has " + JSON.stringify(log.map((r) => r.type + "@" + r.target));
    throw e;
  }
  return log;
}

// The fingers of a log in the order they touched down: each one's pointer
// ID, touch identifier, and its events as "type@target".
function fingers(log) {
  const pointerIds = log.filter((e) => e.type === "pointerdown").map((e) => e.pointerId);
  const touchIds = log.filter((e) => e.type === "touchstart").map((e) => e.changed[0].id);
  return pointerIds.map((pointerId, i) => {
    const mine = log.filter((e) => (e.pointerId !== undefined ? e.pointerId === pointerId : e.changed && e.changed[0].id === touchIds[i]));
    return { pointerId, touchId: touchIds[i], events: mine, seq: mine.map((e) => e.type + "@" + e.target) };
  });
}

const ids = (l) => l.map((t) => t.id);
const near = (got, want, what) => assert.ok(Math.abs(got - want) <= 1, what + ": " + got + ", want " + want + " within a pixel");

// Every element from the page's root down to #inner, and back up.
const ENTER_INNER = ["pointerenter@html", "pointerenter@body", "pointerenter@left", "pointerenter@inner"];
const LEAVE_INNER = ["pointerleave@inner", "pointerleave@left", "pointerleave@body", "pointerleave@html"];

test("a tap: boundary events, implicit capture, touch lists and the click, as Chromium orders them", async () => {
  const log = await play("frame 1:0.25,0.375\nframe\n", "touchend", 1);
  const [f] = fingers(log);
  assert.deepEqual(f.seq, [
    "pointerover@inner", ...ENTER_INNER, "pointerdown@inner", "touchstart@inner",
    "gotpointercapture@inner", "pointerup@inner", "lostpointercapture@inner",
    "pointerout@inner", ...LEAVE_INNER, "touchend@inner", "click@inner",
  ]);
  // The page's own hasPointerCapture saw the implicit capture in pointerdown.
  assert.deepEqual(log.filter((e) => e.type === "has"), [{ type: "has", on: "inner", value: true }]);
  for (const e of f.events.filter((e) => e.pointerId !== undefined)) {
    assert.equal(e.pointerType, "touch", e.type);
    assert.equal(e.isPrimary, e.type !== "click", e.type);
    near(e.x, 0.25 * W, e.type + " x");
    near(e.y, 0.375 * H, e.type + " y");
    const down = ["pointerover", "pointerenter", "pointerdown", "gotpointercapture"].includes(e.type);
    assert.equal(e.buttons, down ? 1 : 0, e.type + " buttons");
    assert.equal(e.pressure, down ? 0.5 : 0, e.type + " pressure");
    assert.equal(e.button, 0, e.type + " button");
    assert.deepEqual([e.width, e.height], [1, 1]);
    const boundary = e.type === "pointerenter" || e.type === "pointerleave";
    assert.equal(e.bubbles, !boundary, e.type + " bubbles");
    assert.equal(e.composed, !boundary, e.type + " composed");
    assert.equal(e.cancelable, ["pointerover", "pointerdown", "pointerup", "pointerout", "click"].includes(e.type),
      e.type + " cancelable");
  }
  const [start, end] = f.events.filter((e) => e.touches);
  assert.deepEqual([ids(start.touches), ids(start.targetTouches), ids(start.changed)], [[f.touchId], [f.touchId], [f.touchId]]);
  assert.deepEqual([ids(end.touches), ids(end.targetTouches), ids(end.changed)], [[], [], [f.touchId]]);
  assert.equal(start.changed[0].target, "inner");
  near(start.changed[0].x, 0.25 * W, "touch x");
  near(start.changed[0].y, 0.375 * H, "touch y");
  assert.deepEqual([start.bubbles, start.cancelable, start.composed], [true, true, true]);
});

test("taps on a button, past a cancelled pointerdown, but none past a cancelled touchstart", async () => {
  // As in Chromium: cancelling pointerdown keeps the click, cancelling
  // touchstart drops it.
  const log = await play(`
frame 1:0.625,0.833
frame
wait 50
frame 2:0.875,0.75
frame
wait 50
frame 3:0.875,0.917
frame
`, "touchend", 3);
  const clicks = fingers(log).map((f) => f.seq.filter((s) => s.startsWith("click")));
  assert.deepEqual(clicks, [["click@btn"], ["click@pd"], []]);
});

test("a drag stays with the element it started on, and is no tap", async () => {
  const log = await play(`
frame 1:0.25,0.375
frame 1:0.35,0.375
frame 1:0.45,0.375
frame 1:0.55,0.375
frame 1:0.75,0.4
frame
`, "touchend", 1);
  const [f] = fingers(log);
  const moves = f.events.filter((e) => e.type === "pointermove");
  assert.deepEqual(moves.map((e) => e.target), ["inner", "inner", "inner", "inner"]);
  for (const [e, x, y] of [[moves[0], 0.35, 0.375], [moves[2], 0.55, 0.375], [moves[3], 0.75, 0.4]]) {
    near(e.x, x * W, "move x");
    near(e.y, y * H, "move y");
  }
  for (const e of moves) assert.deepEqual([e.button, e.buttons, e.isPrimary, e.coalesced], [-1, 1, true, 1]);
  const touchMoves = f.events.filter((e) => e.type === "touchmove");
  assert.deepEqual(touchMoves.map((e) => e.target), ["inner", "inner", "inner", "inner"]);
  near(touchMoves[3].changed[0].x, 0.75 * W, "touch x");
  // Over #right now, but captured by #inner until the lift, and no click.
  assert.deepEqual(f.seq.slice(-9), [
    "touchmove@inner", "pointerup@inner", "lostpointercapture@inner", "pointerout@inner", ...LEAVE_INNER,
    "touchend@inner",
  ]);
  assert.ok(!f.seq.some((s) => s.startsWith("click")), f.seq.join(" "));
});

test("setPointerCapture moves a touch's pointer events elsewhere, releasePointerCapture lets them follow the finger", async () => {
  await page.evaluate(() => (window.juggle = true));
  try {
    const log = await play(`
frame 1:0.25,0.375
frame 1:0.3,0.375
frame 1:0.35,0.375
frame 1:0.75,0.375
frame
`, "touchend", 1);
    assert.deepEqual(log.filter((e) => e.type === "has").map((e) => e.on + " " + e.value),
      ["inner true", "right true", "inner false"]);
    const [f] = fingers(log);
    assert.deepEqual(f.seq, [
      "pointerover@inner", ...ENTER_INNER, "pointerdown@inner", "touchstart@inner",
      // Captured by #right, so the pointer is over #right wherever the finger is.
      "gotpointercapture@right", "pointerout@inner", "pointerleave@inner", "pointerleave@left",
      "pointerover@right", "pointerenter@right", "pointermove@right", "touchmove@inner",
      // Released: the next move goes to what is under the finger (#inner).
      "lostpointercapture@right", "pointerout@right", "pointerleave@right",
      "pointerover@inner", "pointerenter@left", "pointerenter@inner", "pointermove@inner", "touchmove@inner",
      "pointerout@inner", "pointerleave@inner", "pointerleave@left", "pointerover@right", "pointerenter@right",
      "pointermove@right", "touchmove@inner",
      "pointerup@right", "pointerout@right", "pointerleave@right", "pointerleave@body", "pointerleave@html",
      // Touch events never move: they belong to the element touched first.
      "touchend@inner",
    ]);
  } finally {
    await page.evaluate(() => (window.juggle = false));
  }
});

test("a two-finger pinch: two pointers, one primary, touch lists per target", async () => {
  const log = await play(`
frame 1:0.25,0.375
frame 1:0.25,0.375 2:0.75,0.25
frame 1:0.3,0.375 2:0.7,0.25
frame 1:0.35,0.375 2:0.65,0.25
frame 2:0.65,0.25
frame
`, "touchend", 2);
  const [a, b] = fingers(log);
  assert.notEqual(a.pointerId, b.pointerId);
  assert.notEqual(a.touchId, b.touchId);
  for (const e of a.events) if (e.pointerId !== undefined) assert.equal(e.isPrimary, true, e.type);
  for (const e of b.events) if (e.pointerId !== undefined) assert.equal(e.isPrimary, false, e.type);
  const startB = b.events.find((e) => e.type === "touchstart");
  assert.equal(startB.target, "right");
  assert.deepEqual([ids(startB.touches), ids(startB.targetTouches)], [[a.touchId, b.touchId], [b.touchId]]);
  near(startB.touches[0].x, 0.25 * W, "the other finger's x in touches");
  const moveA = a.events.filter((e) => e.type === "touchmove").at(-1);
  assert.deepEqual([ids(moveA.touches), ids(moveA.targetTouches), ids(moveA.changed)], [[a.touchId, b.touchId], [a.touchId], [a.touchId]]);
  near(moveA.changed[0].x, 0.35 * W, "moved x");
  // The other finger is where its own latest touch event put it.
  const latestB = log.slice(0, log.indexOf(moveA)).filter((e) => e.touches && b.events.includes(e)).at(-1);
  assert.deepEqual(moveA.touches[1], latestB.changed[0]);
  const endA = a.events.find((e) => e.type === "touchend");
  assert.deepEqual([ids(endA.touches), ids(endA.targetTouches), ids(endA.changed)], [[b.touchId], [], [a.touchId]]);
  const endB = b.events.find((e) => e.type === "touchend");
  assert.deepEqual(ids(endB.touches), []);
  assert.ok(!log.some((e) => e.type === "click"), "no click after a pinch");
});

test("five fingers: their own pointers, one primary until all lift, then a tap's click", async () => {
  const at = { 1: "0.1,0.1", 2: "0.3,0.1", 3: "0.5,0.1", 4: "0.7,0.1", 5: "0.9,0.1", 6: "0.1,0.9" };
  const frame = (...ns) => "frame " + ns.map((n) => n + ":" + at[n]).join(" ");
  const log = await play([
    frame(1), frame(1, 2), frame(1, 2, 3), frame(1, 2, 3, 4), frame(1, 2, 3, 4, 5),
    frame(2, 3, 4, 5), frame(2, 3, 4, 5, 6), "frame", "wait 50", "frame 7:0.5,0.5", "frame",
  ].join("\n") + "\n", "touchend", 7);
  const fs = fingers(log);
  assert.equal(new Set(fs.map((f) => f.pointerId)).size, 7, "a pointer ID for every touch");
  const downs = fs.map((f) => f.events.find((e) => e.type === "pointerdown"));
  assert.deepEqual(downs.map((e) => e.isPrimary), [true, false, false, false, false, false, true]);
  const xs = [0.1, 0.3, 0.5, 0.7, 0.9, 0.1, 0.5];
  const ys = [0.1, 0.1, 0.1, 0.1, 0.1, 0.9, 0.5];
  downs.forEach((e, i) => {
    near(e.x, xs[i] * W, "finger " + (i + 1) + " x");
    near(e.y, ys[i] * H, "finger " + (i + 1) + " y");
  });
  const starts = fs.map((f) => f.events.find((e) => e.type === "touchstart"));
  assert.deepEqual(starts.map((e) => e.touches.length), [1, 2, 3, 4, 5, 5, 1]);
  assert.deepEqual(ids(starts[5].touches), fs.slice(1, 6).map((f) => f.touchId));
  // Only the last finger, down alone and briefly, clicks.
  assert.deepEqual(fs.map((f) => f.seq.filter((s) => s.startsWith("click"))), [[], [], [], [], [], [], ["click@right"]]);
});

test("a finger that outlives a reconnect is cancelled, then touches down anew", async () => {
  await page.evaluate(() => (log.length = 0));
  const held = h.playScript("frame 1:0.25,0.375\n" + "wait 20\nframe 1:0.25,0.375\n".repeat(15000), ["--fps", "50"]);
  try {
    await waitLog("the finger's pointerdown", (log) => log.some((e) => e.type === "pointerdown"));
    execFileSync("ss", ["-K", "dst", "127.0.0.1", "dport", "=", String(h.WS_PORT)]);
    const cancelled = await waitLog("touchcancel", (log) => log.some((e) => e.type === "touchcancel"));
    const [lost] = fingers(cancelled);
    assert.deepEqual(lost.seq.slice(lost.seq.indexOf("touchstart@inner") + 1), [
      "gotpointercapture@inner", "pointercancel@inner", "lostpointercapture@inner", "pointerout@inner",
      ...LEAVE_INNER, "touchcancel@inner",
    ]);
    const cancel = lost.events.find((e) => e.type === "touchcancel");
    assert.deepEqual([ids(cancel.touches), ids(cancel.changed), cancel.cancelable], [[], [lost.touchId], false]);
    const pc = lost.events.find((e) => e.type === "pointercancel");
    assert.deepEqual([pc.cancelable, pc.buttons, pc.pressure], [false, 0, 0]);

    // The page connects again by itself, and the finger, still down, comes
    // back as a new touch with a pointer of its own.
    const back = await waitLog("the finger's second pointerdown",
      (log) => log.filter((e) => e.type === "pointerdown").length >= 2);
    const again = fingers(back)[1];
    assert.notEqual(again.pointerId, lost.pointerId);
    assert.equal(again.events.find((e) => e.type === "pointerdown").isPrimary, true);
    held.sender.kill("SIGINT");
    await held.catch(() => {});
    const done = await waitLog("the lift", (log) => log.some((e) => e.type === "touchend"));
    const last = fingers(done)[1];
    assert.ok(last.seq.includes("pointerup@inner"), last.seq.join(" "));
    assert.ok(!fingers(done)[0].seq.includes("pointerup@inner"), "the lost finger never lifts");
    // Nothing is left down: every pointer that went down ended once.
    const ended = done.filter((e) => e.type === "pointerup" || e.type === "pointercancel").map((e) => e.pointerId);
    assert.deepEqual(ended, [lost.pointerId, again.pointerId]);
    assert.deepEqual(await page.evaluate(() => quorvel.fingers.size), 0);
  } finally {
    held.sender.kill("SIGINT");
    await held.catch(() => {});
  }
});

test("an element as the surface, each family turned off, and close() that leaves nothing behind", async () => {
  // The old emulation is closed by start(): one pointerdown per touch, not two.
  await start("{ surface: document.getElementById('inner') }");
  let log = await play("frame 1:0.5,0.5\nframe\n", "touchend", 1);
  const downs = log.filter((e) => e.type === "pointerdown");
  assert.equal(downs.length, 1);
  near(downs[0].x, 100 + 0.5 * 200, "x across #inner");
  near(downs[0].y, 150 + 0.5 * 150, "y across #inner");

  await start("{ touch: false, click: false }");
  log = await play("frame 1:0.625,0.833\nframe\n", "pointerup", 1);
  await waitLog("the lift's last boundary event", (l) => l.some((e) => e.type === "pointerleave" && e.target === "html"));
  log = await page.evaluate(() => log);
  assert.deepEqual(log.filter((e) => e.type.startsWith("touch") || e.type === "click"), []);

  await start("{ pointer: false }");
  log = await play("frame 1:0.625,0.833\nframe\n", "click", 1);
  assert.deepEqual(log.map((e) => e.type + "@" + e.target), ["touchstart@btn", "touchend@btn", "click@btn"]);

  await start();
  assert.deepEqual(page.errors, []);
  assert.ok(program.alive(), program.output);
});

test("close() undoes what emulate() changed in the window once its last emulation has closed", async () => {
  // What the window shows of a touch screen, beside a fresh window's (an
  // iframe's) own answers.
  const patched = () => page.evaluate(() => {
    const fresh = document.body.appendChild(document.createElement("iframe")).contentWindow;
    const native = (f) => Function.prototype.toString.call(f).includes("[native code]");
    const proto = Element.prototype;
    const out = {
      ontouchstart: ["ontouchstart" in window, "ontouchstart" in fresh],
      onElement: ["ontouchend" in document.body, "ontouchend" in fresh.document.documentElement],
      maxTouchPoints: [navigator.maxTouchPoints, fresh.navigator.maxTouchPoints],
      capture: [proto.setPointerCapture, proto.releasePointerCapture, proto.hasPointerCapture].map(native),
    };
    fresh.frameElement.remove();
    return out;
  });
  const running = await patched();
  assert.deepEqual(running, {
    ontouchstart: [true, false], onElement: [true, false], maxTouchPoints: [10, 0], capture: [false, false, false],
  });
  // Two emulations at once: closing one leaves the other's changes alone.
  await page.evaluate(() => {
    window.second = QuorvelTouch.emulate({ retryMs: 100 });
    quorvel.close();
  });
  assert.deepEqual(await patched(), running);
  await page.evaluate(() => {
    second.close();
    second.close(); // twice is harmless
  });
  assert.deepEqual(await patched(), {
    ontouchstart: [false, false], onElement: [false, false], maxTouchPoints: [0, 0], capture: [true, true, true],
  });
  // A new emulation makes its changes again, and touches work as before.
  await start();
  assert.deepEqual(await patched(), running);
  const log = await play("frame 1:0.625,0.833\nframe\n", "click", 1);
  assert.deepEqual(log.filter((e) => e.type === "click").map((e) => e.target), ["btn"]);
  assert.deepEqual(page.errors, []);
});

// Unmodified pages and third-party libraries, written for a touch screen's
// Pointer Events or Touch Events, driven by TUIO scripts through the real
// program and the web module's emulate(): the finger-paint demo, a page for
// Touch Events only, Hammer.js recognising a pinch and a rotation (reading
// either event family), interact.js dragging an element and signature_pad
// drawing a stroke. One program and browser; one page at a time, as the
// program serves.
"use strict";
const { test, before, after, afterEach } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const SIDE = 600; // square pages, so a circle played in 0..1 is a circle on the page
let program, server, browser, page;

before(async () => {
  program = new h.Program();
  server = await h.serveFiles({ "/web/": h.WEB_DIR, "/pages/": h.PAGES_DIR, "/lib/": h.NODE_MODULES });
  browser = await h.launchChromium();
  await program.listening();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (program) await program.stop();
});

// A page whose scripts threw did not work, whatever it shows.
afterEach(() => assert.deepEqual(page.errors, [], "errors in the page"));

// Opens a page once the program has let the previous one go, and waits
// until touches reach it.
async function open(path) {
  if (page) {
    await page.close();
    await h.tuioGone();
  }
  page = await browser.newPage({ viewport: { width: SIDE, height: SIDE } });
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(String(e)));
  await page.goto(server.base + path);
  // The program takes TUIO only while it serves a page: the page is connected.
  await h.tuioReady();
}

// A script of frames: each entry maps a session to its [x, y], and the last
// frame lifts every finger.
function script(frames) {
  const line = (f) => "frame " + Object.entries(f).map(([s, [x, y]]) => s + ":" + x.toFixed(4) + "," + y.toFixed(4)).join(" ");
  return frames.map(line).join("\n") + "\nframe\n";
}
const play = (frames) => h.playScript(script(frames), ["--fps", "50"]);
const steps = (n, f) => Array.from({ length: n + 1 }, (_, i) => f(i / n));

// Hammer reports rotations as angles that may be off by whole turns.
const turn = (deg) => ((((deg || 0) % 360) + 540) % 360) - 180;

function until(what, fn, ms = h.DEADLINE) {
  return h.waitFor(what, () => page.evaluate(fn), ms);
}

function pixel(selector, x, y) {
  return page.evaluate(([selector, x, y]) => {
    const c = document.querySelector(selector);
    return Array.from(c.getContext("2d").getImageData(x, y, 1, 1).data);
  }, [selector, x, y]);
}

test("the finger-paint demo draws a stroke, and a tap on Clear wipes it", async () => {
  await open("/web/paint.html");
  await play(steps(10, (t) => ({ 1: [0.2 + 0.5 * t, 0.6] })));
  await until("one stroke", () => document.getElementById("count").textContent === "1 stroke");
  assert.equal((await pixel("#paper", 270, 360))[3], 255, "painted along the stroke");
  assert.equal((await pixel("#paper", 270, 200))[3], 0, "nothing painted away from it");

  const clear = await page.evaluate(() => {
    const r = document.getElementById("clear").getBoundingClientRect();
    return { x: (r.left + r.width / 2) / innerWidth, y: (r.top + r.height / 2) / innerHeight };
  });
  // A tap is a click only when its lift reaches the page within the tap
  // limit (the module's TAP_MS); on a busy machine it may come later, and the
  // page then rightly sees a long press. Tap again then.
  await page.evaluate(() => {
    window.taps = [];
    for (const type of ["touchstart", "touchend"]) window.addEventListener(type, () => taps.push(performance.now()), true);
  });
  const limit = await page.evaluate(() => QuorvelTouch[Symbol.for("quorvel-touch internals")].TAP_MS);
  for (let tries = 1; ; tries++) {
    await page.evaluate(() => (taps.length = 0));
    await play([{ 2: [clear.x, clear.y] }]);
    const [down, up] = await until("the tap's lift", () => taps.length === 2 && taps);
    if (up - down <= limit) break;
    assert.ok(tries < 5, "five taps in a row reached the page too slowly to be taps");
  }
  await until("the paper cleared", () => document.getElementById("count").textContent === "0 strokes");
  assert.equal((await pixel("#paper", 270, 360))[3], 0);
});

test("a page for Touch Events only finds a touch screen and drags its card", async () => {
  await open("/pages/touch-only.html");
  assert.equal(await page.evaluate(() => document.getElementById("status").textContent), "Drag the card.");
  // The card's centre (110, 90) to (410, 390).
  await play(steps(10, (t) => ({ 1: [(110 + 300 * t) / SIDE, (90 + 300 * t) / SIDE] })));
  await until("the card dropped", () => document.getElementById("status").textContent === "Dropped.");
  const at = await page.evaluate(() => [document.getElementById("card").offsetLeft, document.getElementById("card").offsetTop]);
  assert.ok(Math.abs(at[0] - 350) <= 1 && Math.abs(at[1] - 350) <= 1, "card at " + at);
});

for (const input of ["pointer", "touch"]) {
  test("Hammer.js recognises a pinch and a rotation from " + input + " events", async () => {
    await open("/pages/hammer.html?input=" + input);
    // Two fingers 0.2 apart spread to 0.6 apart: three times the distance.
    await play(steps(10, (t) => {
      const s = 0.1 + 0.2 * t;
      return { 1: [0.5 - s, 0.5], 2: [0.5 + s, 0.5] };
    }));
    await until("the pinch to end", () => gestures.includes("pinchend"));
    let seen = await page.evaluate(() => ({ gestures, last }));
    assert.deepEqual(seen.gestures.filter((g) => g.startsWith("pinch")), ["pinchstart", "pinchout", "pinchend"]);
    assert.ok(Math.abs(seen.last.scale - 3) < 0.05, "scale " + seen.last.scale);
    assert.ok(Math.abs(turn(seen.last.rotation)) < 1, "no rotation in a pinch: " + seen.last.rotation);

    // Two fingers 0.4 apart turn a quarter clockwise about the centre.
    await page.evaluate(() => ((gestures.length = 0), (window.last = {})));
    await play(steps(18, (t) => {
      const a = (t * Math.PI) / 2;
      const dx = 0.2 * Math.cos(a);
      const dy = 0.2 * Math.sin(a);
      return { 3: [0.5 - dx, 0.5 - dy], 4: [0.5 + dx, 0.5 + dy] };
    }));
    await until("the rotation to end", () => gestures.includes("rotateend"));
    seen = await page.evaluate(() => ({ gestures, last }));
    assert.ok(seen.gestures.includes("rotatestart"), seen.gestures.join(" "));
    assert.ok(Math.abs(turn(seen.last.rotation) - 90) < 1, "rotation " + seen.last.rotation);
    assert.ok(Math.abs((seen.last.scale || 1) - 1) < 0.01, "no scaling in a rotation: " + seen.last.scale);
  });
}

test("interact.js drags an element with a finger", async () => {
  await open("/pages/interact.html");
  // From the box's centre (150, 150) by 180 px right and 60 px down.
  await play(steps(12, (t) => ({ 1: [(150 + 180 * t) / SIDE, (150 + 60 * t) / SIDE] })));
  await until("the drag to end", () => window.ended);
  const box = await page.evaluate(() => {
    const b = document.getElementById("box");
    return { x: Number(b.dataset.x), y: Number(b.dataset.y), moves, left: b.getBoundingClientRect().left };
  });
  assert.ok(Math.abs(box.x - 180) <= 1 && Math.abs(box.y - 60) <= 1, JSON.stringify(box));
  assert.ok(Math.abs(box.left - 280) <= 1, JSON.stringify(box));
});

test("signature_pad draws a stroke along the finger", async () => {
  await open("/pages/signature.html");
  await play(steps(12, (t) => ({ 1: [0.2 + 0.6 * t, 0.3 + 0.3 * t] })));
  await until("a stroke on the pad", () => pad.toData().length === 1);
  const points = await page.evaluate(() => pad.toData()[0].points.map((p) => [p.x, p.y]));
  assert.ok(points.length >= 10, points.length + " points");
  const [first, last] = [points[0], points.at(-1)];
  assert.ok(Math.abs(first[0] - 120) <= 1 && Math.abs(first[1] - 180) <= 1, "starts at " + first);
  assert.ok(Math.abs(last[0] - 480) <= 1 && Math.abs(last[1] - 360) <= 1, "ends at " + last);
  const ink = await pixel("#pad", 300, 270);
  assert.deepEqual(ink.slice(2), [200, 255], "ink in the middle of the stroke: " + ink);
  assert.ok(program.alive(), program.output);
});

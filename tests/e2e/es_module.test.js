// The npm package in a real headless Chromium: the web folder packed with
// `npm pack`, installed into a scratch project, and imported by an ES module
// page of that project (import { emulate, connect } from "quorvel-touch",
// through an import map to the file the package's exports lead to). TUIO
// scripts played through the real program reach the page, with the tracker
// mounted turned and mirrored: emulate() first, then connect().
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness");
const { packAndInstall, runModule } = require("../node/pack");

const W = 800;
const H = 600;
let program, pkg, server, browser, page;

// The page records pointer events and connect()'s callbacks in `seen`.
function pageSource(moduleUrl) {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>quorvel-touch imported as an ES module</title>
<style>html, body { margin: 0; height: 100%; overflow: hidden; }</style>
<script type="importmap">${JSON.stringify({ imports: { "quorvel-touch": moduleUrl } })}</script>
</head>
<body>
<script type="module">
import { emulate, connect } from "quorvel-touch";
window.seen = [];
window.state = "closed";
let running = null;
const onState = (s) => (window.state = s);
for (const type of ["pointerdown", "pointermove", "pointerup"])
  window.addEventListener(type, (e) => seen.push([type, e.clientX, e.clientY]), true);
window.startEmulate = (options) => {
  running = emulate({ retryMs: 100, ...options, onState });
};
window.startConnect = (options) => {
  running = connect({
    retryMs: 100, ...options, onState,
    onDown: (t) => seen.push(["down", t.x, t.y]),
    onMove: (t) => seen.push(["move", t.x, t.y]),
    onUp: (t) => seen.push(["up", t.cancelled]),
  });
};
window.stop = () => running.close();
window.loaded = true;
</script>
</body>
</html>
`;
}

before(async () => {
  program = new h.Program();
  pkg = packAndInstall({ type: "module" });
  // Where Node's resolver, following the package's exports, finds the ES module.
  const resolved = runModule(pkg.app, 'console.log(import.meta.resolve("quorvel-touch"));').trim();
  const moduleUrl = "/" + path.relative(pkg.app, new URL(resolved).pathname).split(path.sep).join("/");
  assert.equal(moduleUrl, "/node_modules/quorvel-touch/quorvel-touch.mjs");
  fs.writeFileSync(path.join(pkg.app, "index.html"), pageSource(moduleUrl));
  server = await h.serveFiles({ "/": pkg.app });
  browser = await h.launchChromium();
  await program.listening();
  page = await browser.newPage({ viewport: { width: W, height: H } });
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(String(e)));
  await page.goto(server.base + "/index.html");
  await h.waitFor("the module to load", () => page.evaluate(() => window.loaded === true));
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (pkg) pkg.remove();
  if (program) await program.stop();
});

// Starts the page's emulate() or connect() and waits until touches reach it.
async function start(call) {
  await page.evaluate("seen.length = 0; " + call);
  await h.waitFor("the page to connect", () => page.evaluate(() => window.state === "open"));
  await h.tuioReady();
}

async function waitSeen(what, pred) {
  let seen = [];
  try {
    await h.waitFor(what, async () => pred((seen = await page.evaluate(() => seen))));
  } catch (e) {
    e.message += "; the page has " + JSON.stringify(seen);
    throw e;
  }
  return seen;
}

const near = (got, want, what) => assert.ok(Math.abs(got - want) <= 1, what + ": " + got + ", want " + want + " within a pixel");

// One finger at the tracker's (0.25, 0.125), moving to (0.5, 0.25), lifted.
const STROKE = "frame 1:0.25,0.125\nframe 1:0.5,0.25\nframe\n";

test("emulate() from the package: a tracker turned a quarter and mirrored left to right", async () => {
  await start("startEmulate({ rotate: 90, mirror: 'x' })");
  await h.playScript(STROKE, ["--fps", "50"]);
  const seen = await waitSeen("the lift", (s) => s.some((e) => e[0] === "pointerup"));
  const down = seen.find((e) => e[0] === "pointerdown");
  const move = seen.find((e) => e[0] === "pointermove");
  // Mirrored to (0.75, 0.125), turned to (0.875, 0.75); then (0.75, 0.5).
  near(down[1], 0.875 * W, "down x");
  near(down[2], 0.75 * H, "down y");
  near(move[1], 0.75 * W, "move x");
  near(move[2], 0.5 * H, "move y");
  await page.evaluate(() => stop());
  await h.tuioGone();
});

test("emulate() from the package with a region: the tracker's right half spans the page", async () => {
  await start("startEmulate({ region: { x: 0.5, width: 0.5 } })");
  // A finger on the left half is not the page's, even when it moves into
  // the right half; one on the right half lands on the page, doubled.
  await h.playScript("frame 1:0.25,0.5\nframe 1:0.625,0.5\nframe\nwait 50\nframe 2:0.75,0.25\nframe 2:0.875,0.5\nframe\n", ["--fps", "50"]);
  const seen = await waitSeen("the right-hand finger's lift", (s) => s.some((e) => e[0] === "pointerup"));
  const downs = seen.filter((e) => e[0] === "pointerdown");
  assert.equal(downs.length, 1, JSON.stringify(seen));
  near(downs[0][1], 0.5 * W, "down x");
  near(downs[0][2], 0.25 * H, "down y");
  const move = seen.find((e) => e[0] === "pointermove");
  near(move[1], 0.75 * W, "move x");
  near(move[2], 0.5 * H, "move y");
  await page.evaluate(() => stop());
  await h.tuioGone();
});

test("connect() from the package: a tracker turned half round", async () => {
  await start("startConnect({ rotate: 180 })");
  await h.playScript(STROKE, ["--fps", "50"]);
  const seen = await waitSeen("the lift", (s) => s.some((e) => e[0] === "up"));
  // (0.25, 0.125) turned to (0.75, 0.875), then (0.5, 0.75); the sender
  // may repeat a position while the finger settles.
  assert.deepEqual(seen[0], ["down", 0.75, 0.875]);
  assert.ok(seen.some((e) => e.join() === "move,0.5,0.75"), JSON.stringify(seen));
  assert.deepEqual(seen.at(-1), ["up", false]);
  await page.evaluate(() => stop());
  assert.deepEqual(page.errors, []);
  assert.ok(program.alive(), program.output);
});

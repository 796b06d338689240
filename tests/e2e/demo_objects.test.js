// Tangible objects and blobs on the demo page, in a real headless Chromium:
// a stand-in for Quorvel on its WebSocket port sends object and blob lines,
// and the page, which asks for them (the query "objects"), draws the
// object turned as its line says, with its marker's number, and the blob
// as its ellipse; none of them is taken for a finger. A page that reads
// fingers only (paint.html) does not ask.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const WebSocket = require("ws");
const h = require("./harness");

const W = 800;
const H = 600;

// A WebSocket server on Quorvel's port that keeps the request target of
// every page and its connection.
function standIn() {
  const server = new WebSocket.Server({ port: h.WS_PORT });
  server.pages = [];
  server.on("connection", (ws, req) => server.pages.push({ ws, target: req.url }));
  return new Promise((resolve) => server.on("listening", () => resolve(server)));
}

// The canvas's pixel at a point of the page.
function pixel(page, x, y) {
  return page.evaluate(([x, y]) => {
    const c = document.getElementById("surface");
    const r = c.width / innerWidth;
    return Array.from(c.getContext("2d").getImageData(Math.round(x * r), Math.round(y * r), 1, 1).data);
  }, [x, y]);
}

const listed = (page, list) => page.evaluate((list) =>
  Array.from(document.querySelectorAll("#" + list + " li"), (li) => ({ ...li.dataset })), list);

test("the demo page draws objects turned, with their marker, and blobs", async (t) => {
  const server = await standIn();
  t.after(() => server.close());
  const web = await h.serveFiles({ "/": h.WEB_DIR });
  t.after(() => web.close());
  const browser = await h.launchChromium();
  t.after(() => browser.close());
  const page = await browser.newPage({ viewport: { width: W, height: H } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(web.base + "/demo.html");
  await h.waitFor("the page to connect", () => server.pages.length === 1);
  const [{ ws, target }] = server.pages;
  assert.equal(target, "/?objects");

  // Object 0 (marker 12) an eighth turned at (200, 300); blob 0 at (600, 300).
  ws.send("o0,A,0.250000,0.500000,12,0.785398");
  ws.send("b0,A,0.750000,0.500000,0.000000,0.200000,0.100000,0.015708");
  const objects = await h.waitFor("the object and the blob", async () => {
    const o = await listed(page, "objects");
    return o.length === 1 && (await listed(page, "blobs")).length === 1 && o;
  });
  assert.deepEqual(objects, [{ id: "0", x: "0.250000", y: "0.500000", symbol: "12", angle: "0.785398" }]);
  assert.match(await page.evaluate(() => document.querySelector("#objects li").textContent), /marker 12\).*45°/);
  // The square (56 px a side) turned an eighth: its corner points right,
  // its side no longer passes 25 px right and below its centre.
  const square = [251, 191, 36, 255];
  await h.waitFor("the object drawn turned", async () => (await pixel(page, 236, 300)).join() === square.join());
  assert.equal((await pixel(page, 225, 325))[3], 0);
  // The blob's ellipse: 160 x 60 px, lying flat.
  assert.ok((await pixel(page, 660, 300))[3] > 0, "inside the blob");
  assert.equal((await pixel(page, 600, 340))[3], 0, "outside the blob");

  // Turned back straight, the other way round.
  ws.send("o0,U,0.250000,0.500000,12,0.000000");
  await h.waitFor("the object drawn straight", async () => (await pixel(page, 225, 325)).join() === square.join());
  assert.equal((await pixel(page, 236, 300))[3], 0);

  // Lifted, with its last values; no finger all along.
  ws.send("o0,R,0.250000,0.500000,12,0.000000");
  ws.send("b0,R,0.750000,0.500000,0.000000,0.200000,0.100000,0.015708");
  await h.waitFor("both gone", async () => (await listed(page, "objects")).length + (await listed(page, "blobs")).length === 0);
  const shown = await page.evaluate(() => ({
    counts: document.getElementById("counts").textContent,
    things: document.getElementById("things").textContent,
    touches: document.querySelectorAll("#touches li").length,
  }));
  assert.deepEqual(shown, { counts: "down 0 · move 0 · up 0", things: "objects 0 · blobs 0", touches: 0 });

  // Touch downs and lifts leave fading marks, which only the drawing
  // removes; a burst of them (or a hidden tab, which draws nothing) keeps
  // them bounded all the same.
  for (let i = 0; i < 400; i++) ws.send("0,A,0.500000,0.500000"), ws.send("0,R,-1.000000,-1.000000");
  await h.waitFor("the burst", () => page.evaluate(() => document.getElementById("counts").textContent === "down 400 · move 0 · up 400"));
  assert.ok((await page.evaluate(() => marks.length)) <= 256);

  // A page for fingers alone does not ask for objects.
  await page.goto(web.base + "/paint.html");
  await h.waitFor("the paint page to connect", () => server.pages.length === 2);
  assert.equal(server.pages[1].target, "/");
  assert.deepEqual(errors, []);
});

// The program and sender that pass objects and blobs on: a page asking for
// them by its address gets them from a played script.
const { execFileSync } = require("node:child_process");
const helpOf = (bin) => {
  try {
    return execFileSync(bin, ["--help"], { env: h.environment(h.NO_DISPLAY), encoding: "utf8" });
  } catch {
    return "";
  }
};
const objectsThrough = / --objects\b/.test(helpOf(process.env.QUORVEL_BIN)) &&
  /o:SESSION:SYMBOL/.test(helpOf(process.env.QUORVEL_TUIO_SEND));

test("the demo page shows a marker and a blob played through the real program",
  { skip: !objectsThrough && "this program or sender does not pass objects on" }, async (t) => {
    const program = new h.Program(h.NO_DISPLAY, ["--headless"]);
    t.after(() => program.stop());
    const web = await h.serveFiles({ "/": h.WEB_DIR });
    t.after(() => web.close());
    const browser = await h.launchChromium();
    t.after(() => browser.close());
    await program.listening();
    const page = await browser.newPage({ viewport: { width: W, height: H } });
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(web.base + "/demo.html");
    await h.waitFor("the page to connect", () => page.evaluate(() => document.getElementById("state").dataset.state === "open"));
    await h.tuioReady();
    const still = "frame o:1:12:0.25,0.5,0.785398 b:2:0.75,0.5,0,0.2,0.1\n";
    const held = h.playScript(still + ("wait 20\n" + still).repeat(3000), ["--fps", "50"]);
    t.after(() => held.sender.kill("SIGINT"));
    const shown = await h.waitFor("the marker and the blob", async () => {
      const o = await listed(page, "objects");
      const b = await listed(page, "blobs");
      return o.length === 1 && b.length === 1 && { o, b };
    });
    assert.deepEqual(shown.o, [{ id: "0", x: "0.250000", y: "0.500000", symbol: "12", angle: "0.785398" }]);
    assert.deepEqual(shown.b, [{ id: "0", x: "0.750000", y: "0.500000", width: "0.200000", height: "0.100000" }]);
    await h.waitFor("the marker drawn turned", async () => (await pixel(page, 236, 300)).join() === "251,191,36,255");
    held.sender.kill("SIGINT");
    await held.catch(() => {});
    await h.waitFor("both lifted", async () => (await listed(page, "objects")).length + (await listed(page, "blobs")).length === 0);
    assert.equal(await page.evaluate(() => document.getElementById("counts").textContent), "down 0 · move 0 · up 0");
    assert.deepEqual(errors, []);
  });

// The demo page opened straight from disk (file://), as a user who
// double-clicks demo.html opens it: Chromium lets a page from a file connect
// to the program, at its default address ws://localhost:3334 and at
// ws://127.0.0.1:3334, and the page shows the fingers played through it.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const h = require("./harness");

async function view(page) {
  return page.evaluate(() => ({
    protocol: location.protocol,
    state: document.getElementById("state").dataset.state,
    counts: document.getElementById("counts").textContent,
    touches: Array.from(document.querySelectorAll("#touches li"), (li) => [Number(li.dataset.id), li.dataset.x, li.dataset.y]),
  }));
}

async function waitView(page, what, pred) {
  let last;
  try {
    return await h.waitFor(what, async () => pred((last = await view(page))) && last);
  } catch (e) {
    e.message += "; the page shows " + JSON.stringify(last);
    throw e;
  }
}

test("demo.html from disk connects to the program and shows a finger", async (t) => {
  const program = new h.Program();
  t.after(() => program.stop());
  const browser = await h.launchChromium();
  t.after(() => browser.close());
  await program.listening();
  const demo = pathToFileURL(path.join(h.WEB_DIR, "demo.html")).href;
  const errors = [];

  // Its default address, as a user's double-click opens it.
  let page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(demo);
  const opened = await waitView(page, "the page to connect", (v) => v.state === "open");
  assert.equal(opened.protocol, "file:");
  await h.tuioReady();
  const held = h.playScript("frame 1:0.25,0.5\nframe 1:0.375,0.5\n" + "wait 20\nframe 1:0.375,0.5\n".repeat(3000), ["--fps", "50"]);
  try {
    await waitView(page, "the finger where it moved", (v) => v.touches.length === 1 && v.touches[0].join() === "0,0.375000,0.500000");
  } finally {
    held.sender.kill("SIGINT");
    await held.catch(() => {});
  }
  await waitView(page, "the finger lifted", (v) => v.touches.length === 0 && v.counts.startsWith("down 1 ") && v.counts.endsWith(" up 1"));
  await page.close();
  await h.tuioGone();

  // The loopback address itself.
  page = await browser.newPage();
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(demo + "?ws=ws://127.0.0.1:3334");
  await waitView(page, "the page to connect to 127.0.0.1", (v) => v.state === "open");
  await h.tuioReady();
  assert.deepEqual(errors, []);
  assert.ok(program.alive(), program.output);
});

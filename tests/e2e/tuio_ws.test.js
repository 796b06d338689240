// Pages that speak TUIO themselves (--tuio-ws-port), in a real browser: a
// page built on npm's tuio-client with osc-js gets TUIO 1.1 cursors and
// objects and TUIO 2.0 pointers played by the sender, from the raw endpoint; automatic mode takes TUIO up for it and drops it when it leaves.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness");

const RAW_PORT = 3343;
const LIBS = path.join(__dirname, "tuio-page", "node_modules");
const missing = fs.existsSync(path.join(LIBS, "tuio-client")) && fs.existsSync(path.join(LIBS, "osc-js"))
  ? false
  : "tests/e2e/tuio-page has no node_modules: run scripts/setup-tests.sh";

const report = h.pageReport;

test("a page on a TUIO client library gets cursors, objects and TUIO 2.0 pointers", { skip: missing }, async (t) => {
  const pages = await h.serveFiles({
    "/tuio-client/": path.join(LIBS, "tuio-client", "dist"),
    "/osc/": path.join(LIBS, "osc-js", "lib"),
    "/": h.PAGES_DIR,
  });
  t.after(() => pages.close());
  const program = new h.Program(h.NO_DISPLAY, ["--headless", "--tuio-ws-port", String(RAW_PORT)]);
  t.after(() => program.stop());
  await program.listening(RAW_PORT);
  assert.equal(h.udpBound(h.TUIO_PORT), false, "no page yet: TUIO is not taken up");
  const browser = await h.launchChromium();
  t.after(() => browser.close());
  const page = await browser.newPage();
  await page.goto(pages.base + "/tuio-lib.html?port=" + RAW_PORT);
  await report(page, "both connections to open", (r) => r.opened === 2);
  await h.tuioReady();
  await program.stdoutHas((l) => /^TUIO WebSocket: page 127\.0\.0\.1:\d+ connected \(2 of 8\)\.$/.test(l));

  // TUIO 1.1 cursors from the sender: a finger down, moved, lifted.
  await h.playScript("frame 5:0.5,0.25\nframe 5:0.75,0.25\nframe\n", ["--fps", "100"]);
  let r = await report(page, "the cursor to be lifted", (r) => r.events.includes("cursor remove"));
  assert.deepEqual(r.events.filter((e) => e.startsWith("cursor")),
    ["cursor add 0.50,0.25", "cursor update 0.75,0.25", "cursor remove"]);

  // An object, then TUIO 2.0 pointers, played by the sender as well.
  await h.playScript("frame o:7:3:0.25,0.5\nframe\n", ["--fps", "100"]);
  await h.playScript("frame 21:0.1,0.9\nframe\n", ["--fps", "100", "--tuio2"]);
  r = await report(page, "the object and pointer to be gone", (r) =>
    r.events.includes("object remove 3") && r.events.includes("pointer remove"));
  assert.deepEqual(r.events.filter((e) => e.startsWith("object")), ["object add 3 0.25,0.50", "object remove 3"]);
  assert.deepEqual(r.events.filter((e) => e.startsWith("pointer")), ["pointer add 0.10,0.90", "pointer remove"]);
  assert.deepEqual(r.errors, []);

  // The page leaves: TUIO is dropped with the last page.
  await page.close();
  await h.tuioGone();
  await program.stdoutHas("Automatic mode: disconnecting from TUIO because websocket client disconnected");
});

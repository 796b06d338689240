// Who may connect (--allow-origin), in a real browser: a page whose origin is
// not on the list is answered 403 and its connection closed, with one line
// naming its origin; the program listens on, and a page from a listed origin
// (one served from loopback, one opened from a file) gets its touches.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const h = require("./harness");

const FRAME = "frame 5:0.5,0.25\nframe\n";
const LINES = ["0,A,0.500000,0.250000", "0,R,-1.000000,-1.000000"];

const report = h.pageReport;

test("only pages from an allowed origin are served", async (t) => {
  // Two servers of the same pages: two origins, one of them listed.
  const listed = await h.serveFiles({ "/": h.PAGES_DIR });
  t.after(() => listed.close());
  const other = await h.serveFiles({ "/": h.PAGES_DIR });
  t.after(() => other.close());
  const program = new h.Program(h.NO_DISPLAY, ["--headless", "--allow-origin", listed.base]);
  t.after(() => program.stop());
  const browser = await h.launchChromium();
  t.after(() => browser.close());
  await program.listening();

  // Not listed: never open, closed, and the log names its origin.
  let page = await browser.newPage();
  await page.goto(other.base + "/origin.html");
  const refused = await report(page, "the page's connection to end", (r) => r.closed);
  assert.equal(refused.opened, false);
  await program.stdoutHas(`Refused the page from Origin "${other.base}": it is not in the --allow-origin list.`);
  await page.close();
  // So is a page opened from a file (Chromium sends the origin null).
  page = await browser.newPage();
  await page.goto(pathToFileURL(path.join(h.PAGES_DIR, "origin.html")).href);
  assert.equal((await report(page, "the file page's connection to end", (r) => r.closed)).opened, false);
  await program.stdoutHas('Refused the page from Origin "null": it is not in the --allow-origin list.');
  await page.close();
  assert.equal(h.udpBound(h.TUIO_PORT), false, "no page was served: TUIO is not taken up");

  // Listed: served, with its touches.
  page = await browser.newPage();
  await page.goto(listed.base + "/origin.html");
  await report(page, "the listed page to open", (r) => r.opened);
  await h.tuioReady();
  await h.playScript(FRAME, ["--fps", "100"]);
  assert.deepEqual((await report(page, "two lines", (r) => r.lines.length >= 2)).lines, LINES);
  assert.equal(program.stdoutLines().filter((l) => l.startsWith("Refused ")).length, 2);
  await page.close();
});

test("null on the list lets pages opened from a file in", async (t) => {
  const program = new h.Program(h.NO_DISPLAY, ["--headless", "--allow-origin", "null"]);
  t.after(() => program.stop());
  const browser = await h.launchChromium();
  t.after(() => browser.close());
  await program.listening();
  const page = await browser.newPage();
  await page.goto(pathToFileURL(path.join(h.PAGES_DIR, "origin.html")).href);
  await report(page, "the file page to open", (r) => r.opened);
  await h.tuioReady();
  await h.playScript(FRAME, ["--fps", "100"]);
  assert.deepEqual((await report(page, "two lines", (r) => r.lines.length >= 2)).lines, LINES);
});

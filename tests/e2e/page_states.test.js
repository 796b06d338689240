// The demo and paint pages in a real headless Chromium say how their
// connection stands and what to do about it: Quorvel not running or
// refusing the page's origin (a browser cannot tell the two apart; the page
// names the command to start it and the --allow-origin to add, and that
// option, given as the page says, lets it in), waiting while another page
// holds Quorvel, connected and waiting for touches (the sender's command),
// and a finger drawn over the panel, never under it.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const zlib = require("node:zlib");
const h = require("./harness");

// What the demo page shows: state, status, the help's text and codes, and
// whether its panel is folded away.
async function view(page) {
  return page.evaluate(() => ({
    state: document.getElementById("state").dataset.state,
    status: document.getElementById("state").dataset.status,
    help: document.getElementById("help").textContent,
    codes: Array.from(document.querySelectorAll("#help code"), (c) => c.textContent),
    folded: document.getElementById("panel").classList.contains("collapsed"),
    touches: document.querySelectorAll("#touches li").length,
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

// The colour on screen at a point of the page (what the user sees, panel
// and canvas together): a 1 x 1 screenshot, whose one row needs no
// unfiltering.
async function screenPixel(page, x, y) {
  const png = await page.screenshot({ clip: { x, y, width: 1, height: 1 } });
  const chunks = [];
  let colourType;
  for (let at = 8; at < png.length;) {
    const len = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    if (type === "IHDR") colourType = png[at + 8 + 9];
    if (type === "IDAT") chunks.push(png.subarray(at + 8, at + 8 + len));
    at += 12 + len;
  }
  const row = zlib.inflateSync(Buffer.concat(chunks));
  assert.ok(colourType === 2 || colourType === 6, "an RGB screenshot");
  return Array.from(row.subarray(1, 4));
}

test("the demo page says why it is not connected, and what to do", async (t) => {
  const web = await h.serveFiles({ "/": h.WEB_DIR });
  t.after(() => web.close());
  const browser = await h.launchChromium();
  t.after(() => browser.close());
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));

  // Nothing listens: not reachable, with the command that starts Quorvel
  // and what --allow-origin would need.
  await page.goto(web.base + "/demo.html");
  const down = await waitView(page, "the page to find Quorvel missing", (v) => v.status === "refused");
  assert.equal(down.state, "closed");
  assert.equal(down.folded, false, "the explanation is open");
  assert.ok(down.codes.includes("quorvel"), JSON.stringify(down.codes));
  assert.ok(down.codes.includes("--allow-origin " + web.base), JSON.stringify(down.codes));

  // Quorvel runs but lets only another origin in: the page looks the same.
  let program = new h.Program(h.NO_DISPLAY, ["--headless", "--allow-origin", "http://127.0.0.1:1"]);
  t.after(() => program.stop());
  await program.listening();
  await program.stdoutHas(`Refused the page from Origin "${web.base}": it is not in the --allow-origin list.`);
  await waitView(page, "the refused page to say so", (v) => v.status === "refused");
  await program.stop();

  // Given the option as the page words it, Quorvel lets the page in.
  const [option, origin] = down.codes.find((c) => c.startsWith("--allow-origin ")).split(" ");
  program = new h.Program(h.NO_DISPLAY, ["--headless", option, origin]);
  t.after(() => program.stop());
  await program.listening();
  const open = await waitView(page, "the page to connect", (v) => v.status === "open");
  assert.equal(open.state, "open");
  assert.equal(open.folded, false);
  assert.match(open.help, /Waiting for touches/);
  assert.ok(open.codes.includes("quorvel-tuio-send"), JSON.stringify(open.codes));
  await h.tuioReady();

  // A second page waits while the first holds Quorvel (it serves one page
  // at a time), and connects once the first has gone.
  const second = await browser.newPage({ viewport: { width: 800, height: 600 } });
  second.on("pageerror", (e) => errors.push(String(e)));
  await second.goto(web.base + "/demo.html");
  const waiting = await waitView(second, "the second page to wait", (v) => v.status === "waiting");
  assert.equal(waiting.state, "connecting");
  assert.match(waiting.help, /another page/);
  const pagesOption = waiting.codes.find((c) => c.startsWith("--pages "));
  assert.ok(pagesOption, JSON.stringify(waiting.codes));
  await page.close();
  await waitView(second, "the second page to connect", (v) => v.status === "open");
  await h.tuioReady();

  // A finger in the panel's corner: the panel folds away, and the finger
  // is drawn over it.
  const held = h.playScript("frame 1:0.05,0.04\n" + "wait 20\nframe 1:0.05,0.04\n".repeat(3000), ["--fps", "50"]);
  t.after(() => held.sender.kill("SIGINT"));
  const touched = await waitView(second, "the finger", (v) => v.touches === 1);
  await waitView(second, "the panel to fold", (v) => v.folded);
  assert.match((await view(second)).help, /^Connected\.$/);
  assert.equal(touched.status, "open");
  // Cursor 0's disc (hsl(0, 80%, 60%)) at 40, 24, to the right of its ID,
  // once the next animation frame has drawn it.
  let seen;
  try {
    await h.waitFor("the finger's disc on screen", async () => {
      const [r, g, b] = (seen = await screenPixel(second, 0.05 * 800 + 14, 0.04 * 600));
      return Math.abs(r - 235) <= 4 && Math.abs(g - 71) <= 4 && Math.abs(b - 71) <= 4;
    });
  } catch (e) {
    e.message += "; on screen there: " + seen;
    throw e;
  }
  held.sender.kill("SIGINT");
  await held.catch(() => {});
  await waitView(second, "the lift", (v) => v.touches === 0);
  assert.deepEqual(errors, []);
  assert.ok(program.alive(), program.output);
});

test("the waiting page's other way out, --pages as it words it, serves both pages", async (t) => {
  const web = await h.serveFiles({ "/": h.WEB_DIR });
  t.after(() => web.close());
  const browser = await h.launchChromium();
  t.after(() => browser.close());
  const first = await browser.newPage();
  await first.goto(web.base + "/demo.html");
  const program = new h.Program(h.NO_DISPLAY, ["--headless"]);
  t.after(() => program.stop());
  await program.listening();
  await waitView(first, "the first page to connect", (v) => v.status === "open");
  const second = await browser.newPage();
  await second.goto(web.base + "/demo.html");
  const waiting = await waitView(second, "the second page to wait", (v) => v.status === "waiting");
  await program.stop();
  const both = new h.Program(h.NO_DISPLAY, ["--headless", ...waiting.codes.find((c) => c.startsWith("--pages ")).split(" ")]);
  t.after(() => both.stop());
  await both.listening();
  await waitView(first, "the first page to connect again", (v) => v.status === "open");
  await waitView(second, "the second page to connect too", (v) => v.status === "open");
});

test("the paint page shows its connection", async (t) => {
  const web = await h.serveFiles({ "/": h.WEB_DIR });
  t.after(() => web.close());
  const browser = await h.launchChromium();
  t.after(() => browser.close());
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const shown = () => page.evaluate(() => {
    const el = document.getElementById("quorvel");
    return { state: el.dataset.state, status: el.dataset.status, text: el.textContent, title: el.title };
  });
  await page.goto(web.base + "/paint.html");
  const down = await h.waitFor("paint to find Quorvel missing", async () => {
    const s = await shown();
    return s.status === "refused" && s;
  });
  assert.equal(down.text, "Quorvel: not reachable");
  assert.match(down.title, /start it: quorvel/);
  const program = new h.Program(h.NO_DISPLAY, ["--headless"]);
  t.after(() => program.stop());
  await program.listening();
  const up = await h.waitFor("paint to connect", async () => {
    const s = await shown();
    return s.status === "open" && s;
  });
  assert.deepEqual([up.state, up.text], ["open", "Quorvel: connected"]);
  assert.deepEqual(errors, []);
});

// The demo page in a real headless Chromium: served from http://127.0.0.1
// inside the test's network namespace, it connects to the program by its
// default address, shows the fingers of a played script, and connects again
// after its connection is cut.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const h = require("./harness");

// What the page shows: its connection state and the fingers in its list.
async function view(page) {
  return page.evaluate(() => ({
    state: document.getElementById("state").dataset.state,
    counts: document.getElementById("counts").textContent,
    touches: Array.from(document.querySelectorAll("#touches li")).map((li) => ({
      id: Number(li.dataset.id), x: li.dataset.x, y: li.dataset.y,
    })).sort((p, q) => p.id - q.id),
  }));
}

async function waitView(page, what, pred, ms = h.DEADLINE) {
  let last;
  try {
    return await h.waitFor(what, async () => pred((last = await view(page))) && last, ms);
  } catch (e) {
    e.message += "; the page shows " + JSON.stringify(last);
    throw e;
  }
}

// The colour drawn on the canvas at a normalised position.
function pixelAt(page, x, y) {
  return page.evaluate(([x, y]) => {
    const c = document.getElementById("surface");
    const px = c.getContext("2d").getImageData(Math.round(x * c.width), Math.round(y * c.height), 1, 1).data;
    return Array.from(px);
  }, [x, y]);
}

test("the demo page shows the fingers of a played script and reconnects", async (t) => {
  const program = new h.Program();
  t.after(() => program.stop());
  // The web folder served from loopback, as a user's own local web server would.
  const web = await h.serveFiles({ "/": h.WEB_DIR });
  t.after(() => web.close());
  const browser = await h.launchChromium();
  t.after(() => browser.close());
  await program.listening();

  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(web.base + "/demo.html");
  await waitView(page, "the page to connect", (v) => v.state === "open");
  await h.tuioReady();

  // Three fingers; one lifts; two stay down while the page is looked at,
  // however long that takes, until the sender is told to stop (it lifts
  // every finger then).
  const player = h.playScript(`
frame 1:0.2,0.3
frame 1:0.25,0.3 2:0.7,0.6
frame 1:0.25,0.3 2:0.7,0.6 3:0.5,0.9
frame 1:0.3,0.35 2:0.7,0.6 3:0.5,0.875
frame 1:0.3,0.35 3:0.5,0.875
frame 1:0.375,0.4 3:0.5,0.875
wait 600000
frame
`, ["--fps", "50"]);
  t.after(() => player.sender.kill("SIGINT"));
  // The lines of one frame may reach the page in separate messages: wait for
  // the frame's last line, not merely its first.
  const shown = await waitView(page, "two fingers down and every move of the frame",
    (v) => v.touches.length === 2 && v.touches[0].x === "0.375000" &&
      v.counts === "down 3 · move 8 · up 1");
  assert.deepEqual(shown.touches, [
    { id: 0, x: "0.375000", y: "0.400000" },
    { id: 2, x: "0.500000", y: "0.875000" },
  ]);
  // Eight moves: four of positions, four more while fingers that stopped
  // settle to zero velocity and acceleration.
  assert.equal(shown.counts, "down 3 · move 8 · up 1");
  await page.waitForTimeout(100); // one animation frame at least
  const disc = await pixelAt(page, 0.375, 0.4);
  const empty = await pixelAt(page, 0.9, 0.1);
  assert.notDeepEqual(disc, empty, "a finger is drawn where it is down");
  await page.screenshot({ path: path.join(process.env.E2E_OUT || "/tmp", "quorvel-demo.png") });

  player.sender.kill("SIGINT");
  await player;
  const lifted = await waitView(page, "every finger lifted", (v) => v.touches.length === 0);
  assert.equal(lifted.counts, "down 3 · move 8 · up 3");

  // Cut the page's connection under it, as a dropped network would: the page
  // shows it, connects again by itself, and the program serves it again.
  execFileSync("ss", ["-K", "dst", "127.0.0.1", "dport", "=", String(h.WS_PORT)]);
  await waitView(page, "the page to notice the drop", (v) => v.state !== "open");
  await waitView(page, "the page to connect again", (v) => v.state === "open");
  await h.tuioReady();
  await h.playScript("wait 100\nframe 9:0.125,0.5\nwait 1500\nframe\n", ["--fps", "50"]);
  // The sender is done: the finger was shown and lifted again.
  const again = await waitView(page, "the new finger's lift", (v) => v.counts === "down 4 · move 8 · up 4");
  assert.deepEqual(again.touches, []);
  assert.deepEqual(errors, []);
  assert.ok(program.alive(), program.output);
});

// The README's quick start as written: the program as scripts/run.sh starts
// it, the start page at the address the README gives, its link to the demo
// page, and the sender's command line, in that order; the demo page then
// shows the three fingers. From the unpacked package too (QUORVEL_PACKAGE_ROOT:
// the program there finds its pages beside it, and the sender is on the
// path, without build/ in front).
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { spawn } = require("node:child_process");
const h = require("./harness");

const SOURCE = path.join(__dirname, "../..");
const README = fs.readFileSync(path.join(SOURCE, "README.md"), "utf8");
const QUICK = README.split("\n## Quick start\n")[1].split("\n## ")[0];

// The quick start's command lines, as words without their comments.
function commands() {
  const block = QUICK.split("```sh\n")[1].split("```")[0];
  return block.trim().split("\n").map((line) => line.replace(/\s+#.*$/, "").trim().split(/\s+/));
}

test("the README's quick start shows three fingers on the demo page", async (t) => {
  const [run, send] = commands();
  assert.deepEqual(run, ["./scripts/run.sh"]);
  // run.sh sets up, builds and then starts the program it built with the
  // arguments it was given: that program is started here.
  const runScript = fs.readFileSync(path.join(SOURCE, "scripts/run.sh"), "utf8").trim().split("\n");
  assert.equal(runScript[runScript.length - 1], 'exec ./build/quorvel "$@"');
  assert.equal(send[0], "build/quorvel-tuio-send");
  const startPage = QUICK.match(/<(http:\/\/127\.0\.0\.1:3336\/quorvel\/)>/)[1];

  const program = new h.Program(h.NO_DISPLAY, []);
  t.after(() => program.stop());
  await program.listening();
  const browser = await h.launchChromium();
  t.after(() => browser.close());
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  await h.waitFor("the start page", async () => {
    try {
      return (await page.goto(startPage)).ok();
    } catch {
      return false;
    }
  });
  await page.getByRole("link", { name: "Demo page" }).click();
  await h.waitFor("the demo page to connect", async () =>
    (await page.evaluate(() => document.getElementById("state").dataset.state)) === "open");
  await h.tuioReady();

  const sender = spawn(process.env.QUORVEL_TUIO_SEND, send.slice(1), { cwd: SOURCE, stdio: "ignore" });
  t.after(() => sender.kill("SIGINT"));
  await h.waitFor("three fingers on the demo page", async () =>
    (await page.evaluate(() => document.querySelectorAll("#touches li").length)) === 3);
});

// The README's quick start as written: the program as scripts/run.sh starts
// it, the demo page from the file the README names, and the sender's command
// line, in that order; the demo page then shows the three fingers. From the
// unpacked package too (QUORVEL_PACKAGE_ROOT: the demo page is the package's
// file, and the sender is on the path, without build/ in front). The start
// page the launcher opens is the page server tests' (page_server.test.js).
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
  // The file of this folder, or the package's under its root.
  const root = process.env.QUORVEL_PACKAGE_ROOT;
  const demoFile = root
    ? path.join(root, QUICK.match(/`(\/usr\/share\/quorvel\/web\/demo\.html)`/)[1])
    : path.join(SOURCE, QUICK.match(/`(web\/demo\.html)` of this folder/)[1]);
  assert.ok(fs.existsSync(demoFile), demoFile);

  const program = new h.Program(h.NO_DISPLAY, []);
  t.after(() => program.stop());
  await program.listening();
  const browser = await h.launchChromium();
  t.after(() => browser.close());
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  await page.goto("file://" + demoFile);
  await h.waitFor("the demo page to connect", async () =>
    (await page.evaluate(() => document.getElementById("state").dataset.state)) === "open");
  // The word the quick start says the page shows is the one it shows.
  const said = QUICK.match(/shows that it is connected to Quorvel \("([^"]+)"\)/);
  assert.ok(said, "the quick start names the word the demo page shows");
  assert.equal(await page.evaluate(() => document.getElementById("state").textContent), said[1]);
  await h.tuioReady();

  const sender = spawn(process.env.QUORVEL_TUIO_SEND, send.slice(1), { cwd: SOURCE, stdio: "ignore" });
  t.after(() => sender.kill("SIGINT"));
  await h.waitFor("three fingers on the demo page", async () =>
    (await page.evaluate(() => document.querySelectorAll("#touches li").length)) === 3);
});

// The FAQ's questions quote what the demo page says: each quoted word is
// one the page can show.
test("the words the FAQ quotes from the demo page are the page's", () => {
  const root = process.env.QUORVEL_PACKAGE_ROOT;
  const demo = fs.readFileSync(root ? path.join(root, "usr/share/quorvel/web/demo.html") : path.join(SOURCE, "web/demo.html"), "utf8");
  const labels = demo.match(/const LABELS = \{([^}]*)\}/)[1];
  const words = [...labels.matchAll(/:\s*"([^"]+)"/g)].map((m) => m[1]);
  assert.ok(words.includes("connected"), words.join(", "));
  const faq = fs.readFileSync(root ? path.join(root, "usr/share/quorvel/pages/faq.html") : path.join(SOURCE, "pages/faq.html"), "utf8");
  const quoted = [...faq.matchAll(/<h2>The demo page says ([^<]*)<\/h2>/g)].flatMap((m) => [...m[1].matchAll(/"([^"]+)"/g)].map((q) => q[1]));
  assert.ok(quoted.length > 0, "the FAQ quotes the demo page");
  for (const word of quoted) assert.ok(words.includes(word), '"' + word + '" is not among the demo page\'s words: ' + words.join(", "));
});

// The shipped manual knows the options a user meets beyond the basic ones.
test("the shipped manual names the options for objects, more pages, TUIO pages, recordings and the log file", () => {
  const root = process.env.QUORVEL_PACKAGE_ROOT;
  const manual = fs.readFileSync(root ? path.join(root, "usr/share/quorvel/pages/manual.html") : path.join(SOURCE, "pages/manual.html"), "utf8");
  for (const option of ["--objects", "--tuio-ws-port", "--pages", "--record", "--replay", "--log-file", "--http-port"])
    assert.ok(manual.includes("<code>" + option), "the manual does not name " + option);
  assert.ok(!manual.includes("serves one browser page"));
});

// The README's example of the TUIO sender works as written: in the source
// folder, its command with this build's sender; and from the package
// (QUORVEL_PACKAGE_ROOT names the unpacked package, and the paths the README
// gives under /usr are taken under it).
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { spawn } = require("node:child_process");
const h = require("./harness");

const SOURCE = path.join(__dirname, "../..");
const README = fs.readFileSync(path.join(SOURCE, "README.md"), "utf8");

// The README's command line that starts with `start`, inside a sh block, as
// words, without its comment.
function readmeCommand(start) {
  for (const block of README.split("```sh\n").slice(1)) {
    for (const line of block.split("```")[0].split("\n")) {
      if (line.startsWith(start)) return line.replace(/\s+#.*$/, "").trim().split(/\s+/);
    }
  }
  throw new Error("the README has no command line starting with " + JSON.stringify(start));
}

function run(file, args, cwd) {
  return new Promise((resolve, reject) => {
    const p = spawn(file, args, { cwd, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    p.stdout.on("data", (d) => (out += d));
    p.stderr.on("data", (d) => (out += d));
    p.on("error", reject);
    p.on("exit", (code) => (code === 0 ? resolve(out) : reject(new Error(file + " " + args.join(" ") + ": " + code + "\n" + out))));
  });
}

const R = "0,R,-1.000000,-1.000000";
// swipe.txt: a tap in the middle, then a finger from x 0.1 to 0.9 at y 0.4.
const SWIPE = ["0,A,0.500000,0.500000", R, "0,A,0.100000,0.400000"]
  .concat([2, 3, 4, 5, 6, 7, 8, 9].map((i) => `0,U,0.${i}00000,0.400000`), [R]);

test("the README's script example plays a tap and a swipe to the page", async (t) => {
  const root = process.env.QUORVEL_PACKAGE_ROOT;
  const [command, ...args] = root
    ? readmeCommand("quorvel-tuio-send --script")
    : readmeCommand("build/quorvel-tuio-send --script");
  assert.equal(path.basename(command), "quorvel-tuio-send");
  const argv = args.map((a) => (root && a.startsWith("/usr/") ? path.join(root, a) : a));

  const { program, page } = await h.programWithPage(t, h.NO_DISPLAY, ["--headless"]);
  await run(process.env.QUORVEL_TUIO_SEND, argv, SOURCE);
  assert.deepEqual(await page.waitLines(SWIPE.length), SWIPE);
});

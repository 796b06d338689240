// The program on a machine without a display, and with --headless anywhere,
// loads no Qt library: it runs the window's logic itself. Where a window is
// wanted it becomes the Qt window program in the same process; where that
// program is not installed, it says so in one line and runs without one.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const h = require("./harness");

// The Qt libraries mapped into a running process.
function qtLibraries(pid) {
  const maps = fs.readFileSync(`/proc/${pid}/maps`, "utf8").split("\n");
  return [...new Set(maps.filter((l) => /\/libQt\d/.test(l)).map((l) => path.basename(l.trim().split(/\s+/).pop())))];
}

test("without a display, or with --headless, no Qt library is loaded", async (t) => {
  const cases = [
    ["no display", h.NO_DISPLAY, []],
    ["no display, manual mode", h.NO_DISPLAY, ["--manual", "--log-stdout"]],
    ["--headless beside a display and a platform asked for", { DISPLAY: ":0" }, ["--headless", "-platform", "xcb"]],
  ];
  for (const [what, env, args] of cases) {
    await t.test(what, async () => {
      const program = new h.Program(env, args);
      try {
        await program.stdoutHas((l) => l.startsWith("main form loaded"));
        if (!args.includes("--manual")) await program.listening();
        assert.deepEqual(qtLibraries(program.proc.pid), [], what);
        assert.equal(program.stdoutLines()[0], "program initializing...");
      } finally {
        assert.deepEqual(await program.stop(), { code: 0, signal: null });
      }
    });
  }
});

test("with a platform asked for, the same process becomes the Qt window", async (t) => {
  // The harness asks for the offscreen platform.
  const program = new h.Program();
  t.after(() => program.stop());
  await program.listening();
  assert.ok(qtLibraries(program.proc.pid).some((l) => l.startsWith("libQt6Widgets")), qtLibraries(program.proc.pid));
  assert.deepEqual(await program.stop(), { code: 0, signal: null });
});

test("a window wanted but not installed: one line, then the program runs without it", async (t) => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-alone-"));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  const alone = path.join(folder, "quorvel");
  fs.copyFileSync(process.env.QUORVEL_BIN, alone);
  fs.chmodSync(alone, 0o755);
  // The harness puts its program after the wrapping command: skipped here.
  const program = new h.Program({}, [], { wrap: ["sh", "-c", 'shift; exec "$0" "$@"', alone] });
  t.after(() => program.stop());
  const line = await program.stderrHas((l) => l.startsWith("quorvel: the window ("));
  assert.equal(line, `quorvel: the window (${folder}/../lib/quorvel/quorvel-window) cannot be started: ` +
    "No such file or directory; running without a window, the log on standard output.");
  await program.listening();
  await program.stdoutHas("Listening on port 3334");
  assert.deepEqual(qtLibraries(program.proc.pid), []);
  assert.deepEqual(await program.stop(), { code: 0, signal: null });
});

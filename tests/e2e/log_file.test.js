// --log-file with the real program: the file holds the lines of standard
// output's copy, escaped the same way, behind what it held; at its size it
// rotates to PATH.1 (older ones move up, the oldest kept is PATH.3); a FIFO
// or a folder is refused at the start; and a full disk holds up nothing.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const h = require("./harness");

const ROTATE_AT = 8 * 1024 * 1024;

function scratch(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-log-file-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test("the log file holds standard output's lines, escaped alike, after what it held", async (t) => {
  const file = path.join(scratch(t), "quorvel.log");
  fs.writeFileSync(file, "a line of yesterday\n");
  const program = new h.Program(h.NO_DISPLAY, ["--headless", "--log-file", file]);
  t.after(() => program.stop());
  await program.listening();
  // A request whose line breaks and escape the log shows escaped.
  await h.rawExchange("GET / HTTP/1.1\r\nHost: 127.0.0.1:3334\r\nX-Test: \x1b[2J\u202e\r\n\r\n").catch(() => {});
  await program.stdoutHas((l) => l.startsWith("Read "));
  assert.deepEqual(await program.stop(), { code: 0, signal: null });
  const text = fs.readFileSync(file, "utf8");
  assert.equal(text, "a line of yesterday\n" + program.stdout);
  assert.match(text, /\\r\\nX-Test: \\x1B\[2J\\u202E\\r\\n/);
  assert.ok(program.stdoutLines().includes("program initializing..."));
});

test("at its size the log file rotates: PATH.1 to PATH.3 kept, the oldest gone", async (t) => {
  const dir = scratch(t);
  const file = path.join(dir, "quorvel.log");
  // Nearly full: the program's first lines take it past its size.
  const filler = ("x".repeat(99) + "\n").repeat(Math.floor(ROTATE_AT / 100) - 1);
  fs.writeFileSync(file, filler);
  for (const n of [1, 2, 3]) fs.writeFileSync(file + "." + n, "older " + n + "\n");
  const program = new h.Program(h.NO_DISPLAY, ["--headless", "--log-file", file]);
  t.after(() => program.stop());
  await program.listening();
  await program.stdoutHas("Listening on port 3334");
  await h.waitFor("the log file to rotate", () => fs.readFileSync(file, "utf8").includes("Listening on port 3334"));
  assert.deepEqual(await program.stop(), { code: 0, signal: null });

  const now = fs.readFileSync(file, "utf8");
  const one = fs.readFileSync(file + ".1", "utf8");
  // The rotation falls between two whole lines: the old file with the first
  // of today's that fit, then the rest in the new one.
  assert.ok(one.startsWith(filler), "PATH.1 is the full file");
  assert.ok(one.length <= ROTATE_AT && now.length <= ROTATE_AT);
  assert.equal(one.slice(filler.length) + now, program.stdout);
  assert.equal(fs.readFileSync(file + ".2", "utf8"), "older 1\n");
  assert.equal(fs.readFileSync(file + ".3", "utf8"), "older 2\n");
  assert.equal(fs.existsSync(file + ".4"), false);
});

test("a FIFO or a folder as the log file is refused with exit code 2", async (t) => {
  const dir = scratch(t);
  const fifo = path.join(dir, "fifo");
  execFileSync("mkfifo", [fifo]);
  for (const [target, kind] of [[fifo, "a FIFO"], [dir, "a folder"]]) {
    const program = new h.Program(h.NO_DISPLAY, ["--headless", "--log-file", target]);
    await h.waitFor("the program to end", () => program.exited);
    assert.deepEqual(await program.stop(), { code: 2, signal: null });
    assert.equal(program.stderrLines()[0], `quorvel: --log-file wants a regular file, not "${target}": it is ${kind}.`);
  }
});

test("a log file that cannot be opened is named in the log, and the program runs on", async (t) => {
  const file = path.join(scratch(t), "no-such-folder", "quorvel.log");
  const program = new h.Program(h.NO_DISPLAY, ["--headless", "--log-file", file]);
  t.after(() => program.stop());
  await program.listening();
  await program.stdoutHas(`The log file "${file}" cannot be opened: No such file or directory (error 2); the log goes on without it.`);
});

test("a full disk holds up neither the pages nor standard output", async (t) => {
  const dir = scratch(t);
  const file = path.join(dir, "quorvel.log");
  // The program alone sees a disk of 16 KiB at dir (a mount namespace of its own).
  const wrap = ["unshare", "-m", "sh", "-c", 'mount -t tmpfs -o size=16k quorvel-full "$0" && exec "$@"', dir];
  const program = new h.Program(h.NO_DISPLAY, ["--headless", "--log-traffic", "--log-file", file], { wrap });
  t.after(() => program.stop());
  await program.listening();
  const page = new h.Client();
  await page.open();
  await h.tuioReady();
  // Far more log than the disk holds: every frame logged.
  let script = "";
  for (let i = 0; i < 600; i++) script += "frame 1:" + (0.1 + (i % 80) / 100).toFixed(2) + ",0.5\n";
  script += "frame\n";
  await h.playScript(script);
  await page.waitLines(601);
  assert.equal(page.lines[page.lines.length - 1], "0,R,-1.000000,-1.000000");
  await program.stdoutHas((l) => l.startsWith("TUIO cursor removed"));
  const seen = path.join("/proc", String(program.proc.pid), "root", file);
  // Filled to the last page the disk had, and no further.
  const size = fs.statSync(seen).size;
  assert.ok(size > 8 * 1024 && size <= 16 * 1024, "the log file's size: " + size);
  assert.ok(program.alive());
});

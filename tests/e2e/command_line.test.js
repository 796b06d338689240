// The program's command line as a user meets it: help and the version with
// no display at all, a bad option or value answered with one line, the usage
// and exit code 2 before anything starts; and on a real display (Xvfb) the
// program with no options exactly as before, quiet on standard output,
// unless --log-stdout asks for the log there.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { spawn, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const h = require("./harness");

const USAGE = "Usage: quorvel [options]";

// Runs the program to its end, with no display; bounded, so a program that
// started instead of refusing fails rather than hangs.
function run(args) {
  const r = spawnSync(process.env.QUORVEL_BIN, args, { env: h.environment(h.NO_DISPLAY), encoding: "utf8", timeout: 20000 });
  return { code: r.status, signal: r.signal, stdout: r.stdout, stderr: r.stderr };
}

test("help and version need no display and go to standard output", () => {
  for (const args of [["--help"], ["-h"]]) {
    const r = run(args);
    assert.equal(r.code, 0, r.stderr);
    assert.ok(r.stdout.startsWith(USAGE + "\n"), r.stdout);
    for (const o of ["--ws-port <N>", "--tuio-port <N>", "--manual", "--log-traffic", "--listen-address <A>", "--allow-origin <ORIGIN>", "--headless", "--log-stdout", "--version"])
      assert.ok(r.stdout.includes(o), o);
  }
  const v = run(["--version"]);
  assert.deepEqual([v.code, v.stdout], [0, "quorvel 1.0\n"]);
});

const BAD = [
  [["--bogus"], "quorvel: Unknown option 'bogus'."],
  [["--ws-port", "0"], 'quorvel: --ws-port wants a port number from 1 to 65535, not "0".'],
  [["--tuio-port", "x"], 'quorvel: --tuio-port wants a port number from 1 to 65535, not "x".'],
  [["--tuio-port"], "quorvel: Missing value after '--tuio-port'."],
  [["--listen-address", "example.org"], 'quorvel: --listen-address wants an IPv4 address such as 127.0.0.1, not "example.org".'],
  [["--allow-origin", "http://127.0.0.1:8000/demo.html"], 'quorvel: --allow-origin wants an origin such as http://127.0.0.1:8000 (scheme, host and port, no path) or null, not "http://127.0.0.1:8000/demo.html".'],
  [["--headless", "--manual"], "quorvel: --manual cannot go with --headless: without a window nothing would ever open the ports."],
  [["--headless", "extra"], 'quorvel: unexpected argument "extra" (options start with --).'],
];

test("a bad option or value: one line, the usage, exit code 2, nothing started", () => {
  for (const [args, line] of BAD) {
    const r = run(args);
    assert.equal(r.code, 2, args.join(" ") + ": " + r.stderr);
    const err = r.stderr.split("\n");
    assert.equal(err[0], line);
    assert.equal(err[1], "");
    assert.equal(err[2], USAGE);
    // Not one log line: the program never came up.
    assert.equal(r.stdout, "", args.join(" "));
    assert.equal(h.tcpListening(h.WS_PORT), false);
  }
});

// Runs the program to its end with env over the environment of no display.
function runWith(env, args) {
  const r = spawnSync(process.env.QUORVEL_BIN, args, { env: h.environment({ ...h.NO_DISPLAY, ...env }), encoding: "utf8", timeout: 20000 });
  return { code: r.status, signal: r.signal, stdout: r.stdout, stderr: r.stderr };
}

test("a display platform that cannot be had: one line naming it and those there are, exit 2", () => {
  // The platforms of this Qt, as the line names them.
  const platforms = /\(([a-z0-9, ]+ or [a-z0-9]+)\), not "nosuch"\.$/;
  const cases = [
    [{}, ["-platform", "nosuch"], "-platform"],
    [{}, ["--platform", "nosuch", "--ws-port", "4000"], "-platform"],
    [{ QT_QPA_PLATFORM: "nosuch" }, [], "QT_QPA_PLATFORM"],
  ];
  for (const [env, args, source] of cases) {
    const r = runWith(env, args);
    const what = JSON.stringify(env) + " " + args.join(" ");
    assert.deepEqual([r.code, r.signal], [2, null], what + ": " + r.stderr);
    const err = r.stderr.split("\n");
    assert.ok(err[0].startsWith(`quorvel: ${source} wants a display platform of this Qt (`), what + ": " + err[0]);
    const named = platforms.exec(err[0]);
    assert.ok(named && named[1].split(/, | or /).includes("offscreen"), err[0]);
    assert.deepEqual([err[1], err[2]], ["", USAGE]);
    assert.equal(r.stdout, "", what);
  }
  // Qt takes the first of a list that it has.
  const listed = new h.Program({ QT_QPA_PLATFORM: "nosuch;offscreen" });
  return listed.listening().then(() => listed.stop()).then((end) => assert.deepEqual(end, { code: 0, signal: null }));
});

test("a display that cannot be reached: one line, exit 2, not an abort", () => {
  // A display number no X server has here.
  let n = 4200;
  while (fs.existsSync(`/tmp/.X11-unix/X${n}`)) n++;
  const r = runWith({ DISPLAY: `:${n}` }, []);
  assert.deepEqual([r.code, r.signal], [2, null], r.stderr);
  const err = r.stderr.split("\n");
  const line = err.findIndex((l) => l.startsWith("quorvel: "));
  assert.match(err[line], new RegExp(`^quorvel: the display cannot be started: .*:${n}\\.$`));
  assert.deepEqual([err[line + 1], err[line + 2]], ["", USAGE]);
});

// An X server of its own on a free display number; null when there is none.
async function startXvfb() {
  const x = spawn("Xvfb", ["-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  let out = "";
  let failed = false;
  x.on("error", () => (failed = true));
  x.on("exit", () => (failed = true));
  x.stdout.on("data", (d) => (out += d));
  await h.waitFor("Xvfb to give its display", () => failed || out.includes("\n"));
  if (failed) return null;
  return { display: ":" + out.trim(), stop: () => x.kill("SIGTERM") };
}

test("with a display: quiet on standard output as always, the log there with --log-stdout", async (t) => {
  const x = await startXvfb();
  if (!x) return t.skip("Xvfb is not installed");
  t.after(() => x.stop());
  // libxkbcommon-x11, which Qt's X11 platform starts with, calls strndup on
  // names that are not NUL-terminated, within their length; the sanitizer
  // build's strict string checks take that for an overflow. Not ours, and
  // only on a real display: relaxed for these two runs alone.
  const asan = process.env.ASAN_OPTIONS ? { ASAN_OPTIONS: process.env.ASAN_OPTIONS + ":strict_string_checks=0" } : {};
  const env = { ...h.NO_DISPLAY, DISPLAY: x.display, ...asan };

  // No options: the program as it always was, automatic mode on 3334.
  const plain = new h.Program(env);
  await plain.listening();
  assert.deepEqual(await plain.stop(), { code: 0, signal: null });
  assert.equal(plain.stdout, "", "standard output of the plain program");

  // Beside the window; manual mode opens nothing by itself.
  const logging = new h.Program(env, ["--log-stdout", "--manual"]);
  await logging.stdoutHas("Automatic mode disabled, use buttons to control sockets.");
  await logging.stdoutHas((l) => l.startsWith("main form loaded"));
  assert.deepEqual(await logging.stop(), { code: 0, signal: null });
  assert.equal(logging.stdoutLines()[0], "program initializing...");
  assert.ok(!logging.stdout.includes("Listening on port"), logging.stdout);
});

// The Windows program's command line under Wine, as a user's script would
// use it: --version and a bad option answer on the redirected standard
// output and error and start nothing; --headless with moved ports serves
// them with no window at all (as on a machine with no desktop), its log on
// standard output, with the lines that tell the operator what happens in the
// words of the Linux program, and ends on WM_QUIT posted to its thread, as a
// service wrapper ends it; --allow-origin refuses and names a page from
// another origin.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { execFile } = require("node:child_process");
const h = require("../e2e/harness");

// The program run to its end with its output captured (pipes, not a console).
function runToEnd(args) {
  return new Promise((resolve) =>
    execFile(process.env.QUORVEL_BIN, args, { timeout: 60000 }, (err, stdout, stderr) =>
      resolve({ code: err ? err.code : 0, stdout, stderr })));
}

function probe(what) {
  return new Promise((resolve, reject) =>
    execFile(process.env.QUORVEL_WINE, [process.env.QUORVEL_PROBE, what], { timeout: 60000 },
      (err, stdout, stderr) => (err ? reject(new Error("window_probe " + what + ": " + err.message + " " + stderr))
        : resolve(stdout.replace(/\r/g, "")))));
}

test("--version and a bad option answer on standard output and error, and start nothing", async () => {
  const version = await runToEnd(["--version"]);
  assert.deepEqual(version, { code: 0, stdout: "quorvel 1.0\n", stderr: "" });

  const bad = await runToEnd(["--ws-port", "65536", "--headless"]);
  assert.equal(bad.code, 2);
  assert.equal(bad.stdout, "");
  const lines = bad.stderr.split("\n");
  assert.equal(lines[0], 'quorvel: --ws-port wants a port number from 1 to 65535, not "65536".');
  assert.equal(lines[1], "");
  assert.equal(lines[2], "Usage: quorvel [options]");
  assert.equal(h.tcpListening(h.WS_PORT), false);
});

test("--headless on moved ports: served with no window at all, the log on standard output", async (t) => {
  const WS = 4334, TUIO = 4333;
  const program = new h.Program({}, ["--headless", "--ws-port", String(WS), "--tuio-port", String(TUIO),
    "--listen-address", "127.0.0.1", "--log-traffic"]);
  t.after(() => program.stop());
  await h.waitFor("the program to listen on " + WS, () => {
    if (program.exited) throw new Error("the program ended: " + JSON.stringify(program.exited) + "\n" + program.output);
    return h.tcpListening(WS);
  });
  await program.stdoutHas("Listening on port " + WS);
  // The lines after the usual ones, in the same words as on Linux.
  await program.stdoutHas("Listening on address 127.0.0.1 only, not on every interface.");
  await program.stdoutHas("Automatic mode: TUIO is received only while a browser page is connected; frames sent before that are not read.");
  assert.equal(h.tcpListening(h.WS_PORT), false);
  // No window is made, so none is needed: it runs where no desktop is.
  assert.equal(await probe("count"), "0\n");

  const client = new h.Client("ws://127.0.0.1:" + WS);
  await client.open();
  await h.waitFor("the program to receive TUIO on " + TUIO, () => h.udpBound(TUIO));
  assert.equal(h.udpBound(h.TUIO_PORT), false);
  await h.playScript("frame 10:0.25,0.5\nframe\n", ["--port", String(TUIO)]);
  assert.deepEqual(await client.waitLines(2), ["0,A,0.250000,0.500000", "0,R,-1.000000,-1.000000"]);
  await program.stdoutHas((l) => /^TUIO arriving from 127\.0\.0\.1:\d+ \(source "quorvel-tuio-send@[^"]*"\)\.$/.test(l));
  // Exhaustive logging is on from the start, and its lines come out too.
  await program.stdoutHas((l) => l.startsWith("TUIO cursor removed: cursorID=0"));
  await program.stdoutHas("udp socket listening at port " + TUIO + " for TUIO messages");
  // Each entry of the log one line there: the request's line breaks escaped.
  await program.stdoutHas((l) => /^Read \d+ bytes from client: GET \/ HTTP\/1\.1\\r\\n.*\\r\\n\\r\\n$/.test(l));

  // Ended as a service wrapper ends a program without a window, it ends
  // with code 0.
  await client.close();
  await probe("quit");
  const ended = await h.waitFor("the program to end after WM_QUIT", () => program.exited);
  assert.deepEqual(ended, { code: 0, signal: null }, program.output);
  assert.equal(h.tcpListening(WS), false);
});

test("--allow-origin: a page from another origin is answered 403 and named, a listed one is served", async (t) => {
  const WebSocket = require("ws");
  const program = new h.Program({}, ["--headless", "--allow-origin", "http://127.0.0.1:8000"]);
  t.after(() => program.stop());
  await h.waitFor("the program to listen", () => {
    if (program.exited) throw new Error("the program ended: " + JSON.stringify(program.exited) + "\n" + program.output);
    return h.tcpListening(h.WS_PORT);
  });
  const answer = await h.rawExchange("GET / HTTP/1.1\r\nHost: 127.0.0.1:3334\r\nOrigin: http://localhost:8000\r\n" +
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  assert.match(String(answer), /^HTTP\/1\.1 403 Forbidden\r\n/);
  await program.stdoutHas('Refused the page from Origin "http://localhost:8000": it is not in the --allow-origin list.');

  const listed = new WebSocket("ws://127.0.0.1:" + h.WS_PORT, { origin: "http://127.0.0.1:8000" });
  await h.waitFor("the listed page to open", () => listed.readyState === WebSocket.OPEN);
  listed.close();
  await probe("quit");
  await h.waitFor("the program to end after WM_QUIT", () => program.exited);
});

test("--log-file: the log's lines in the file as on standard output; a folder is refused", async (t) => {
  const fs = require("node:fs");
  const os = require("node:os");
  const path = require("node:path");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-log-file-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  // The folder as Windows names it under Wine (drive Z: is /).
  const windowsName = (p) => "Z:" + p.replace(/\//g, "\\");
  const file = path.join(dir, "quorvel.log");
  fs.writeFileSync(file, "a line of yesterday\n");

  const program = new h.Program({}, ["--headless", "--log-file", windowsName(file)]);
  t.after(() => program.stop());
  await program.stdoutHas("Listening on port " + h.WS_PORT);
  await h.waitFor("the log file's lines", () => fs.readFileSync(file, "utf8").includes("Listening on port " + h.WS_PORT));
  await probe("quit");
  assert.deepEqual(await h.waitFor("the program to end", () => program.exited), { code: 0, signal: null });
  assert.equal(fs.readFileSync(file, "utf8"), "a line of yesterday\n" + program.stdout);

  const refused = await runToEnd(["--log-file", windowsName(dir)]);
  assert.equal(refused.code, 2);
  assert.equal(refused.stderr.split("\n")[0], `quorvel: --log-file wants a regular file, not "${windowsName(dir)}": it is a folder.`);
});

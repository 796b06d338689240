// The program without a window, as it runs on a kiosk box or as a service:
// no display at all, the message log on standard output one whole line at a
// time while it runs, and the options that set ports, logging and the
// address it listens on.
//
// QUORVEL_BIN may name an installed copy (the package test runs this file
// against the program unpacked from the .deb).
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const net = require("node:net");
const h = require("./harness");

// Checks that want appear in lines in this order (others may lie between);
// a string is a whole line, a RegExp tests one.
function assertInOrder(lines, want) {
  let at = 0;
  for (const w of want) {
    const ok = (line) => (typeof w === "string" ? line === w : w.test(line));
    while (at < lines.length && !ok(lines[at])) at++;
    assert.ok(at < lines.length, "missing, or out of order: " + w + "\nlines:\n" + lines.join("\n"));
    at++;
  }
}

test("headless: a whole automatic-mode session shows on standard output as it happens", async (t) => {
  const program = new h.Program(h.NO_DISPLAY, ["--headless", "--log-traffic"]);
  t.after(() => program.stop());
  await program.listening();
  await program.stdoutHas("Listening on port 3334");

  const client = new h.Client();
  await client.open();
  await h.tuioReady();
  await program.stdoutHas("udp socket listening at port 3333 for TUIO messages");
  await h.playScript("frame 10:0.25,0.5\nframe\n");
  assert.deepEqual(await client.waitLines(2), ["0,A,0.250000,0.500000", "0,R,-1.000000,-1.000000"]);
  // Exhaustive logging is on from the start.
  await program.stdoutHas((l) => l.startsWith("TUIO cursor removed: cursorID=0"));
  await client.close();
  await h.tuioGone();
  await program.stdoutHas("Automatic mode: disconnecting from TUIO because websocket client disconnected");

  // Every line above was out while the program ran; it ends as a service
  // manager ends it, with code 0.
  assert.deepEqual(await program.stop(), { code: 0, signal: null });
  const lines = program.stdoutLines();
  assertInOrder(lines, [
    "program initializing...",
    /^main form loaded/,
    "Automatic mode: TUIO is received only while a browser page is connected; frames sent before that are not read.",
    "WSAStartup successful",
    "Automatic mode: trying to open listening web socket",
    "Listening on port 3334",
    /^Connection from 127\.0\.0\.1\./,
    // The request, one entry: its line breaks escaped.
    /^Read \d+ bytes from client: GET \/ HTTP\/1\.1\\r\\n.*\\r\\nHost: 127\.0\.0\.1:3334\\r\\n(.*\\r\\n)?\\r\\n$/,
    "Automatic mode: web socket connected, auto-connect to TUIO",
    "udp socket listening at port 3333 for TUIO messages",
    /^TUIO cursor added: cursorID=0, session=10, x=0\.250000, y=0\.500000$/,
    /^TUIO cursor removed: cursorID=0, session=10$/,
    "Automatic mode: disconnecting from TUIO because websocket client disconnected",
  ]);
  for (const line of lines) assert.ok(!line.includes("\r"), "a line with a CR in it: " + JSON.stringify(line));
  // Every interface is the default, and no line says otherwise.
  assert.ok(!lines.some((l) => l.startsWith("Listening on address")), program.stdout);
  assert.ok(program.stdout.endsWith("\n"));
});

// The local address and port of each listening TCP socket, as "a.b.c.d:port".
function tcpListeners() {
  const out = [];
  for (const line of fs.readFileSync("/proc/net/tcp", "utf8").split("\n").slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f.length < 4 || f[3] !== "0A") continue;
    const [hex, port] = f[1].split(":");
    const ip = [3, 2, 1, 0].map((i) => parseInt(hex.substr(i * 2, 2), 16)).join(".");
    out.push(ip + ":" + parseInt(port, 16));
  }
  return out;
}

const refused = (host, port) =>
  new Promise((resolve) => {
    const s = net.connect(port, host);
    s.on("connect", () => {
      s.destroy();
      resolve(false);
    });
    s.on("error", (e) => resolve(e.code === "ECONNREFUSED"));
  });

test("without a display and without --headless: the same start, its line on TUIO waiting included", async (t) => {
  const program = new h.Program(h.NO_DISPLAY, []);
  t.after(() => program.stop());
  await program.stdoutHas("Listening on port 3334");
  assertInOrder(program.stdoutLines(), [
    /^main form loaded/,
    "Automatic mode: TUIO is received only while a browser page is connected; frames sent before that are not read.",
    "Listening on port 3334",
  ]);
});

// The window's own program, started without a display, runs unseen and
// says the same (where the build has it beside the program).
test("the window's program without a display: the same start line", async (t) => {
  const windowProgram = require("node:path").join(require("node:path").dirname(process.env.QUORVEL_BIN), "quorvel-window");
  if (!fs.existsSync(windowProgram)) return t.skip("no quorvel-window beside " + process.env.QUORVEL_BIN);
  const program = new h.Program(h.NO_DISPLAY, [], { wrap: ["sh", "-c", 'exec "$0"-window "$@"'] });
  t.after(() => program.stop());
  await program.stdoutHas("Listening on port 3334");
  assertInOrder(program.stdoutLines(), [
    /^main form loaded/,
    "Automatic mode: TUIO is received only while a browser page is connected; frames sent before that are not read.",
    "Listening on port 3334",
  ]);
});

// The user service's command, from the unit (the package's, with
// QUORVEL_PACKAGE_ROOT): the page a kiosk's browser opens is there.
test("the user service's command serves the start page on 127.0.0.1:3336", async (t) => {
  const root = process.env.QUORVEL_PACKAGE_ROOT;
  const unit = root
    ? require("node:path").join(root, "usr/lib/systemd/user/quorvel.service")
    : require("node:path").join(__dirname, "../../packaging/quorvel.service");
  const exec = fs.readFileSync(unit, "utf8").split("\n").find((l) => l.startsWith("ExecStart="));
  const [command, ...args] = exec.slice("ExecStart=".length).trim().split(/\s+/);
  assert.equal(command, "quorvel");
  const program = new h.Program(h.NO_DISPLAY, args);
  t.after(() => program.stop());
  await program.listening();
  await h.waitFor("the page server", () => h.tcpListening(3336));
  const page = await fetch("http://127.0.0.1:3336/quorvel/");
  assert.equal(page.status, 200);
  assert.match(await page.text(), /<title>[^<]*Quorvel/);
});

test("headless with ports and a listen address from the command line", async (t) => {
  const program = new h.Program(h.NO_DISPLAY, [
    "--headless", "--ws-port", "4100", "--tuio-port=4101", "--listen-address", "127.0.0.1",
  ]);
  t.after(() => program.stop());
  await program.listening(4100);
  await program.stdoutHas("Listening on port 4100");
  // The next line says where, since it is not every interface.
  const only = await program.stdoutHas("Listening on address 127.0.0.1 only, not on every interface.");
  const lines = program.stdoutLines();
  assert.equal(lines[lines.indexOf(only) - 1], "Listening on port 4100");
  assert.deepEqual(tcpListeners(), ["127.0.0.1:4100"]);
  // Another loopback address of this machine is not served.
  assert.equal(await refused("127.0.0.2", 4100), true);

  const client = new h.Client("ws://127.0.0.1:4100");
  await client.open();
  await h.waitFor("TUIO on 4101", () => h.udpBound(4101));
  await program.stdoutHas("udp socket listening at port 4101 for TUIO messages");
  await client.close();
  assert.deepEqual(await program.stop(), { code: 0, signal: null });
});

// Drives the real program from outside, as a tracker and a browser would.
//
// Every test file runs in a network namespace of its own (in-netns.sh), so
// the fixed ports 3333 and 3334 belong to that test alone. Nothing here
// reaches into the program: it sees what a user's tracker and browser see,
// plus the kernel's socket tables of the namespace to know when a port is
// bound, instead of sleeping and hoping.
"use strict";
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const dgram = require("node:dgram");
const path = require("node:path");
const WebSocket = require("ws");

const BIN = process.env.QUORVEL_BIN;
const SENDER = process.env.QUORVEL_TUIO_SEND;
const WS_PORT = 3334;
const TUIO_PORT = 3333;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long a wait may take before it counts as never: generous enough for a
// loaded 2-core machine running the sanitizer build, where starting the
// program on a display alone can take seconds. A wait that is met returns at
// once, and one the program can no longer meet (it ended) fails at once.
const DEADLINE = 60000;

// Polls cond every 10 ms until it returns a truthy value or ms have passed.
async function waitFor(what, cond, ms = DEADLINE) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await cond();
    if (v) return v;
    if (Date.now() > end) throw new Error("timed out after " + ms + " ms waiting for " + what);
    await sleep(10);
  }
}

// The sockets of a /proc/net table as [local port, state (0A: listening),
// bytes waiting to be read].
function sockets(table) {
  const out = [];
  for (const line of fs.readFileSync("/proc/net/" + table, "utf8").split("\n").slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f.length >= 5) out.push([parseInt(f[1].split(":")[1], 16), f[3], parseInt(f[4].split(":")[1], 16)]);
  }
  return out;
}
const tcpListening = (port) => sockets("tcp").some(([p, st]) => p === port && st === "0A");
const udpBound = (port) => sockets("udp").some(([p]) => p === port);
// Listening on port with no connection waiting to be accepted (for a
// listening socket the table's receive queue is its accept queue).
const acceptQueueEmpty = (port) => sockets("tcp").some(([p, st, q]) => p === port && st === "0A" && q === 0);
// Everything sent to the TUIO port has been read by the program. UDP drops
// what does not fit the socket's buffer, so a good frame sent right behind a
// flood could be lost by the kernel, not by the program.
const tuioDrained = () =>
  waitFor("the program to read every datagram", () => sockets("udp").some(([p, , q]) => p === TUIO_PORT && q === 0));

// The environment of a machine without a display: the program picks its
// platform itself.
const NO_DISPLAY = { QT_QPA_PLATFORM: null, DISPLAY: null, WAYLAND_DISPLAY: null };

// process.env with extraEnv over it; a null value removes the variable.
function environment(extraEnv) {
  const env = { ...process.env, QT_QPA_PLATFORM: "offscreen", ...extraEnv };
  for (const k of Object.keys(env)) if (env[k] === null) delete env[k];
  return env;
}

// The program, started with the offscreen platform unless extraEnv says
// otherwise. Its output is kept for the failure message, its standard output
// and error also on their own; stop() ends it and reports whether it had
// died. options.wrap is a command (and its arguments) that runs the program,
// with the standard input and a descriptor 3 of its own as pipes
// (options.control), such as small_pipe.py.
class Program {
  constructor(extraEnv = {}, args = [], options = {}) {
    this.output = "";
    this.stdout = "";
    this.stderr = "";
    this.exited = null;
    const [command, ...before] = [...(options.wrap || []), BIN];
    this.proc = spawn(command, [...before, ...args], {
      env: environment(extraEnv),
      stdio: options.control ? ["pipe", "pipe", "pipe", "pipe"] : ["ignore", "pipe", "pipe"],
    });
    for (const s of [this.proc.stdout, this.proc.stderr]) s.on("data", (d) => (this.output += d));
    this.proc.stdout.on("data", (d) => (this.stdout += d));
    this.proc.stderr.on("data", (d) => (this.stderr += d));
    this.proc.on("exit", (code, signal) => (this.exited = { code, signal }));
  }

  // The whole lines on standard error so far.
  stderrLines() {
    return this.stderr.split("\n").slice(0, -1);
  }

  // Waits for a whole line on standard error that is text or passes test.
  async stderrHas(match) {
    const ok = typeof match === "function" ? match : (line) => line === match;
    return waitFor("the line " + match + " on standard error (have:\n" + this.stderr + ")", () => {
      const line = this.stderrLines().find(ok);
      if (!line && this.exited) throw new Error("the program ended: " + JSON.stringify(this.exited) + "\n" + this.output);
      return line;
    });
  }

  // The whole lines on standard output so far.
  stdoutLines() {
    return this.stdout.split("\n").slice(0, -1);
  }

  // Waits for a whole line on standard output that is text or passes test.
  async stdoutHas(match) {
    const ok = typeof match === "function" ? match : (line) => line === match;
    return waitFor("the line " + match + " on standard output (have:\n" + this.stdout + ")", () => {
      if (this.exited) throw new Error("the program ended: " + JSON.stringify(this.exited) + "\n" + this.output);
      return this.stdoutLines().find(ok);
    });
  }

  // Waits until automatic mode has opened the WebSocket port.
  async listening(port = WS_PORT) {
    await waitFor("the program to listen on " + port, () => {
      if (this.exited) throw new Error("the program ended: " + JSON.stringify(this.exited) + "\n" + this.output);
      return tcpListening(port);
    });
  }

  alive() {
    return this.exited === null;
  }

  // Closes our end of its standard error, as a logger that died would: what
  // the program writes there from now on meets a pipe without a reader.
  dropStderr() {
    this.proc.stderr.destroy();
  }

  // Ends the program and fails when a sanitizer reported anything on the
  // way: in the sanitizer build the end-to-end runs double as its checks.
  // Resolves with how it ended ({ code, signal }).
  async stop() {
    if (!this.exited) {
      this.proc.kill("SIGTERM");
      try {
        await waitFor("the program to end", () => this.exited);
      } catch {
        this.proc.kill("SIGKILL");
      }
    }
    if (/AddressSanitizer|LeakSanitizer|runtime error:/.test(this.output))
      throw new Error("the sanitizers reported:\n" + this.output);
    return this.exited;
  }
}

// A WebSocket client that keeps every text message it receives.
class Client {
  // options go to ws's WebSocket (localAddress, say).
  constructor(url = "ws://127.0.0.1:" + WS_PORT, options = {}) {
    this.lines = [];
    this.closed = false;
    this.ws = new WebSocket(url, options);
    this.ws.on("message", (data, isBinary) => this.lines.push(isBinary ? data : data.toString()));
    this.ws.on("close", () => (this.closed = true));
    this.ws.on("error", (e) => (this.error = e));
  }

  async open() {
    await waitFor("the WebSocket handshake", () => {
      if (this.closed) throw new Error("connection closed before it opened: " + (this.error || ""));
      return this.ws.readyState === WebSocket.OPEN;
    });
  }

  async waitLines(n, ms = DEADLINE) {
    await waitFor(n + " lines (have " + this.lines.length + ": " + this.lines.join(" | ") + ")",
      () => this.lines.length >= n, ms);
    return this.lines;
  }

  async close() {
    this.ws.close();
    await waitFor("the client to close", () => this.closed);
  }
}

// Plays a script with the TUIO sender; resolves with its output when it ends.
// The promise's sender is the process: SIGINT makes it lift every finger and
// end, for a touch that lasts until the test is done with it.
function playScript(script, args = []) {
  let p;
  const done = new Promise((resolve, reject) => {
    p = spawn(SENDER, ["--port", String(TUIO_PORT), "--script", "-", ...args], {
      stdio: ["pipe", "pipe", "pipe"],
    });
    let out = "";
    p.stdout.on("data", (d) => (out += d));
    p.stderr.on("data", (d) => (out += d));
    p.on("exit", (code) => (code === 0 ? resolve(out) : reject(new Error("sender: " + code + " " + out))));
    p.stdin.end(script);
  });
  done.sender = p;
  return done;
}

// Runs the TUIO sender with any arguments (a recording, a replay); resolves
// with { code, signal, out, err } when it ends, failing or not. The
// promise's sender is the process, for a run that lasts until a signal.
function runSender(args) {
  let p;
  const done = new Promise((resolve) => {
    p = spawn(SENDER, args, { stdio: ["ignore", "pipe", "pipe"] });
    const got = { out: "", err: "" };
    p.stdout.on("data", (d) => (got.out += d));
    p.stderr.on("data", (d) => (got.err += d));
    p.on("close", (code, signal) => resolve({ code, signal, ...got }));
  });
  done.sender = p;
  return done;
}

// Serves folders over http://127.0.0.1 (Chromium lets only a page from
// loopback reach the program's ws://localhost): routes maps a URL prefix
// such as "/web/" to a folder. Resolves with the server; its base URL is
// server.base.
function serveFiles(routes) {
  const http = require("node:http");
  const types = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8", ".json": "application/json",
  };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://x").pathname;
    const prefix = Object.keys(routes).find((p) => url.startsWith(p));
    const file = prefix && path.resolve(routes[prefix], "." + path.posix.normalize("/" + url.slice(prefix.length)));
    if (!file || !file.startsWith(path.resolve(routes[prefix]) + path.sep)) {
      res.writeHead(404).end();
      return;
    }
    fs.readFile(file, (err, body) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
      res.end(body);
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => {
      server.base = "http://127.0.0.1:" + server.address().port;
      resolve(server);
    }));
}

// Debian's headless Chromium through playwright-core.
function launchChromium() {
  const { chromium } = require("playwright-core");
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    // Chromium's sandbox cannot run as root; anyone else keeps it.
    chromiumSandbox: process.getuid() !== 0,
  });
}

// Automatic mode connects TUIO one tick after a browser became active: wait
// for the UDP port, since frames sent before that reach nobody.
const tuioReady = () => waitFor("the program to receive TUIO on " + TUIO_PORT, () => udpBound(TUIO_PORT));

// How most tests begin: the program started (stopped again with the test t),
// listening, with a page connected and TUIO open for it.
async function programWithPage(t, extraEnv, args) {
  const program = new Program(extraEnv, args);
  t.after(() => program.stop());
  await program.listening();
  const page = new Client();
  await page.open();
  await tuioReady();
  return { program, page };
}
const tuioGone = () => waitFor("the program to drop TUIO", () => !udpBound(TUIO_PORT));

// Connects, sends bytes, and resolves when the program closes the
// connection, with whatever it answered.
function rawExchange(bytes, ms = DEADLINE) {
  return new Promise((resolve, reject) => {
    const s = net.connect(WS_PORT, "127.0.0.1");
    const got = [];
    const timer = setTimeout(() => {
      s.destroy();
      reject(new Error("the program kept the connection open after " + JSON.stringify(String(bytes))));
    }, ms);
    s.on("connect", () => s.write(bytes));
    s.on("data", (d) => got.push(d));
    s.on("error", () => {});
    s.on("close", () => {
      clearTimeout(timer);
      resolve(Buffer.concat(got));
    });
  });
}

function sendUdp(datagrams) {
  return new Promise((resolve) => {
    const s = dgram.createSocket("udp4");
    let left = datagrams.length;
    for (const d of datagrams) {
      s.send(d, TUIO_PORT, "127.0.0.1", () => {
        if (--left === 0) s.close(resolve);
      });
    }
  });
}

// Waits until a browser page's window.report passes pred; resolves with it.
// A failure says what the page reported last.
async function pageReport(page, what, pred) {
  let last;
  try {
    return await waitFor(what, async () => pred((last = await page.evaluate(() => window.report))) && last);
  } catch (e) {
    e.message += "; the page says " + JSON.stringify(last);
    throw e;
  }
}

module.exports = {
  Program, NO_DISPLAY, environment, Client, playScript, serveFiles, launchChromium, tuioReady, programWithPage, tuioGone, tuioDrained, rawExchange, sendUdp, waitFor, sleep, DEADLINE,
  tcpListening, udpBound, acceptQueueEmpty, WS_PORT, TUIO_PORT, WEB_DIR: process.env.QUORVEL_WEB || path.join(__dirname, "../../web"),
  NODE_MODULES: process.env.NODE_PATH || path.join(__dirname, "../node/node_modules"),
  PAGES_DIR: path.join(__dirname, "pages"),
};
module.exports.runSender = runSender;
module.exports.pageReport = pageReport;

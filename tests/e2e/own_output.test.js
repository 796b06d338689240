// The program is never held up by its own output, nor by its way out: a
// standard output or error that nobody reads (a pipe into a command that
// stopped reading, a pager left waiting, a journal that stalls), a
// diagnostic that would repeat for ever, an exit while a name lookup hangs.
// And the log's copy on standard output keeps one entry per line, whatever
// a peer quotes into it.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const dgram = require("node:dgram");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const h = require("./harness");

const PYTHON = "/usr/bin/python3";
const SMALL_PIPE = path.join(__dirname, "small_pipe.py");
const DROPPED = /^quorvel: (\d+) lines were dropped here while nothing read them$/;
// How much of the log's copy the program holds while nobody reads: lines
// past that are dropped.
const QUEUE_BYTES = 1 << 20;

// The program with one of its streams on a small pipe (small_pipe.py) that
// the test stops reading and reads again.
class OnSmallPipe {
  constructor(stream, env, args, pipeOptions = []) {
    this.program = new h.Program(env, args, { wrap: [PYTHON, SMALL_PIPE, ...pipeOptions, String(stream)], control: true });
    this.status = "";
    this.program.proc.stdio[3].on("data", (d) => (this.status += d));
  }
  statusLines() {
    return this.status.split("\n").slice(0, -1);
  }
  async has(match) {
    try {
      return await h.waitFor("the pipe helper to say " + match, () =>
        this.statusLines().find((l) => (typeof match === "string" ? l === match : match.test(l))));
    } catch (e) {
      throw new Error(e.message + " (it said: " + this.status + "; the program's output ends: " +
        this.program.output.slice(-2000) + ")");
    }
  }
  async pid() {
    return parseInt((await this.has(/^pid \d+$/)).split(" ")[1], 10);
  }
  stall() {
    // A fresh "full" each time.
    this.status = this.status.replace(/^full\n/m, "");
    this.program.proc.stdin.write("stall\n");
  }
  read() {
    this.program.proc.stdin.write("read\n");
  }
}

// Moving fingers from the TUIO sender, until stopped (it lifts them).
function fingers(count, fps) {
  const run = h.runSender(["--port", String(h.TUIO_PORT), "--fingers", String(count), "--fps", String(fps),
    "--seconds", "600", "--hold"]);
  return { stop: async () => { run.sender.kill("SIGINT"); await run; } };
}

test("a standard output nobody reads holds up neither touches nor pages, nor the end", async (t) => {
  const out = new OnSmallPipe(1, h.NO_DISPLAY, ["--headless", "--log-traffic"]);
  const program = out.program;
  t.after(() => program.stop());
  const pid = await out.pid();
  await program.listening();
  const first = new h.Client();
  await first.open();
  await h.tuioReady();

  out.stall();
  const hands = fingers(50, 200);
  t.after(() => hands.stop());
  await out.has("full");
  // Every line logged from here meets a full pipe. The touches go on, well
  // past what the program holds of its log (a line for each touch event).
  const from = first.lines.length;
  await first.waitLines(from + Math.ceil(QUEUE_BYTES / 25));
  // A new page is answered and served, the pipe still not read.
  await first.close();
  const next = new h.Client();
  await next.open();
  await next.waitLines(1000);

  // Read again: one line says how many went, and the log goes on after it.
  out.read();
  const notice = await program.stdoutHas((l) => DROPPED.test(l));
  assert.ok(parseInt(DROPPED.exec(notice)[1], 10) > 0, notice);
  await h.waitFor("lines after the notice", () => program.stdoutLines().indexOf(notice) < program.stdoutLines().length - 1);

  // Not read again, SIGTERM ends it as it always does.
  out.stall();
  await out.has("full");
  process.kill(pid, "SIGTERM");
  assert.equal(await out.has(/^exited /), "exited code 0");
  // Read again, the helper ends too, with the program's status.
  out.read();
  assert.deepEqual(await h.waitFor("the pipe helper to end", () => program.exited), { code: 0, signal: null });
});

// An OSC message to an address no profile has: one diagnostic line each,
// different each time.
function unknownAddress(i) {
  const address = Buffer.alloc(((`/junk/${i}`.length + 4) & ~3));
  address.write(`/junk/${i}`);
  return Buffer.concat([address, Buffer.from([0x2c, 0, 0, 0])]);
}

test("a standard error nobody reads does not hold up the receive thread", async (t) => {
  // Diagnostics come a few short lines a second, each written as it comes:
  // a pipe of one page, full once less than 512 bytes are left, so that
  // what is logged after that fills it within a second or two.
  const err = new OnSmallPipe(2, {}, [], ["--size", "4096", "--room", "512"]);
  const program = err.program;
  t.after(() => program.stop());
  await program.listening();
  const page = new h.Client();
  await page.open();
  await h.tuioReady();

  err.stall();
  const hands = fingers(1, 100);
  t.after(() => hands.stop());
  // Junk all the while, each datagram different: standard error gets a few
  // lines a second from the receive thread.
  let i = 0;
  let junk = true;
  const flood = (async () => {
    while (junk) {
      await h.sendUdp(Array.from({ length: 10 }, () => unknownAddress(i++)));
      await h.sleep(20);
    }
  })();
  t.after(async () => {
    junk = false;
    await flood;
  });
  await err.has("full");
  // Well over the room left in the pipe is logged meanwhile; the touches
  // still arrive.
  const from = page.lines.length;
  await page.waitLines(from + 500);
  junk = false;
  await flood;

  err.read();
  await program.stderrHas((l) => l.startsWith("TuioClient: dropped message with unknown address: /junk/"));
  await program.stderrHas((l) => /^TuioClient: \d+ more diagnostic lines were not written/.test(l));
  assert.ok(program.alive(), program.output);
});

test("a diagnostic that repeats is written once, and counted when it stops", async (t) => {
  // Someone else holds the TUIO port: automatic mode asks for it five times
  // a second while the page stays.
  const holder = dgram.createSocket("udp4");
  await new Promise((resolve) => holder.bind(h.TUIO_PORT, "0.0.0.0", resolve));
  const program = new h.Program();
  t.after(() => program.stop());
  await program.listening();
  const page = new h.Client();
  await page.open();
  const taken = "TuioClient: cannot listen on UDP port 3333: Address already in use";
  await program.stderrHas(taken);
  await h.sleep(2000);
  await new Promise((resolve) => holder.close(resolve));
  await h.tuioReady();
  await program.stdoutHas("udp socket listening at port 3333 for TUIO messages");

  // The window's log told the repeats of the attempt; standard error tells
  // those of its diagnostic, the same number of them, once they stopped.
  const failed = program.stdoutLines()
    .map((l) => /^Automatic mode: the attempt above failed the same way (\d+) more times\.$/.exec(l))
    .find((m) => m);
  const repeats = failed ? parseInt(failed[1], 10) : 0;
  if (repeats > 0) await program.stderrHas(`TuioClient: the line above was repeated ${repeats} more times`);
  assert.equal(program.stderrLines().filter((l) => l === taken).length, 1, program.stderr);
  await page.close();
});

// A process's state letter from /proc (Z once it has ended), or null when
// it is gone.
function processState(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /s, "")[0];
  } catch {
    return null;
  }
}

test("an exit while a name lookup hangs frees both ports at once", async (t) => {
  if (!fs.existsSync("/etc/resolv.conf")) return t.skip("no /etc/resolv.conf to stand in for");
  // A name server that takes every question and never answers, for the
  // program alone: its own mount namespace sees a resolv.conf naming it.
  const dns = dgram.createSocket("udp4");
  let questions = 0;
  dns.on("message", () => questions++);
  await new Promise((resolve) => dns.bind(53, "127.0.0.9", resolve));
  t.after(() => dns.close());
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-dns-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const resolvConf = path.join(dir, "resolv.conf");
  fs.writeFileSync(resolvConf, "nameserver 127.0.0.9\noptions timeout:30 attempts:5\n");
  const wrap = ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /etc/resolv.conf && exec "$@"', resolvConf];

  const first = new h.Program({}, [], { wrap });
  t.after(() => first.stop());
  await first.listening();
  // A page from an address that /etc/hosts does not name: its name is
  // asked of the name server, which never answers.
  const page = new h.Client(undefined, { localAddress: "127.0.0.77" });
  await page.open();
  await h.tuioReady();
  await h.waitFor("the page's name to be asked", () => questions > 0);

  first.proc.kill("SIGTERM");
  await h.waitFor("both ports to be free", () => !h.tcpListening(h.WS_PORT) && !h.udpBound(h.TUIO_PORT));
  const state = processState(first.proc.pid);
  assert.ok(state !== null && state !== "Z", "the ports stayed taken until the program had ended");

  // A copy started right away listens at once.
  const second = new h.Program();
  t.after(() => second.stop());
  await second.stdoutHas("Listening on port 3334");
  assert.ok(!second.stdout.includes("system call to bind() failed."), second.stdout);
  // It ends by itself, with its own status, the lookup still hanging.
  await h.waitFor("the first program to end", () => first.exited);
  assert.deepEqual(first.exited, { code: 0, signal: null });
});

// Connects, completes the handshake by hand and sends bytes after it.
function afterHandshake(bytes) {
  return new Promise((resolve, reject) => {
    const s = net.connect(h.WS_PORT, "127.0.0.1");
    let got = "";
    s.on("connect", () =>
      s.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:3334\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
    s.on("data", (d) => {
      const answered = got.includes("\r\n\r\n");
      got += d;
      if (!answered && got.includes("\r\n\r\n")) s.write(bytes);
    });
    s.on("error", () => {});
    s.on("close", () => (got.startsWith("HTTP/1.1 101") ? resolve() : reject(new Error("no 101: " + got))));
  });
}

test("the log's copy keeps one entry per line, whatever a peer quotes into it", async (t) => {
  const program = new h.Program(h.NO_DISPLAY, ["--headless"]);
  t.after(() => program.stop());
  await program.listening();
  // A client's frame "hi" with the mask 0a 0d 1b 41: a line feed, a carriage
  // return and an escape in the bytes the server quotes.
  await afterHandshake(Buffer.from([0x81, 0x82, 0x0a, 0x0d, 0x1b, 0x41, 0x62, 0x64]));
  const quoted = "Read 8 bytes from client: \\x81\\x82\\n\\r\\x1BAbd";
  await program.stdoutHas(quoted);
  await program.stdoutHas("Could not find WebSocket KEY.");
  const lines = program.stdoutLines();
  assert.equal(lines[lines.indexOf(quoted) + 1], "Could not find WebSocket KEY.", lines.join("\n"));
  // The request is one entry too, and no line holds a control character.
  assert.ok(lines.some((l) => /^Read \d+ bytes from client: GET \/ HTTP\/1\.1\\r\\nHost: 127\.0\.0\.1:3334\\r\\n.*\\r\\n\\r\\n$/.test(l)),
    lines.join("\n"));
  for (const line of lines) assert.ok(!/[\x00-\x1f\x7f]/.test(line), JSON.stringify(line));
});

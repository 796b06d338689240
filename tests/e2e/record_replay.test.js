// A session recorded at the table and replayed at the desk: what the page
// hears from a replay is what it heard live, line for line, whether the
// capture was made by the sender's --record or by tcpdump on the tracker's
// machine.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn, execFileSync } = require("node:child_process");
const h = require("./harness");

const { R, SCRIPT, EXPECTED } = require("./automatic_script");

const RECORD_PORT = 4444;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-record-"));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

// A hundred fingers at once: the sender splits the frame into datagrams of
// up to 4096 bytes, which a link of MTU 1500 carries in IP fragments.
const xOf = (i) => "0." + String((i + 1) * 9000).padStart(6, "0");
const MANY = "frame " + Array.from({ length: 100 }, (_, i) => `${i + 100}:${xOf(i)},0.5`).join(" ") + "\nframe\n";

// Opens a page and waits until the program receives TUIO for it.
async function page() {
  const c = new h.Client();
  await c.open();
  await h.tuioReady();
  return c;
}

async function leave(c) {
  await c.close();
  await h.tuioGone();
}

// Replays file to the program for a new page; resolves with the lines the
// page got once it has as many as expected and nothing more follows.
async function replayTo(file, args, count) {
  const c = await page();
  const r = await h.runSender(["--replay", file, ...args]);
  assert.equal(r.code, 0, r.err);
  // Status lines only (a replay of over a second has some): no warnings
  // about the capture.
  assert.deepEqual(r.err.split("\n").filter((l) => l && !l.startsWith("replay: ")), []);
  await c.waitLines(count);
  await h.sleep(300);
  await leave(c);
  return { lines: c.lines, out: r.out };
}

test("a session recorded while it plays replays to the page as the same lines in the same order", async (t) => {
  const program = new h.Program();
  t.after(() => program.stop());
  await program.listening();
  const file = path.join(dir, "session.pcap");

  // The tracker sends to the recorder, which passes every datagram on to
  // the running program at once.
  const live = await page();
  const recording = h.runSender(["--record", file, "--port", String(RECORD_PORT), "--forward", "127.0.0.1:" + h.TUIO_PORT]);
  await h.waitFor("the recorder to listen", () => h.udpBound(RECORD_PORT));
  // The sender's later --port wins over the harness's.
  await h.playScript(SCRIPT, ["--fps", "100", "--fseq-start", "1000", "--port", String(RECORD_PORT)]);
  await live.waitLines(EXPECTED.length);
  await h.sleep(300);
  assert.deepEqual(live.lines, EXPECTED);
  recording.sender.kill("SIGINT");
  const rec = await recording;
  assert.equal(rec.code, 0, rec.err);
  await leave(live);

  const replayed = await replayTo(file, ["--port", String(RECORD_PORT), "--to", "127.0.0.1:" + h.TUIO_PORT], EXPECTED.length);
  assert.deepEqual(replayed.lines, live.lines);
  assert.ok(program.alive(), program.output);
});

test("--loop plays a short capture again and again, and the page hears every round", async (t) => {
  const program = new h.Program();
  t.after(() => program.stop());
  await program.listening();
  const file = path.join(dir, "tap.pcap");

  const recording = h.runSender(["--record", file, "--port", String(RECORD_PORT)]);
  await h.waitFor("the recorder to listen", () => h.udpBound(RECORD_PORT));
  await h.playScript("frame 5:0.5,0.5\nframe 5:0.625,0.5\nframe\n", ["--fps", "100", "--port", String(RECORD_PORT)]);
  recording.sender.kill("SIGINT");
  assert.equal((await recording).code, 0);

  // Four frames a round: without renumbering, the program would take every
  // round after the first for late frames and drop it.
  const round = ["0,A,0.500000,0.500000", "0,U,0.625000,0.500000", R(0)];
  const c = await page();
  const looping = h.runSender(["--replay", file, "--port", String(RECORD_PORT), "--to", "127.0.0.1:" + h.TUIO_PORT, "--loop", "--speed", "4"]);
  await c.waitLines(3 * round.length);
  looping.sender.kill("SIGINT");
  const r = await looping;
  assert.equal(r.code, 0, r.err);
  await h.sleep(300);
  // Three whole rounds at least; a round the stop cut short ends with its
  // finger lifted, as the replay lifts what is down when it stops.
  assert.deepEqual(c.lines.slice(0, 9), [...round, ...round, ...round]);
  for (let i = 9; i < c.lines.length - 1; i++) assert.equal(c.lines[i], round[(i - 9) % 3], c.lines.join(" | "));
  assert.equal(c.lines[c.lines.length - 1], R(0), c.lines.join(" | "));
  await leave(c);
  assert.ok(program.alive(), program.output);
});

const tcpdump = ["/usr/bin/tcpdump", "/usr/sbin/tcpdump"].find((p) => fs.existsSync(p));

test("captures made by tcpdump on the tracker's machine replay to the same lines", { skip: !tcpdump && "tcpdump is not installed (scripts/setup-tests.sh installs it)" }, async (t) => {
  // An Ethernet-sized MTU, so the large frame travels in IP fragments.
  execFileSync("ip", ["link", "set", "lo", "mtu", "1500"]);
  const program = new h.Program();
  t.after(() => program.stop());
  await program.listening();

  // Ethernet frames from one interface, and Linux cooked frames from all.
  // In immediate mode each packet takes a slot of the snapshot length in
  // tcpdump's ring: 4096 bytes hold a packet of this MTU and let the ring
  // take a whole burst of fragments.
  const captures = [["lo", path.join(dir, "lo.pcap")], ["any", path.join(dir, "any.pcap")]];
  const dumps = captures.map(([iface, file]) => {
    const p = spawn(tcpdump, ["-i", iface, "-w", file, "-U", "--immediate-mode", "-s", "4096", "-Z", "root", "-n"], { stdio: ["ignore", "ignore", "pipe"] });
    p.err = "";
    p.stderr.on("data", (d) => (p.err += d));
    p.ended = new Promise((resolve) => p.on("close", resolve));
    return p;
  });
  for (const p of dumps) await h.waitFor("tcpdump to listen", () => /listening on/.test(p.err) || p.exitCode !== null);
  for (const p of dumps) assert.equal(p.exitCode, null, "tcpdump: " + p.err);

  const live = await page();
  await h.playScript(SCRIPT, ["--fps", "100", "--fseq-start", "1000"]);
  await h.playScript(MANY, ["--fps", "20"]);
  await live.waitLines(EXPECTED.length + 200);
  await h.sleep(300);
  assert.deepEqual(live.lines.slice(0, EXPECTED.length), EXPECTED);
  await leave(live);
  for (const p of dumps) p.kill("SIGINT");
  for (const p of dumps) await p.ended;
  for (const p of dumps) assert.match(p.err, /\b0 packets dropped by kernel/, "tcpdump lost packets: " + p.err);

  for (const [iface, file] of captures) {
    await t.test("tcpdump -i " + iface, async () => {
      const fragments = execFileSync(tcpdump, ["-r", file, "-n", "ip[6:2] & 0x3fff != 0"], { stdio: ["ignore", "pipe", "ignore"] });
      assert.ok(fragments.toString().split("\n").length > 3, "the capture holds IP fragments");
      const replayed = await replayTo(file, [], live.lines.length);
      assert.deepEqual(replayed.lines, live.lines);
    });
  }
  assert.ok(program.alive(), program.output);
});

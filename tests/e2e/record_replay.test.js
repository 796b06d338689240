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

// The README's record and replay commands as it shows them, from its Record
// and replay section, run in a folder of their own.
const README = fs.readFileSync(path.join(__dirname, "../../README.md"), "utf8");
const section = README.split("\n## Record and replay\n")[1].split("\n## ")[0];
const blockCommands = section.split("```sh\n")[1].split("```")[0].split("\n").filter(Boolean)
  .map((l) => l.replace(/\s+#.*$/, "").trim().split(/\s+/));
const forwardCommand = section.match(/`(--record table\.pcap --port 3335 --forward 127\.0\.0\.1:3333)`/)[1].split(" ");

test("the README's record and replay commands work as written, and a replay reaches the page every time", async (t) => {
  assert.deepEqual(blockCommands.map((c) => c.slice(1).join(" ")),
    ["--record table.pcap", "--replay table.pcap", "--replay table.pcap --loop"]);
  const [record, replay, loop] = blockCommands.map((c) => c.slice(1));
  const cwd = fs.mkdtempSync(path.join(dir, "readme-"));
  const inFolder = (args) => {
    let p;
    const done = new Promise((resolve) => {
      p = spawn(process.env.QUORVEL_TUIO_SEND, args, { cwd, stdio: ["ignore", "pipe", "pipe"] });
      const got = { out: "", err: "" };
      p.stdout.on("data", (d) => (got.out += d));
      p.stderr.on("data", (d) => (got.err += d));
      p.on("close", (code) => resolve({ code, ...got }));
    });
    done.sender = p;
    return done;
  };
  const program = new h.Program();
  t.after(() => program.stop());
  await program.listening();

  // At the table: with no page connected, automatic mode leaves the TUIO
  // port to the recorder.
  const recording = inFolder(record);
  await h.waitFor("the recorder to listen", () => h.udpBound(h.TUIO_PORT));
  await h.playScript(SCRIPT, ["--fps", "100", "--fseq-start", "1000"]);
  recording.sender.kill("SIGINT");
  assert.equal((await recording).code, 0);

  // At the desk, with the page connected all along: the replay, once and
  // again, then the loop.
  const c = await page();
  for (const round of [1, 2]) {
    const r = await inFolder(replay);
    assert.equal(r.code, 0, r.err);
    await c.waitLines(round * EXPECTED.length);
  }
  const looping = inFolder(loop);
  await c.waitLines(4 * EXPECTED.length);
  looping.sender.kill("SIGINT");
  assert.equal((await looping).code, 0);
  await h.sleep(300);
  for (let round = 0; round < 4; round++)
    assert.deepEqual(c.lines.slice(round * EXPECTED.length, (round + 1) * EXPECTED.length), EXPECTED, "round " + round);

  // While using the table: the tracker sends to 3335, the recorder passes
  // every datagram on to the program, and the recording replays as written.
  const before = c.lines.length;
  const forwarding = inFolder(forwardCommand);
  await h.waitFor("the recorder to listen", () => h.udpBound(3335));
  await h.playScript(SCRIPT, ["--fps", "100", "--fseq-start", "1000", "--port", "3335"]);
  await c.waitLines(before + EXPECTED.length);
  forwarding.sender.kill("SIGINT");
  assert.equal((await forwarding).code, 0);
  const r = await inFolder(replay);
  assert.equal(r.code, 0, r.err);
  assert.match(r.out, /to 127\.0\.0\.1:3333 in/);
  await c.waitLines(before + 2 * EXPECTED.length);
  await h.sleep(300);
  assert.deepEqual(c.lines.slice(before), [...EXPECTED, ...EXPECTED]);
  await leave(c);
  assert.ok(program.alive(), program.output);
});

test("the sender says when the program's TUIO port is closed for want of a page", async (t) => {
  const program = new h.Program();
  t.after(() => program.stop());
  await program.listening();
  const r = await h.runSender(["--fingers", "1", "--fps", "20", "--seconds", "0.3"]);
  assert.equal(r.code, 1, r.out + r.err);
  assert.match(r.err, /^quorvel-tuio-send: nothing receives on 127\.0\.0\.1:3333 .*open a page first, or switch automatic mode off and press Connect\n$/);
  const c = await page();
  const ok = await h.runSender(["--fingers", "1", "--fps", "20", "--seconds", "0.3"]);
  assert.equal(ok.code, 0, ok.err);
  assert.equal(ok.err, "");
  await leave(c);
});

// What a kiosk left alone for weeks meets: restarts, stray connections that
// never become pages, a logger on standard error that went away. After each,
// the next page is served at once.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const net = require("node:net");
const h = require("./harness");

const FRAME = "frame 5:0.5,0.25\nframe\n";
const LINES = ["0,A,0.500000,0.250000", "0,R,-1.000000,-1.000000"];

// A page is served touches: it opens, TUIO comes up, a finger comes and goes.
async function servePage() {
  const page = new h.Client();
  await page.open();
  await h.tuioReady();
  await h.playScript(FRAME, ["--fps", "100"]);
  assert.deepEqual(await page.waitLines(2), LINES);
  return page;
}

test("a restart with a page connected listens again at once", async (t) => {
  const first = new h.Program();
  t.after(() => first.stop());
  await first.listening();
  const page = await servePage();
  // Ending the program closes the page's connection from our side, which
  // leaves it in TIME-WAIT on the port for about a minute.
  await first.stop();
  await h.waitFor("the page to see the close", () => page.closed);

  const second = new h.Program();
  t.after(() => second.stop());
  await second.listening();
  await servePage();
});

test("a diagnostic on a standard error nobody reads does not end the program", async (t) => {
  const { program, page } = await h.programWithPage(t);

  program.dropStderr();
  await h.sendUdp([Buffer.from("not a TUIO packet")]);
  // Datagrams are handled in order: once the frame sent behind the junk has
  // reached the page, the diagnostic line about the junk has been written.
  await h.playScript(FRAME, ["--fps", "100"]);
  const lines = await page.waitLines(2).catch((e) => {
    throw new Error(e.message + "; the program's end: " + JSON.stringify(program.exited));
  });
  assert.deepEqual(lines, LINES);
  assert.ok(program.alive(), "the program died: " + JSON.stringify(program.exited));
});

test("stray connections that never become a page do not keep pages out", async (t) => {
  const program = new h.Program();
  t.after(() => program.stop());
  await program.listening();

  await t.test("a key header with no line end after it gets no answer", async () => {
    const answer = await h.rawExchange(
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:3334\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==");
    assert.equal(answer.length, 0, "answered: " + answer.toString());
  });

  await t.test("a connection that sends nothing is closed, and the page behind it served", async () => {
    const idle = net.connect(h.WS_PORT, "127.0.0.1");
    let idleClosed = false;
    idle.on("error", () => {});
    idle.on("close", () => (idleClosed = true));
    await new Promise((resolve) => idle.on("connect", resolve));
    await h.waitFor("the program to accept the idle connection", () => h.acceptQueueEmpty(h.WS_PORT));

    const page = await servePage();
    assert.ok(idleClosed, "the idle connection is still open");
    await page.close();
  });
});

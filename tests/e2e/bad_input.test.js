// Bad input from outside, as a port scanner, a confused tool or a noisy
// network would send it: after each, the program still serves the next good
// browser and the next good TUIO frame.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

// Deterministic noise, so a failure can be replayed.
function noise(seed, n) {
  const b = Buffer.alloc(n);
  let s = seed >>> 0;
  for (let i = 0; i < n; i++) {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    b[i] = s >>> 24;
  }
  return b;
}

// OSC pieces: a string or type tag padded to four bytes, a big-endian int32.
const ostr = (s) => {
  const b = Buffer.alloc((Buffer.byteLength(s) + 4) & ~3);
  b.write(s);
  return b;
};
const i32 = (v) => {
  const b = Buffer.alloc(4);
  b.writeInt32BE(v);
  return b;
};
const f32 = (v) => {
  const b = Buffer.alloc(4);
  b.writeFloatBE(v);
  return b;
};
const f64 = (v) => {
  const b = Buffer.alloc(8);
  b.writeDoubleBE(v);
  return b;
};
const msg = (...parts) => Buffer.concat([ostr("/tuio/2Dcur"), ...parts]);
const bundle = (...elements) =>
  Buffer.concat([ostr("#bundle"), Buffer.alloc(8), ...elements.flatMap((e) => [i32(e.length), e])]);

function garbageDatagrams() {
  const out = [];
  for (let i = 0; i < 300; i++) out.push(noise(i + 1, 1 + ((i * 37) % 1400)));
  out.push(noise(999, 65000)); // one near the largest datagram
  out.push(Buffer.from("#bundle\0"));                                  // cut after the tag
  out.push(Buffer.concat([ostr("#bundle"), Buffer.alloc(8), i32(4000), ostr("/x")])); // element runs past the end
  out.push(Buffer.concat([ostr("#bundle"), Buffer.alloc(8), i32(-8)])); // negative element size
  out.push(bundle(msg(ostr(",sifffff"), ostr("set"), i32(1), f32(0.5))));    // arguments missing
  out.push(bundle(msg(ostr(",sidd"), ostr("set"), i32(1), f64(0.5), f64(0.5)))); // doubles for floats
  out.push(bundle(msg(ostr(",ss"), ostr("alive"), ostr("one"))));     // alive with a string
  out.push(bundle(msg(ostr(",s"), ostr("fseq"))));                     // fseq without number
  out.push(bundle(msg(ostr(",ss"), ostr("fseq"), ostr("1"))));         // fseq with a string
  out.push(bundle(msg(ostr(",i"), i32(7))));                          // no command at all
  out.push(Buffer.concat([ostr("/tuio/2Dcur"), Buffer.from([0x2c, 0x73])])); // type tags cut off
  out.push(Buffer.alloc(0));                                          // an empty datagram
  // Repeat the whole lot, so it is a flood rather than a sample.
  return [...out, ...out, ...out, ...out, ...out];
}

test("the program keeps serving after bad input on both of its ports", async (t) => {
  const { program, page: a } = await h.programWithPage(t);

  await t.test("a flood of garbage UDP datagrams, then a good frame", async () => {
    await h.sendUdp(garbageDatagrams());
    await h.tuioDrained();
    await h.playScript("frame 3:0.25,0.75\nframe\n", ["--fps", "100"]);
    await a.waitLines(2);
    await h.sleep(200);
    assert.deepEqual(a.lines, ["0,A,0.250000,0.750000", "0,R,-1.000000,-1.000000"]);
  });

  await t.test("a frame from the client ends that client, and only that one", async () => {
    a.ws.send("hello from the page");
    await h.waitFor("the program to close the client", () => a.closed);
    await h.tuioGone();
  });

  const raw = [
    ["a plain HTTP GET", "GET / HTTP/1.1\r\nHost: 127.0.0.1:3334\r\nAccept: */*\r\n\r\n"],
    ["an upgrade request without the key",
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:3334\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
      "Sec-WebSocket-Version: 13\r\n\r\n"],
    ["the key header in the wrong case",
      "GET / HTTP/1.1\r\nUpgrade: websocket\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"],
    ["random bytes", noise(42, 3000)],
    ["a close frame before any handshake", Buffer.from([0x88, 0x80, 1, 2, 3, 4])],
  ];
  for (const [name, bytes] of raw) {
    await t.test(name + " is closed without an answer", async () => {
      const answer = await h.rawExchange(bytes);
      assert.equal(answer.length, 0, "answered: " + answer.toString());
    });
  }

  await t.test("the next good browser is served, with TUIO again", async () => {
    const b = new h.Client();
    await b.open();
    await h.tuioReady();
    await h.playScript("frame 8:0.5,0.5\nframe 8:0.5,0.625\nframe\n", ["--fps", "100"]);
    await b.waitLines(3);
    assert.deepEqual(b.lines, ["0,A,0.500000,0.500000", "0,U,0.500000,0.625000", "0,R,-1.000000,-1.000000"]);
    await b.close();
  });

  assert.ok(program.alive(), "the program died:\n" + program.output);
});

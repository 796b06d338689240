// The benchmark's peer: the relay a developer would write in an afternoon on
// the npm osc and ws packages, so the bench can show what a user gets with
// it instead of Quorvel. TUIO 1.1 /tuio/2Dcur over OSC on UDP in; every
// cursor event out as one WebSocket text frame "<session>,<A|U|R>,<x>,<y>"
// to the page connected last. It numbers cursors by their session ID, which
// is all the bench's timing needs.
//
//   node relay.js [UDP_PORT [WS_PORT]]   (default 3333 and 3334)
"use strict";

const osc = require("osc");
const { WebSocketServer } = require("ws");

const udpPort = Number(process.argv[2] || 3333);
const wsPort = Number(process.argv[3] || 3334);

let page = null;
const wss = new WebSocketServer({ host: "0.0.0.0", port: wsPort, clientTracking: false });
wss.on("connection", (ws) => {
  if (page) page.close();
  page = ws;
  ws.on("close", () => {
    if (page === ws) page = null;
  });
  ws.on("error", () => {});
});

// Cursors alive after the last alive message: session -> [x, y].
let alive = new Map();

function send(session, op, x, y) {
  if (page) page.send(`${session},${op},${x.toFixed(6)},${y.toFixed(6)}`);
}

function onCursorMessage(args) {
  switch (args[0]) {
    case "alive": {
      const next = new Map();
      for (let i = 1; i < args.length; ++i) {
        const s = args[i];
        next.set(s, alive.get(s));
      }
      for (const [s, pos] of alive) {
        if (!next.has(s) && pos) send(s, "R", pos[0], pos[1]);
      }
      alive = next;
      break;
    }
    case "set": {
      const [, s, x, y] = args;
      if (!alive.has(s)) break;  // not in this frame's alive list
      const op = alive.get(s) ? "U" : "A";
      alive.set(s, [x, y]);
      send(s, op, x, y);
      break;
    }
    default:  // source, fseq
      break;
  }
}

const udp = new osc.UDPPort({ localAddress: "0.0.0.0", localPort: udpPort });
udp.on("message", (message) => {
  if (message.address === "/tuio/2Dcur") onCursorMessage(message.args);
});
udp.on("error", (e) => {
  // Malformed datagrams are dropped; a port that cannot be bound ends the relay.
  if (e && e.code === "EADDRINUSE") {
    console.error(`relay: ${e.message}`);
    process.exit(1);
  }
});
udp.on("ready", () => console.log(`relay: TUIO on ${udpPort}, WebSocket on ${wsPort}`));
udp.open();

process.on("SIGTERM", () => process.exit(0));

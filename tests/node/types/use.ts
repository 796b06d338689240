// A page written in TypeScript that imports the package and uses every
// option of emulate() and connect(). tsc must accept it, and must refuse
// each line marked @ts-expect-error (an unused one fails the check).
import { connect, DEFAULT_URL, emulate, orientation, parseLine, TouchTracker } from "quorvel-touch";
import type { Connection, EmulateOptions, Lift, Op, State, Touch } from "quorvel-touch";
import QuorvelTouch from "quorvel-touch";

const log = (...args: unknown[]): void => console.log(...args);

const everything: EmulateOptions = {
  // connect()'s options
  url: DEFAULT_URL,
  onDown: (t: Touch) => log("down", t.id, t.x, t.y),
  onMove: (t) => log("move", t.id, t.x, t.y),
  onUp: (t: Lift) => log("up", t.id, t.cancelled),
  onState: (s: State) => log(s),
  onText: (text) => log(text.toUpperCase()),
  retryMs: 100,
  maxRetryMs: 2000,
  WebSocket: WebSocket,
  rotate: 90,
  mirror: "x",
  // emulate()'s own
  surface: document.body,
  pointer: true,
  touch: false,
  click: true,
  tapMs: 300,
  tapSlop: 10,
  window: window,
};
const emulation = emulate(everything);
const pointerId: number | undefined = emulation.fingers.get(0)?.pointerId;
const target: Element | undefined = emulation.fingers.get(0)?.target;
log(pointerId, target, emulation.connection.state satisfies State);
emulation.close();
emulate({ surface: "screen", rotate: 270, mirror: "none" }).close();
emulate({ surface: "viewport", rotate: 0, mirror: "y" }).close();
emulate().close();

const connection: Connection = connect({
  url: "ws://127.0.0.1:3334",
  rotate: 180,
  mirror: "y",
  onUp: (t) => log(t.cancelled),
});
for (const [id, t] of connection.touches) log(id, t.x, t.y);
connection.close();
QuorvelTouch.connect({}).close();

const line = parseLine("0,A,0.500000,0.250000");
if (line) {
  const op: Op = line.op;
  log(op, line.x);
}
const turn = orientation({ rotate: 90, mirror: "x" });
if (turn) log(turn(0, 0).x);
new TouchTracker({ onDown: (t) => log(t.id), rotate: 270 }).line("0,A,0.5,0.5");

// @ts-expect-error: quarter turns only
emulate({ rotate: 45 });
// @ts-expect-error: a number, not text
connect({ rotate: "90" });
// @ts-expect-error: one axis, or none
connect({ mirror: "xy" });
// @ts-expect-error: no such surface
emulate({ surface: "window" });
// @ts-expect-error: a misspelt option
connect({ rotation: 90 });
// @ts-expect-error: the states are "connecting", "open" and "closed"
connect({ onState: (s: "opened") => log(s) });
// @ts-expect-error: a lift's cancelled is a boolean
connect({ onUp: (t: { cancelled: string }) => log(t) });

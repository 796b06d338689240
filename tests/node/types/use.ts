// A page written in TypeScript that imports the package and uses every
// option of emulate() and connect(). tsc must accept it, and must refuse
// each line marked @ts-expect-error (an unused one fails the check).
import { connect, DEFAULT_URL, emulate, orientation, parseBlobLine, parseLine, parseObjectLine, TouchTracker } from "quorvel-touch";
import type { Connection, EmulateOptions, Lift, ObjectLift, Op, State, Status, TangibleObject, TouchBlob } from "quorvel-touch";
import type { Touch } from "quorvel-touch";
import QuorvelTouch from "quorvel-touch";

const log = (...args: unknown[]): void => console.log(...args);

const everything: EmulateOptions = {
  // connect()'s options
  url: DEFAULT_URL,
  onDown: (t: Touch) => log("down", t.id, t.x, t.y),
  onMove: (t) => log("move", t.id, t.x, t.y),
  onUp: (t: Lift) => log("up", t.id, t.cancelled),
  onState: (s: State, status: Status) => log(s, status),
  onObjectDown: (o: TangibleObject) => log(o.id, o.symbol, o.angle),
  onObjectMove: (o) => log(o.x, o.y),
  onObjectUp: (o: ObjectLift) => log(o.cancelled),
  onBlobDown: (b: TouchBlob) => log(b.width, b.height, b.area, b.angle),
  onBlobMove: (b) => log(b.x),
  onBlobUp: (b) => log(b.cancelled),
  onText: (text) => log(text.toUpperCase()),
  retryMs: 100,
  maxRetryMs: 2000,
  waitingMs: 3000,
  WebSocket: WebSocket,
  rotate: 90,
  mirror: "x",
  region: { x: 0.1, y: 0, width: 0.8, height: 1 },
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
for (const [id, o] of connection.objects) log(id, o.symbol);
for (const [id, b] of connection.blobs) log(id, b.area);
log(connection.status satisfies Status);
connection.close();
QuorvelTouch.connect({}).close();

const line = parseLine("0,A,0.500000,0.250000");
if (line) {
  const op: Op = line.op;
  log(op, line.x);
}
const turn = orientation({ rotate: 90, mirror: "x", region: { width: 0.5 } });
const object = parseObjectLine("o0,A,0.500000,0.250000,12,1.570796");
if (object) log(object.symbol, object.op satisfies Op);
const blob = parseBlobLine("b0,R,0.5,0.5,0,0.1,0.1,0.01");
if (blob) log(blob.width);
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
// @ts-expect-error: a region is an offset and a size, not a list
connect({ region: [0, 0, 1, 1] });
// @ts-expect-error: region sizes are numbers
connect({ region: { width: "half" } });
// @ts-expect-error: an object's symbol is a number
connect({ onObjectDown: (o: { symbol: string }) => log(o) });
// @ts-expect-error: the inner parts of the emulation are not the module's interface
QuorvelTouch.isTap;
// @ts-expect-error: nor is where a position lands on the page
QuorvelTouch.mapToClient(0, 0, { left: 0, top: 0, width: 1, height: 1 });

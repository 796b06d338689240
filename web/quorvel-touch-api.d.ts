// Types of quorvel-touch.js: the functions a page uses and their options.
// quorvel-touch.d.ts hands them to require("quorvel-touch") and to a script
// file as the global QuorvelTouch, quorvel-touch.d.mts to the ES module,
// and global.d.ts to any file as the global of a page that loads the
// script with a script tag.
/// <reference lib="dom" />

/** A: touched down, U: moved, R: lifted. */
export type Op = "A" | "U" | "R";

/** One event line as Quorvel sends it, e.g. "0,A,0.500000,0.250000". */
export interface EventLine {
  id: number;
  op: Op;
  /** 0..1 across the touch surface (-1 in a lift). */
  x: number;
  y: number;
}

/** A finger: Quorvel's small cursor number and where it is, x and y in 0..1. */
export interface Touch {
  id: number;
  x: number;
  y: number;
}

/** A finger that ended, where it was last. */
export interface Lift extends Touch {
  /** true when no lift came for it: the connection ended, or its ID came back in a new touch down. */
  cancelled: boolean;
}

/** An object line, e.g. "o0,A,0.500000,0.250000,12,1.570796". */
export interface ObjectLine {
  id: number;
  op: Op;
  x: number;
  y: number;
  /** The marker's number. */
  symbol: number;
  /** Radians, growing clockwise on the screen. */
  angle: number;
}

/** A blob line, e.g. "b0,U,0.500000,0.250000,0.000000,0.100000,0.050000,0.003927". */
export interface BlobLine {
  id: number;
  op: Op;
  x: number;
  y: number;
  /** Radians, growing clockwise on the screen. */
  angle: number;
  /** Along the blob's own axes, in the surface's units. */
  width: number;
  height: number;
  area: number;
}

/** A tangible object on the surface: its own small number (apart from the cursors'), where it is, its marker and its turn. */
export type TangibleObject = Omit<ObjectLine, "op">;
/** An object taken off the surface, with its last values. */
export interface ObjectLift extends TangibleObject {
  /** true when no removal came for it (the connection ended, or its ID came back in a new one). */
  cancelled: boolean;
}

/** The shape of something on the surface: its own small number, where it is, its turn and size. */
export type TouchBlob = Omit<BlobLine, "op">;
/** A blob that left the surface, with its last values. */
export interface BlobLift extends TouchBlob {
  /** true when no removal came for it (the connection ended, or its ID came back in a new one). */
  cancelled: boolean;
}

export type State = "connecting" | "open" | "closed";

/**
 * The state in more detail, as far as a browser can tell: "connecting" (an
 * attempt started), "waiting" (still not open after waitingMs: it reached
 * something that does not answer, such as a Quorvel serving another page),
 * "open", "refused" (closed before it opened: Quorvel is not running there,
 * or it refused this page's origin), "dropped" (closed after it was open),
 * "stopped" (close() was called).
 */
export type Status = "connecting" | "waiting" | "open" | "refused" | "dropped" | "stopped";

/** The part of the tracker's surface that spans the page, in TUIO units (0..1 across the tracker). */
export interface Region {
  /** Default 0. */
  x?: number;
  /** Default 0. */
  y?: number;
  /** Above 0; default 1. */
  width?: number;
  /** Above 0; default 1. */
  height?: number;
}

/**
 * How the tracker is mounted against the screen. The region comes first,
 * then the mirror, then the quarter turns, clockwise as seen on the screen;
 * they turn the positions before anything else sees them.
 */
export interface Orientation {
  /** The part of the tracker's surface that spans the page; a touch that starts outside it is not the page's. Default the whole surface. */
  region?: Region;
  /** Quarter turns clockwise: with 90, what the tracker reports at its top left lands at the screen's top right. Default 0. */
  rotate?: 0 | 90 | 180 | 270;
  /** "x" swaps left and right, "y" top and bottom. Default "none". */
  mirror?: "none" | "x" | "y";
}

export interface TouchHandlers {
  onDown?: (touch: Touch) => void;
  onMove?: (touch: Touch) => void;
  onUp?: (touch: Lift) => void;
}

/** With any of these the connection asks Quorvel for objects and blobs. */
export interface ObjectHandlers {
  onObjectDown?: (object: TangibleObject) => void;
  onObjectMove?: (object: TangibleObject) => void;
  onObjectUp?: (object: ObjectLift) => void;
  onBlobDown?: (blob: TouchBlob) => void;
  onBlobMove?: (blob: TouchBlob) => void;
  onBlobUp?: (blob: BlobLift) => void;
}

/** What connect() needs of a WebSocket class (the browser's, or the ws package's in Node). */
export interface WebSocketLike {
  onopen: unknown;
  onmessage: unknown;
  onclose: unknown;
  onerror: unknown;
  close(): void;
}
export type WebSocketClass = new (url: string) => WebSocketLike;

export interface ConnectOptions extends TouchHandlers, ObjectHandlers, Orientation {
  /** Default "ws://localhost:3334". */
  url?: string;
  /** Called whenever the status changes. */
  onState?: (state: State, status: Status) => void;
  /** A message that is not an event line, such as a line typed in Quorvel's window. */
  onText?: (text: string) => void;
  /** The first pause before connecting again, in ms (default 500), doubled after each failed attempt. */
  retryMs?: number;
  /** The longest pause before connecting again, in ms (default 5000). */
  maxRetryMs?: number;
  /** How long an attempt may stay pending before its status is "waiting", in ms (default 2000). */
  waitingMs?: number;
  /** The WebSocket class to use (default the page's). */
  WebSocket?: WebSocketClass;
}

export interface Connection {
  readonly state: State;
  readonly status: Status;
  /** The fingers down now, by ID. */
  readonly touches: Map<number, Touch>;
  /** The objects on the surface now, by their own ID (Quorvel sends them to a page with an object or blob handler, or to every page with its --objects). */
  readonly objects: Map<number, TangibleObject>;
  /** The blobs on the surface now, by their own ID (as objects). */
  readonly blobs: Map<number, TouchBlob>;
  /** Stops for good; every finger still down ends as cancelled. */
  close(): void;
}

/** What x, y 0..1 span: the page area, the whole screen, or an element's box. */
export type Surface = "viewport" | "screen" | Element;

export interface EmulateOptions extends ConnectOptions {
  /** Default "viewport". */
  surface?: Surface;
  /** false: no Pointer Events. */
  pointer?: boolean;
  /** false: no Touch Events. */
  touch?: boolean;
  /** false: no click after a tap. */
  click?: boolean;
  /** The longest tap, in ms (default 500). */
  tapMs?: number;
  /** How far a tap may move, in CSS pixels (default 15). */
  tapSlop?: number;
  /** The window to feed (default the page's). */
  window?: Window;
}

/** A finger as the page sees it. */
export interface EmulatedFinger {
  readonly cursor: number;
  readonly pointerId: number;
  readonly clientX: number;
  readonly clientY: number;
  /** The element it touched down on. */
  readonly target: Element;
}

export interface Emulation {
  readonly connection: Connection;
  /** The fingers down now, by Quorvel's cursor ID. */
  readonly fingers: Map<number, EmulatedFinger>;
  /** Ends every finger down as cancelled and disconnects; once no other emulation runs in the window, undoes what emulate() changed in it. */
  close(): void;
}

/** Feeds the page the Pointer Events, Touch Events and clicks of a touch screen. */
export function emulate(options?: EmulateOptions): Emulation;

/** Calls back for touch down, move and up, and connects again by itself after a drop. */
export function connect(options?: ConnectOptions): Connection;

/** One cursor line, or null when the text is not one (an object or blob line is not). */
export function parseLine(text: unknown): EventLine | null;

/** One object line, or null when the text is not one. */
export function parseObjectLine(text: unknown): ObjectLine | null;

/** One blob line, or null when the text is not one. */
export function parseBlobLine(text: unknown): BlobLine | null;

/** The function that turns the tracker's x, y into the screen's, or null when the tracker is mounted straight. Throws on a wrong value. */
export function orientation(options?: Orientation): ((x: number, y: number) => { x: number; y: number }) | null;

/** Which fingers are down, from the stream of event lines. */
export class TouchTracker {
  constructor(handlers?: TouchHandlers & Orientation);
  readonly touches: Map<number, Touch>;
  /** Feeds one line; true when it was an event line. */
  line(text: string): boolean;
  /** Ends every finger down as cancelled. */
  cancelAll(): void;
}

/** "ws://localhost:3334" */
export const DEFAULT_URL: string;

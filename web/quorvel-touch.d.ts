// Types of quorvel-touch.js: the functions a page uses and their options.
// The same declarations serve require("quorvel-touch"), the ES module (see
// quorvel-touch.d.mts) and a page that loads the file with a script tag
// (the global QuorvelTouch).
/// <reference lib="dom" />

export as namespace QuorvelTouch;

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

export type State = "connecting" | "open" | "closed";

/**
 * How the tracker is mounted against the screen. The mirror comes first,
 * then the quarter turns, clockwise as seen on the screen; both turn the
 * positions before anything else sees them.
 */
export interface Orientation {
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

/** What connect() needs of a WebSocket class (the browser's, or the ws package's in Node). */
export interface WebSocketLike {
  onopen: unknown;
  onmessage: unknown;
  onclose: unknown;
  onerror: unknown;
  close(): void;
}
export type WebSocketClass = new (url: string) => WebSocketLike;

export interface ConnectOptions extends TouchHandlers, Orientation {
  /** Default "ws://localhost:3334". */
  url?: string;
  onState?: (state: State) => void;
  /** A message that is not an event line, such as a line typed in Quorvel's window. */
  onText?: (text: string) => void;
  /** The first pause before connecting again, in ms (default 500), doubled after each failed attempt. */
  retryMs?: number;
  /** The longest pause before connecting again, in ms (default 5000). */
  maxRetryMs?: number;
  /** The WebSocket class to use (default the page's). */
  WebSocket?: WebSocketClass;
}

export interface Connection {
  readonly state: State;
  /** The fingers down now, by ID. */
  readonly touches: Map<number, Touch>;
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
  /** Ends every finger down as cancelled and disconnects. */
  close(): void;
}

/** Feeds the page the Pointer Events, Touch Events and clicks of a touch screen. */
export function emulate(options?: EmulateOptions): Emulation;

/** Calls back for touch down, move and up, and connects again by itself after a drop. */
export function connect(options?: ConnectOptions): Connection;

/** One event line, or null when the text is not one. */
export function parseLine(text: unknown): EventLine | null;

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

/** A box in client coordinates. */
export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Client coordinates of a normalised position on a box. */
export function mapToClient(x: number, y: number, box: Box): { clientX: number; clientY: number };

/** The surface's box in client coordinates now. */
export function surfaceBox(surface: Surface | undefined, win: Window): Box;

/** Where the page's client area sits on the screen. */
export function clientOrigin(win: Window): { x: number; y: number };

/** What decides whether a touch earns a click. */
export interface TapFacts {
  primary: boolean;
  multi: boolean;
  prevented: boolean;
  durationMs: number;
  maxDistance: number;
}

export function isTap(facts: TapFacts, options?: { tapMs?: number; tapSlop?: number }): boolean;

/** The longest tap by default, in ms. */
export const TAP_MS: number;
/** How far a tap may move by default, in CSS pixels. */
export const TAP_SLOP: number;

/*
 * quorvel-touch.js: touch input from Quorvel for a web page.
 *
 * Quorvel sends one WebSocket text message per finger event, a line such as
 *   0,A,0.500000,0.250000     cursor 0 touched down at x 0.5, y 0.25
 *   0,U,0.510000,0.260000     cursor 0 moved
 *   0,R,-1.000000,-1.000000   cursor 0 lifted
 * with x and y normalised to 0..1 across the touch surface, and, for a page
 * that asks, lines of tangible objects and blobs:
 *   o0,A,0.500000,0.250000,12,1.570796   object 0, marker 12, a quarter turned
 *   b0,U,0.500000,0.250000,0.000000,0.100000,0.050000,0.003927   blob 0
 * This file turns the finger lines into the Pointer Events and Touch Events
 * of a touch screen, so an existing touch page works unchanged, or into
 * touch down, move and up callbacks for a page of one's own (and the same
 * for objects and blobs); either way it keeps the connection up.
 * No dependencies and no build step: include it with a classic script tag
 * (it defines window.QuorvelTouch), require() it in Node, or import it from
 * the npm package quorvel-touch, whose ES module (quorvel-touch.mjs) hands
 * out this file's functions:
 *
 *   import { emulate, connect } from "quorvel-touch";
 *
 * and with a script tag:
 *
 *   <script src="quorvel-touch.js"></script>
 *   <script>QuorvelTouch.emulate();</script>
 *
 * or
 *
 *   <script src="quorvel-touch.js"></script>
 *   <script>
 *     QuorvelTouch.connect({
 *       onDown: (t) => console.log("down", t.id, t.x, t.y),
 *       onMove: (t) => console.log("move", t.id, t.x, t.y),
 *       onUp: (t) => console.log("up", t.id),
 *     });
 *   </script>
 */
(function (root, factory) {
  const api = factory();
  if (typeof module === "object" && module.exports) module.exports = api;
  else root.QuorvelTouch = api;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";

  const DEFAULT_URL = "ws://localhost:3334";
  const ID = /^-?\d+$/;
  const NUMBER = /^-?\d+(\.\d+)?$/;
  // Objects and blobs are numbered apart from the cursors, each kind from 0.
  const OBJECT_ID = /^o\d+$/;
  const BLOB_ID = /^b\d+$/;
  const OPS = ["A", "U", "R"];

  /*
   * One event line as {id, op, x, y}, or null when the text is not an event
   * line (Quorvel's user can also type free text to the page). Only cursor
   * lines: the object and blob lines below start with a letter and are
   * never taken for a cursor.
   */
  function parseLine(text) {
    if (typeof text !== "string") return null;
    const f = text.split(",");
    if (f.length !== 4 || !ID.test(f[0]) || !NUMBER.test(f[2]) || !NUMBER.test(f[3])) return null;
    if (!OPS.includes(f[1])) return null;
    return { id: Number(f[0]), op: f[1], x: Number(f[2]), y: Number(f[3]) };
  }

  // The fields of a line of `count` fields whose first is `id` and whose
  // third on are numbers, or null.
  function fieldsOf(text, count, id) {
    if (typeof text !== "string") return null;
    const f = text.split(",");
    if (f.length !== count || !id.test(f[0]) || !OPS.includes(f[1])) return null;
    for (let i = 2; i < count; i++) if (!NUMBER.test(f[i])) return null;
    return f;
  }

  /*
   * An object line, o<n>,<op>,<x>,<y>,<symbol>,<angle>, as {id, op, x, y,
   * symbol, angle}: a tangible object with a fiducial marker (its symbol),
   * turned by angle radians. Its R line carries where it was last.
   */
  function parseObjectLine(text) {
    const f = fieldsOf(text, 6, OBJECT_ID);
    if (!f || !ID.test(f[4])) return null;
    return { id: Number(f[0].slice(1)), op: f[1], x: Number(f[2]), y: Number(f[3]),
      symbol: Number(f[4]), angle: Number(f[5]) };
  }

  /*
   * A blob line, b<n>,<op>,<x>,<y>,<angle>,<width>,<height>,<area>, as {id,
   * op, x, y, angle, width, height, area}: the shape of something on the
   * surface, an ellipse turned by angle radians, its size and area in the
   * surface's units. Its R line carries its last values.
   */
  function parseBlobLine(text) {
    const f = fieldsOf(text, 8, BLOB_ID);
    if (!f) return null;
    return { id: Number(f[0].slice(1)), op: f[1], x: Number(f[2]), y: Number(f[3]),
      angle: Number(f[4]), width: Number(f[5]), height: Number(f[6]), area: Number(f[7]) };
  }

  /*
   * How the tracker is mounted against the page, from the options region,
   * mirror and rotate, applied in this order:
   *   region  {x, y, width, height} in TUIO units (default the whole
   *           surface, {x: 0, y: 0, width: 1, height: 1}): the part of the
   *           tracker's surface that spans the page. A touch that starts
   *           outside it is not the page's; one that starts inside and
   *           leaves goes on beyond the page's edge, as on a touch screen.
   *   mirror  "x" swaps left and right, "y" top and bottom ("none").
   *   rotate  0, 90, 180 or 270: quarter turns clockwise as seen on the
   *           screen: with 90 what the tracker reports at its top left
   *           lands at the screen's top right.
   * Positions stay normalised, so the region (the whole tracker by default)
   * still spans the whole surface. Angles turn with mirror and rotate;
   * sizes and areas scale with the region. A wrong value throws, naming
   * itself.
   */
  const ROTATIONS = [0, 90, 180, 270];
  const MIRRORS = ["none", "x", "y"];
  const REGION_KEYS = ["x", "y", "width", "height"];
  const TURN = 2 * Math.PI;
  const shown = (v) => (typeof v === "string" ? JSON.stringify(v) : String(v));

  function regionOf(region) {
    if (region === undefined) return null;
    if (region === null || typeof region !== "object" || Array.isArray(region))
      throw new Error("quorvel-touch: region must be {x, y, width, height} in TUIO units, not " + shown(region));
    for (const key of Object.keys(region))
      if (!REGION_KEYS.includes(key)) throw new Error("quorvel-touch: region takes x, y, width and height, not " + JSON.stringify(key));
    const r = { x: 0, y: 0, width: 1, height: 1, ...region };
    for (const key of REGION_KEYS) {
      const v = r[key];
      const sized = key === "width" || key === "height";
      if (typeof v !== "number" || !Number.isFinite(v) || (sized && !(v > 0)))
        throw new Error("quorvel-touch: region." + key + " must be a" + (sized ? " number above 0" : " number") + ", not " + shown(v));
    }
    return r;
  }

  // The mounting as three functions (point, angle, size), or null when the
  // tracker spans the page straight. With a region (regional), framed(x, y)
  // is a tracker position in the region's own 0..1, which tells whether it
  // lies in the region.
  function mounting(options = {}) {
    const { rotate = 0, mirror = "none" } = options;
    if (!ROTATIONS.includes(rotate))
      throw new Error("quorvel-touch: rotate must be 0, 90, 180 or 270, not " + shown(rotate));
    if (!MIRRORS.includes(mirror))
      throw new Error('quorvel-touch: mirror must be "x", "y" or "none", not ' + shown(mirror));
    const region = regionOf(options.region);
    if (rotate === 0 && mirror === "none" && !region) return null;
    const r = region || { x: 0, y: 0, width: 1, height: 1 };
    const mx = mirror === "x";
    const my = mirror === "y";
    const turn = (x, y) => {
      if (rotate === 90) return { x: 1 - y, y: x };
      if (rotate === 180) return { x: 1 - x, y: 1 - y };
      if (rotate === 270) return { x: y, y: 1 - x };
      return { x, y };
    };
    return {
      regional: !!region,
      // The region's own position of a tracker position, before the mirror.
      framed: (x, y) => ({ x: (x - r.x) / r.width, y: (y - r.y) / r.height }),
      point(x0, y0) {
        const p = this.framed(x0, y0);
        return turn(mx ? 1 - p.x : p.x, my ? 1 - p.y : p.y);
      },
      // Angles grow clockwise on the screen (y points down): a mirror
      // reflects them, a quarter turn adds a quarter of a turn.
      angle(a) {
        let b = mx ? Math.PI - a : my ? -a : a;
        b += (rotate / 360) * TURN;
        b %= TURN;
        return b < 0 ? b + TURN : b;
      },
      size: (w, h, area) => ({ width: w / r.width, height: h / r.height, area: area / (r.width * r.height) }),
    };
  }

  /*
   * The function that turns the tracker's x, y into the page's (region,
   * mirror, rotate above), or null when the tracker spans the page straight.
   */
  function orientation(options) {
    const m = mounting(options || {});
    return m ? (x, y) => m.point(x, y) : null;
  }

  const inside = (p) => p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;

  // The three kinds of contact: how to read a line, what a callback gets,
  // and how the mounting changes it.
  const CURSORS = {
    parse: parseLine,
    names: ["onDown", "onMove", "onUp"],
    copy: (t) => ({ id: t.id, x: t.x, y: t.y }),
    // A cursor's lift carries -1, -1: it keeps where it was last.
    placed: (e, m) => (e.op === "R" ? null : m ? m.point(e.x, e.y) : {}),
  };
  const OBJECTS = {
    parse: parseObjectLine,
    names: ["onObjectDown", "onObjectMove", "onObjectUp"],
    copy: (t) => ({ id: t.id, x: t.x, y: t.y, symbol: t.symbol, angle: t.angle }),
    placed: (e, m) => (m ? { ...m.point(e.x, e.y), angle: m.angle(e.angle) } : {}),
  };
  const BLOBS = {
    parse: parseBlobLine,
    names: ["onBlobDown", "onBlobMove", "onBlobUp"],
    copy: (t) => ({ id: t.id, x: t.x, y: t.y, angle: t.angle, width: t.width, height: t.height, area: t.area }),
    placed: (e, m) => (m ? { ...m.point(e.x, e.y), angle: m.angle(e.angle), ...m.size(e.width, e.height, e.area) } : {}),
  };

  /*
   * Which contacts of one kind are on the surface, from the stream of event
   * lines.
   *
   * The stream does not always start at a touch's beginning: a page that
   * connects while a finger is down first hears of it through a "U" line, and
   * may receive "R" lines for fingers it never saw. So a move of an unknown
   * contact is its touch down, and a lift of an unknown contact is ignored.
   * Quorvel can also lose its touch state without sending lifts (its TUIO
   * side reconnected); a new "A" for a contact that is still down therefore
   * ends the old touch (as cancelled) before it starts the new one.
   */
  class ContactTracker {
    #kind;
    #handlers;
    #mount;
    // IDs whose touch started outside the region: not the page's until they
    // lift or touch down anew.
    #outside = new Set();

    constructor(kind, handlers) {
      this.#kind = kind;
      this.#handlers = handlers || {};
      this.#mount = mounting(this.#handlers);
      this.contacts = new Map(); // id -> the contact as the callbacks get it
    }

    // Feeds one line; returns true when it was a line of this kind.
    line(text) {
      const e = this.#kind.parse(text);
      if (!e) return false;
      const placed = this.#kind.placed(e, this.#mount);
      const c = { ...e, ...placed };
      delete c.op;
      const known = this.contacts.get(e.id);
      if (e.op === "R") {
        this.#outside.delete(e.id);
        if (!known) return true;
        if (placed) Object.assign(known, c);
        this.#up(known, false);
        return true;
      }
      if (e.op === "A") this.#outside.delete(e.id);
      if (known && e.op === "A") {
        // No lift came for the old touch: it was lost, not lifted.
        this.#up(known, true);
      } else if (known) {
        Object.assign(known, c);
        this.#call(1, known);
        return true;
      }
      if (this.#outside.has(e.id)) return true;
      if (this.#mount && this.#mount.regional && !inside(this.#mount.framed(e.x, e.y))) {
        this.#outside.add(e.id);
        return true;
      }
      this.contacts.set(e.id, c);
      this.#call(0, c);
      return true;
    }

    // Every contact still down ends as cancelled: after a lost connection no
    // lift will ever arrive for them.
    cancelAll() {
      this.#outside.clear();
      for (const c of Array.from(this.contacts.values())) this.#up(c, true);
    }

    #up(c, cancelled) {
      this.contacts.delete(c.id);
      this.#call(2, c, { cancelled });
    }

    #call(which, c, extra) {
      const f = this.#handlers[this.#kind.names[which]];
      if (typeof f === "function") f({ ...this.#kind.copy(c), ...extra });
    }
  }

  /*
   * Which fingers are down, from the stream of event lines. handlers:
   * onDown, onMove, onUp, and region, mirror and rotate (above), which
   * turn the positions before anyone sees them.
   */
  class TouchTracker extends ContactTracker {
    constructor(handlers) {
      super(CURSORS, handlers);
    }

    get touches() {
      return this.contacts; // id -> {id, x, y}
    }
  }

  // A connection that has neither opened nor failed after this long is
  // waiting: it reached something that does not answer the handshake.
  const WAITING_MS = 2000;

  /*
   * Connects to Quorvel and keeps connecting again after a drop. Options:
   *   url            default ws://localhost:3334
   *   onDown, onMove, onUp (touch)   touch.x/y in 0..1; onUp's touch has
   *                                  cancelled true when no lift came for it
   *                                  (the connection ended, or a new touch
   *                                  down arrived under the same ID)
   *   onObjectDown, onObjectMove, onObjectUp, onBlobDown, onBlobMove,
   *   onBlobUp       the same for objects and blobs; with any of them the
   *                  connection asks Quorvel for objects and blobs (the query
   *                  "objects" in the URL)
   *   onState(state, status)  state "connecting", "open" or "closed" (a retry
   *                  follows); status tells more, as far as a browser can:
   *                    "connecting"  an attempt started
   *                    "waiting"     still not open after waitingMs: it
   *                                  reached something that does not answer,
   *                                  such as a Quorvel that serves another
   *                                  page (it serves one at a time)
   *                    "open"
   *                    "refused"     closed before it opened: nothing listens
   *                                  there (Quorvel is not running), or
   *                                  Quorvel refused this page's origin (a
   *                                  browser does not tell the two apart)
   *                    "dropped"     closed after it had been open
   *                    "stopped"     close() was called
   *                  onState is called whenever the status changes.
   *   onText(text)   a message that is not an event line
   *   retryMs        first pause before connecting again (default 500),
   *                  doubled after each failed attempt up to maxRetryMs (5000)
   *   waitingMs      when a pending attempt counts as waiting (default 2000)
   *   WebSocket      the WebSocket class to use (default the page's)
   *   region, mirror, rotate  how the tracker is mounted (mounting above)
   * Returns {close(), touches, objects, blobs, state, status}: close() stops
   * for good.
   */
  function connect(options) {
    const o = options || {};
    const WS = o.WebSocket || (typeof WebSocket !== "undefined" ? WebSocket : null);
    if (!WS) throw new Error("quorvel-touch: no WebSocket class available");
    const firstRetry = o.retryMs > 0 ? o.retryMs : 500;
    const maxRetry = o.maxRetryMs > 0 ? o.maxRetryMs : 5000;
    const waitingMs = o.waitingMs > 0 ? o.waitingMs : WAITING_MS;
    const trackers = [new TouchTracker(o), new ContactTracker(OBJECTS, o), new ContactTracker(BLOBS, o)];
    const wantsObjects = [...OBJECTS.names, ...BLOBS.names].some((n) => typeof o[n] === "function");
    const url = wantsObjects ? askingForObjects(o.url || DEFAULT_URL) : o.url || DEFAULT_URL;
    let retry = firstRetry;
    let socket = null;
    let timer = null;
    let waiting = null;
    let stopped = false;

    const handle = {
      state: "closed",
      status: "stopped",
      touches: trackers[0].touches,
      objects: trackers[1].contacts,
      blobs: trackers[2].contacts,
      close() {
        stopped = true;
        if (timer !== null) clearTimeout(timer);
        timer = null;
        if (socket) socket.close();
        finish("stopped");
      },
    };

    function setStatus(status) {
      if (handle.status === status) return;
      handle.status = status;
      handle.state = status === "open" ? "open" : status === "connecting" || status === "waiting" ? "connecting" : "closed";
      if (typeof o.onState === "function") o.onState(handle.state, status);
    }

    function finish(status) {
      socket = null;
      if (waiting !== null) clearTimeout(waiting);
      waiting = null;
      for (const t of trackers) t.cancelAll();
      setStatus(status);
    }

    function open() {
      timer = null;
      setStatus("connecting");
      let ws;
      try {
        ws = new WS(url);
      } catch (err) {
        // A malformed URL throws at once; retrying would not change it.
        stopped = true;
        finish("stopped");
        throw err;
      }
      socket = ws;
      let opened = false;
      waiting = setTimeout(() => {
        waiting = null;
        if (ws === socket && !opened) setStatus("waiting");
      }, waitingMs);
      ws.onopen = () => {
        if (ws !== socket) return;
        opened = true;
        clearTimeout(waiting);
        waiting = null;
        retry = firstRetry;
        setStatus("open");
      };
      ws.onmessage = (ev) => {
        if (ws !== socket) return;
        const text = typeof ev.data === "string" ? ev.data : String(ev.data);
        if (!trackers.some((t) => t.line(text)) && typeof o.onText === "function") o.onText(text);
      };
      ws.onclose = () => {
        if (ws !== socket) return;
        finish(opened ? "dropped" : "refused");
        if (stopped) return;
        timer = setTimeout(open, retry);
        retry = Math.min(retry * 2, maxRetry);
      };
      // An error is always followed by a close, which does the work.
      ws.onerror = () => {};
    }

    open();
    return handle;
  }

  // The URL with "objects" in its query, which asks Quorvel for the object
  // and blob lines. A URL that cannot be read is left for WebSocket to refuse.
  function askingForObjects(url) {
    let u;
    try {
      u = new URL(url);
    } catch {
      return url;
    }
    if (/(^|[?&])objects([=&]|$)/.test(u.search)) return url;
    u.search = u.search ? u.search + "&objects" : "?objects";
    return u.href;
  }

  /*
   * Standard input events from the event lines.
   *
   * emulate() makes the fingers Quorvel reports look to the page like the
   * fingers of a touch screen: Pointer Events with pointerType "touch", Touch
   * Events, and the click that follows a tap. Pages and libraries written for
   * a touch screen then work unchanged. Chromium's own touch input was the
   * model for the order and the fields of the events (checked against it).
   * Objects and blobs have no such events: they go to the page's own
   * callbacks.
   */

  // A tap is at most this long and moves at most this far from where it
  // touched down (CSS pixels), as Chromium's gesture detector rules (its long
  // press starts at 500 ms, its touch slop is 15 px).
  const TAP_MS = 500;
  const TAP_SLOP = 15;

  // Pointer IDs of emulated fingers start far above those the browser hands
  // out itself (1 for the mouse, then counting up from 2), so that a real
  // mouse or touch screen next to the table never shares one.
  const POINTER_ID_BASE = 1 << 30;

  /*
   * Client coordinates of a normalised position on a surface box (the
   * surface's left and top in client coordinates, its width and height).
   */
  function mapToClient(x, y, box) {
    return { clientX: box.left + x * box.width, clientY: box.top + y * box.height };
  }

  /*
   * Where the page's client area sits on the screen. Browsers do not say, so
   * it is taken from the window's outer size: its side borders are equal and
   * everything else (tab strip, toolbar) is above the page. Exact for a
   * kiosk browser in full screen, where it is 0, 0.
   */
  function clientOrigin(win) {
    const side = Math.max(0, (win.outerWidth - win.innerWidth) / 2);
    const top = Math.max(0, win.outerHeight - win.innerHeight - side);
    return { x: (win.screenX || 0) + side, y: (win.screenY || 0) + top };
  }

  /*
   * The surface's box in client coordinates: "viewport" (the whole page
   * area, for a kiosk browser in full screen), "screen" (the whole screen,
   * for a window that covers only part of it), or an element (its border
   * box as it is now, so one that moves or scrolls is followed).
   */
  function surfaceBox(surface, win) {
    if (surface === "screen") {
      const o = clientOrigin(win);
      return { left: -o.x, top: -o.y, width: win.screen.width, height: win.screen.height };
    }
    if (surface && typeof surface.getBoundingClientRect === "function") {
      const r = surface.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    }
    if (surface !== undefined && surface !== "viewport")
      throw new Error('quorvel-touch: surface must be "viewport", "screen" or an element');
    return { left: 0, top: 0, width: win.innerWidth, height: win.innerHeight };
  }

  /*
   * Whether a finger's touch earns the click that a browser sends after a
   * tap: the primary finger, alone on the surface all along, short, never
   * further than the slop from where it touched down, and the page did not
   * cancel its touchstart or touchend (cancelling pointerdown keeps the
   * click, as in Chromium). f: {primary, multi, prevented, durationMs,
   * maxDistance}; options: {tapMs, tapSlop}.
   */
  function isTap(f, { tapMs, tapSlop } = {}) {
    const ms = tapMs > 0 ? tapMs : TAP_MS;
    const slop = tapSlop >= 0 ? tapSlop : TAP_SLOP;
    return !!f.primary && !f.multi && !f.prevented && f.durationMs <= ms && f.maxDistance <= slop;
  }

  /*
   * What emulate() changes in a window, shared by the emulations running in
   * it and undone when the last of them closes:
   * - setPointerCapture on an ID the browser did not hand out throws
   *   NotFoundError, and libraries call it in their pointerdown handler. So
   *   the three capture methods of Element.prototype learn the emulated IDs;
   *   every other ID goes to the browser's own methods as before.
   * - Pages and libraries look for a touch screen before they listen for
   *   touches ("ontouchstart" in window, navigator.maxTouchPoints); a desktop
   *   browser without one says no. The touch handler attributes are added
   *   where they are missing, working as the browser's own do, and
   *   navigator.maxTouchPoints says 10 where it said 0.
   * The emulations' pointer IDs are handed out here, so that two never share
   * one.
   */
  const TOUCH_TYPES = ["touchstart", "touchmove", "touchend", "touchcancel"];
  const patchedWindows = new WeakMap(); // window -> WindowPatches
  // The handlers a page set through the added attributes, by window: they
  // outlive one emulation, so that setting one after a new emulate() replaces
  // the old listener rather than adding a second.
  const touchHandlerSlots = new WeakMap(); // window -> {type: WeakMap node -> {fn, listener}}

  class WindowPatches {
    #win;
    #emulations = new Set();
    #undo = [];
    #capture = false;
    #touch = false;
    #touchPoints = false;
    #nextPointerId = POINTER_ID_BASE;

    static join(win, emulation, { pointer, touch }) {
      let p = patchedWindows.get(win);
      if (!p) patchedWindows.set(win, (p = new WindowPatches(win)));
      p.#emulations.add(emulation);
      if (pointer) p.#hookPointerCapture();
      if (touch) p.#announceTouch();
      if (pointer || touch) p.#announceTouchPoints();
      return p;
    }

    constructor(win) {
      this.#win = win;
    }

    pointerId() {
      return this.#nextPointerId++;
    }

    leave(emulation) {
      if (!this.#emulations.delete(emulation) || this.#emulations.size > 0) return;
      patchedWindows.delete(this.#win);
      for (const undo of this.#undo.reverse()) undo();
      this.#undo = [];
    }

    // The emulated finger with this pointer ID, in any emulation here.
    #finger(id) {
      for (const e of this.#emulations) {
        const f = e.fingerOfPointer(id);
        if (f) return f;
      }
      return null;
    }

    #hookPointerCapture() {
      if (this.#capture) return;
      this.#capture = true;
      const win = this.#win;
      const proto = win.Element.prototype;
      const own = {
        setPointerCapture: proto.setPointerCapture,
        releasePointerCapture: proto.releasePointerCapture,
        hasPointerCapture: proto.hasPointerCapture,
      };
      const finger = (id) => this.#finger(id);
      const ours = {
        setPointerCapture(id) {
          const f = finger(id);
          if (!f) return own.setPointerCapture.call(this, id);
          if (!this.isConnected) throw new win.DOMException("the element is not in a document", "InvalidStateError");
          f.pending = this;
        },
        releasePointerCapture(id) {
          const f = finger(id);
          if (!f) return own.releasePointerCapture.call(this, id);
          if (f.pending === this) f.pending = null;
        },
        hasPointerCapture(id) {
          const f = finger(id);
          if (!f) return own.hasPointerCapture.call(this, id);
          return f.pending === this;
        },
      };
      Object.assign(proto, ours);
      // A method someone wrapped around ours since stays theirs.
      this.#undo.push(() => {
        for (const name of Object.keys(ours)) if (proto[name] === ours[name]) proto[name] = own[name];
      });
    }

    #announceTouch() {
      if (this.#touch) return;
      this.#touch = true;
      const win = this.#win;
      const owners = [win, win.Document && win.Document.prototype,
        win.HTMLElement && win.HTMLElement.prototype, win.SVGElement && win.SVGElement.prototype];
      let slots = touchHandlerSlots.get(win);
      if (!slots) touchHandlerSlots.set(win, (slots = {}));
      for (const type of TOUCH_TYPES) {
        const name = "on" + type;
        const set = slots[type] || (slots[type] = new WeakMap()); // node -> {fn, listener}
        const property = {
          configurable: true,
          enumerable: true,
          get() {
            const h = set.get(this);
            return h ? h.fn : null;
          },
          set(fn) {
            const old = set.get(this);
            if (old) this.removeEventListener(type, old.listener);
            set.delete(this);
            if (typeof fn !== "function") return;
            const listener = function (e) {
              if (fn.call(this, e) === false) e.preventDefault();
            };
            set.set(this, { fn, listener });
            this.addEventListener(type, listener);
          },
        };
        for (const owner of owners) {
          if (!owner || name in owner) continue;
          Object.defineProperty(owner, name, property);
          this.#undo.push(() => {
            const d = Object.getOwnPropertyDescriptor(owner, name);
            if (d && d.get === property.get) delete owner[name];
          });
        }
      }
    }

    #announceTouchPoints() {
      if (this.#touchPoints) return;
      this.#touchPoints = true;
      const nav = this.#win.navigator;
      if (!nav || nav.maxTouchPoints > 0) return;
      const get = () => 10;
      Object.defineProperty(nav, "maxTouchPoints", { configurable: true, get });
      this.#undo.push(() => {
        const d = Object.getOwnPropertyDescriptor(nav, "maxTouchPoints");
        if (d && d.get === get) delete nav.maxTouchPoints;
      });
    }
  }

  // The node an event goes to next on its way out of a shadow tree.
  function parentOf(node) {
    if (node.parentNode && node.parentNode.nodeType === 11) return node.parentNode.host || null;
    return node.parentNode && node.parentNode.nodeType === 1 ? node.parentNode : null;
  }

  // node and its ancestors (elements only), innermost first.
  function chainOf(node) {
    const out = [];
    for (let n = node; n; n = parentOf(n)) out.push(n);
    return out;
  }

  function commonAncestor(a, b) {
    const up = new Set(chainOf(a));
    for (const n of chainOf(b)) if (up.has(n)) return n;
    return null;
  }

  /*
   * The Pointer Events of an emulation's fingers: boundary events, implicit
   * and explicit pointer capture, down, move, up and cancel.
   */
  class PointerEvents {
    #page;

    constructor(page) {
      this.#page = page;
    }

    down(f) {
      this.#hover(f, f.target);
      // A touch pointer is captured by its target from the start, as if the
      // page had called setPointerCapture before its own handlers run.
      f.pending = f.target;
      this.#send("pointerdown", f, f.target);
    }

    move(f) {
      this.#send("pointermove", f, this.#target(f), { button: -1 });
    }

    // Returns the element the pointer ended on.
    end(f, cancelled) {
      const to = this.#target(f);
      f.down = false;
      this.#send(cancelled ? "pointercancel" : "pointerup", f, to);
      f.pending = null;
      this.#settleCapture(f);
      this.#hover(f, null);
      return to;
    }

    #send(type, f, target, fields) {
      const win = this.#page.win;
      const origin = clientOrigin(win);
      const boundary = type === "pointerenter" || type === "pointerleave";
      const init = {
        bubbles: !boundary,
        cancelable: !boundary && type !== "pointercancel" && !type.endsWith("capture"),
        composed: !boundary,
        view: win,
        clientX: f.clientX,
        clientY: f.clientY,
        screenX: f.clientX + origin.x,
        screenY: f.clientY + origin.y,
        pointerId: f.pointerId,
        pointerType: "touch",
        isPrimary: f.primary,
        // A TUIO cursor has no contact size or pressure: the values a touch
        // screen gives without them.
        width: 1,
        height: 1,
        pressure: f.down ? 0.5 : 0,
        button: 0,
        buttons: f.down ? 1 : 0,
        ...fields,
      };
      if (type === "pointermove") init.coalescedEvents = [new win.PointerEvent(type, init)];
      const e = new win.PointerEvent(type, init);
      target.dispatchEvent(e);
      return e;
    }

    // Capture asked for since the last event takes effect before the next
    // one, announced by lost- and gotpointercapture.
    #settleCapture(f) {
      if (f.pending && !f.pending.isConnected) f.pending = null;
      if (f.capture && !f.capture.isConnected) {
        f.capture = null;
        this.#send("lostpointercapture", f, this.#page.doc);
      }
      if (f.pending === f.capture) return;
      const old = f.capture;
      f.capture = f.pending;
      if (old) this.#send("lostpointercapture", f, old);
      if (f.capture) this.#send("gotpointercapture", f, f.capture);
    }

    // Moves the pointer's hover from one element to another, with the
    // boundary events a browser sends: out, leave (innermost first), over,
    // enter (outermost first). to null: the finger left the surface.
    #hover(f, to) {
      const from = f.hover;
      if (from === to) return;
      f.hover = to;
      const fromChain = from ? chainOf(from) : [];
      const toChain = to ? chainOf(to) : [];
      const toSet = new Set(toChain);
      const fromSet = new Set(fromChain);
      if (from) {
        this.#send("pointerout", f, from);
        for (const n of fromChain) if (!toSet.has(n)) this.#send("pointerleave", f, n);
      }
      if (to) {
        this.#send("pointerover", f, to);
        for (const n of toChain.reverse()) if (!fromSet.has(n)) this.#send("pointerenter", f, n);
      }
    }

    // Where the pointer's next event goes: the capturing element, or else
    // the element under the finger.
    #target(f) {
      this.#settleCapture(f);
      const to = f.capture || this.#page.hitTest(f.clientX, f.clientY);
      this.#hover(f, to);
      return to;
    }
  }

  /*
   * The Touch Events of an emulation's fingers: one event for one finger
   * that changed; touches and targetTouches hold every finger on the surface
   * after the change.
   */
  class TouchEvents {
    #page;

    constructor(page) {
      this.#page = page;
    }

    send(type, f) {
      const { win, fingers } = this.#page;
      const ended = type === "touchend" || type === "touchcancel";
      const touches = [];
      const targetTouches = [];
      const changed = this.#touchOf(f);
      for (const g of fingers.values()) {
        if (g === f && ended) continue;
        const t = g === f ? changed : this.#touchOf(g);
        touches.push(t);
        if (g.target === f.target) targetTouches.push(t);
      }
      const e = new win.TouchEvent(type, {
        bubbles: true,
        cancelable: type !== "touchcancel",
        composed: true,
        view: win,
        touches,
        targetTouches,
        changedTouches: [changed],
      });
      // Touch events stay with the element touched first, wherever the
      // finger goes and whatever captures its pointer.
      f.target.dispatchEvent(e);
      return e;
    }

    #touchOf(f) {
      const win = this.#page.win;
      const origin = clientOrigin(win);
      return new win.Touch({
        identifier: f.pointerId,
        target: f.target,
        clientX: f.clientX,
        clientY: f.clientY,
        screenX: f.clientX + origin.x,
        screenY: f.clientY + origin.y,
        pageX: f.clientX + win.scrollX,
        pageY: f.clientY + win.scrollY,
        radiusX: 0.5,
        radiusY: 0.5,
        rotationAngle: 0,
        force: 0.5,
      });
    }
  }

  /*
   * Feeds the page Pointer Events, Touch Events and clicks from Quorvel's
   * fingers. Takes connect()'s options (url, onState, onText, onDown...,
   * onObjectDown..., retryMs, maxRetryMs, region, rotate, mirror) and:
   *   surface   "viewport" (default), "screen" or an element: what x, y 0..1
   *             span
   *   pointer   false: no Pointer Events
   *   touch     false: no Touch Events
   *   click     false: no click after a tap
   *   tapMs, tapSlop   the tap rule (default 500 ms, 15 CSS px)
   *   window    the window to feed (default the page's)
   * connection is what connect() returns; close() ends every touch as
   * cancelled, stops, and once no other emulation runs in the window, undoes
   * what emulate() changed in it.
   */
  class Emulation {
    #options;
    #patches;
    #pointer = null;
    #touch = null;
    #click;
    #closed = false;

    constructor(o) {
      const win = o.window || (typeof window !== "undefined" ? window : null);
      if (!win || !win.document) throw new Error("quorvel-touch: emulate needs a page");
      // A wrong surface or mounting fails here, before the page is touched,
      // not at the first finger.
      surfaceBox(o.surface, win);
      mounting(o);
      this.#options = o;
      this.win = win;
      this.doc = win.document;
      this.fingers = new Map(); // cursor ID -> finger
      const pointer = o.pointer !== false;
      const touch = o.touch !== false && typeof win.Touch === "function";
      this.#click = o.click !== false;
      if (pointer) this.#pointer = new PointerEvents(this);
      if (touch) this.#touch = new TouchEvents(this);
      // Fingers arrive only once the connection has opened, after this.
      this.connection = connect({
        ...o,
        onDown: (t) => this.#down(t),
        onMove: (t) => this.#move(t),
        onUp: (t) => this.#up(t),
      });
      this.#patches = WindowPatches.join(win, this, { pointer, touch });
    }

    close() {
      this.connection.close();
      if (this.#closed) return;
      this.#closed = true;
      this.#patches.leave(this);
    }

    fingerOfPointer(id) {
      for (const f of this.fingers.values()) if (f.pointerId === id) return f;
      return null;
    }

    // The element under a client point. A finger just off the page's edge
    // (trackers report a little beyond 0..1) still touches what is at the
    // edge, as it would on a touch screen; open shadow trees are entered so
    // the event starts at the innermost element, like a real one.
    hitTest(cx, cy) {
      const { win, doc } = this;
      const x = Math.min(Math.max(cx, 0), Math.max(win.innerWidth - 1, 0));
      const y = Math.min(Math.max(cy, 0), Math.max(win.innerHeight - 1, 0));
      let el = doc.elementFromPoint(x, y);
      while (el && el.shadowRoot) {
        const inner = el.shadowRoot.elementFromPoint(x, y);
        if (!inner || inner === el) break;
        el = inner;
      }
      return el || doc.documentElement;
    }

    #now() {
      return this.win.performance ? this.win.performance.now() : Date.now();
    }

    #clientPoint(t) {
      return mapToClient(t.x, t.y, surfaceBox(this.#options.surface, this.win));
    }

    #down(t) {
      const p = this.#clientPoint(t);
      const f = {
        cursor: t.id,
        pointerId: this.#patches.pointerId(),
        primary: this.fingers.size === 0,
        multi: this.fingers.size > 0,
        down: true,
        prevented: false,
        startTime: this.#now(),
        capture: null,
        pending: null,
        hover: null,
        maxDistance: 0,
        startX: p.clientX,
        startY: p.clientY,
        clientX: p.clientX,
        clientY: p.clientY,
      };
      f.target = this.hitTest(f.clientX, f.clientY);
      for (const g of this.fingers.values()) g.multi = true;
      this.fingers.set(t.id, f);
      if (this.#pointer) this.#pointer.down(f);
      if (this.#touch && this.#touch.send("touchstart", f).defaultPrevented) f.prevented = true;
      this.#call("onDown", t);
    }

    #move(t) {
      const f = this.fingers.get(t.id);
      if (!f) return;
      const p = this.#clientPoint(t);
      f.clientX = p.clientX;
      f.clientY = p.clientY;
      f.maxDistance = Math.max(f.maxDistance, Math.hypot(p.clientX - f.startX, p.clientY - f.startY));
      if (this.#pointer) this.#pointer.move(f);
      if (this.#touch) this.#touch.send("touchmove", f);
      this.#call("onMove", t);
    }

    #up(t) {
      const f = this.fingers.get(t.id);
      if (!f) return;
      let upTarget = f.target;
      if (this.#pointer) upTarget = this.#pointer.end(f, t.cancelled);
      f.down = false;
      if (this.#touch && this.#touch.send(t.cancelled ? "touchcancel" : "touchend", f).defaultPrevented)
        f.prevented = true;
      this.fingers.delete(t.id);
      const tap = { primary: f.primary, multi: f.multi, prevented: f.prevented,
        durationMs: this.#now() - f.startTime, maxDistance: f.maxDistance };
      if (this.#click && !t.cancelled && isTap(tap, this.#options)) this.#sendClick(f, upTarget);
      this.#call("onUp", t);
    }

    #call(name, t) {
      const f = this.#options[name];
      if (typeof f === "function") f(t);
    }

    // The click goes to the innermost element that holds both where the tap
    // went down and where it came up; Chromium sends it as a PointerEvent.
    #sendClick(f, upTarget) {
      const win = this.win;
      const target = commonAncestor(f.target, upTarget || this.hitTest(f.clientX, f.clientY)) || f.target;
      const Click = win.PointerEvent || win.MouseEvent;
      const origin = clientOrigin(win);
      target.dispatchEvent(new Click("click", {
        bubbles: true,
        cancelable: true,
        composed: true,
        view: win,
        detail: 1,
        clientX: f.clientX,
        clientY: f.clientY,
        screenX: f.clientX + origin.x,
        screenY: f.clientY + origin.y,
        pointerId: f.pointerId,
        pointerType: "touch",
        button: 0,
        buttons: 0,
      }));
    }
  }

  function emulate(options) {
    return new Emulation(options || {});
  }

  const api = {
    parseLine, parseObjectLine, parseBlobLine, orientation, TouchTracker, connect, DEFAULT_URL, emulate,
  };
  // The module's inner parts, for its own tests: not part of its interface.
  api[Symbol.for("quorvel-touch internals")] = {
    mapToClient, surfaceBox, clientOrigin, isTap, TAP_MS, TAP_SLOP, mounting, WindowPatches,
  };
  return api;
});

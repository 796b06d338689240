/*
 * quorvel-touch.js: touch input from Quorvel for a web page.
 *
 * Quorvel sends one WebSocket text message per finger event, a line such as
 *   0,A,0.500000,0.250000     cursor 0 touched down at x 0.5, y 0.25
 *   0,U,0.510000,0.260000     cursor 0 moved
 *   0,R,-1.000000,-1.000000   cursor 0 lifted
 * with x and y normalised to 0..1 across the touch surface. This file turns
 * those lines into the Pointer Events and Touch Events of a touch screen, so
 * an existing touch page works unchanged, or into touch down, move and up
 * callbacks for a page of one's own; either way it keeps the connection up.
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

  /*
   * One event line as {id, op, x, y}, or null when the text is not an event
   * line (Quorvel's user can also type free text to the page).
   */
  function parseLine(text) {
    if (typeof text !== "string") return null;
    const f = text.split(",");
    if (f.length !== 4 || !ID.test(f[0]) || !NUMBER.test(f[2]) || !NUMBER.test(f[3])) return null;
    if (f[1] !== "A" && f[1] !== "U" && f[1] !== "R") return null;
    return { id: Number(f[0]), op: f[1], x: Number(f[2]), y: Number(f[3]) };
  }

  /*
   * How the tracker is mounted against the screen, from the options rotate
   * (0, 90, 180 or 270) and mirror ("x", "y" or "none"): a function from the
   * tracker's x, y to the screen's, or null when it is mounted straight.
   * The mirror comes first ("x" swaps left and right, "y" top and bottom),
   * then the quarter turns, clockwise as seen on the screen: with rotate 90
   * what the tracker reports at its top left lands at the screen's top right.
   * Positions stay normalised, so the tracker's whole area still spans the
   * whole surface. A wrong value throws, naming itself.
   */
  const ROTATIONS = [0, 90, 180, 270];
  const MIRRORS = ["none", "x", "y"];

  function orientation(options) {
    const o = options || {};
    const rotate = o.rotate === undefined ? 0 : o.rotate;
    const mirror = o.mirror === undefined ? "none" : o.mirror;
    const shown = (v) => (typeof v === "string" ? JSON.stringify(v) : String(v));
    if (!ROTATIONS.includes(rotate))
      throw new Error("quorvel-touch: rotate must be 0, 90, 180 or 270, not " + shown(rotate));
    if (!MIRRORS.includes(mirror))
      throw new Error('quorvel-touch: mirror must be "x", "y" or "none", not ' + shown(mirror));
    if (rotate === 0 && mirror === "none") return null;
    const mx = mirror === "x";
    const my = mirror === "y";
    return (x0, y0) => {
      const x = mx ? 1 - x0 : x0;
      const y = my ? 1 - y0 : y0;
      if (rotate === 90) return { x: 1 - y, y: x };
      if (rotate === 180) return { x: 1 - x, y: 1 - y };
      if (rotate === 270) return { x: y, y: 1 - x };
      return { x, y };
    };
  }

  /*
   * Which fingers are down, from the stream of event lines.
   *
   * The stream does not always start at a touch's beginning: a page that
   * connects while a finger is down first hears of it through a "U" line, and
   * may receive "R" lines for fingers it never saw. So a move of an unknown
   * cursor is its touch down, and a lift of an unknown cursor is ignored.
   * Quorvel can also lose its touch state without sending lifts (its TUIO
   * side reconnected); a new "A" for a cursor that is still down therefore
   * ends the old touch (as cancelled) before it starts the new one.
   * handlers: onDown, onMove, onUp, and rotate and mirror (orientation
   * above), which turn the positions before anyone sees them.
   */
  class TouchTracker {
    constructor(handlers) {
      this.handlers = handlers || {};
      this.orient = orientation(this.handlers);
      this.touches = new Map(); // id -> {id, x, y}
    }

    // Feeds one line; returns true when it was an event line.
    line(text) {
      const e = parseLine(text);
      if (!e) return false;
      if (this.orient && e.op !== "R") Object.assign(e, this.orient(e.x, e.y));
      const known = this.touches.get(e.id);
      if (e.op === "R") {
        if (known) this._up(known, false);
      } else if (!known) {
        this._down(e);
      } else if (e.op === "A") {
        // No lift came for the old touch: it was lost, not lifted.
        this._up(known, true);
        this._down(e);
      } else {
        known.x = e.x;
        known.y = e.y;
        this._call("onMove", { id: e.id, x: e.x, y: e.y });
      }
      return true;
    }

    // Every finger still down ends as cancelled: after a lost connection no
    // lift will ever arrive for them.
    cancelAll() {
      for (const t of Array.from(this.touches.values())) this._up(t, true);
    }

    _down(e) {
      const t = { id: e.id, x: e.x, y: e.y };
      this.touches.set(e.id, t);
      this._call("onDown", { id: t.id, x: t.x, y: t.y });
    }

    _up(t, cancelled) {
      this.touches.delete(t.id);
      this._call("onUp", { id: t.id, x: t.x, y: t.y, cancelled: cancelled });
    }

    _call(name, arg) {
      const f = this.handlers[name];
      if (typeof f === "function") f(arg);
    }
  }

  /*
   * Connects to Quorvel and keeps connecting again after a drop. Options:
   *   url            default ws://localhost:3334
   *   onDown, onMove, onUp (touch)   touch.x/y in 0..1; onUp's touch has
   *                                  cancelled true when no lift came for it
   *                                  (the connection ended, or a new touch
   *                                  down arrived under the same ID)
   *   onState(state) "connecting", "open" or "closed" (a retry follows)
   *   onText(text)   a message that is not an event line
   *   retryMs        first pause before connecting again (default 500),
   *                  doubled after each failed attempt up to maxRetryMs (5000)
   *   WebSocket      the WebSocket class to use (default the page's)
   *   rotate, mirror how the tracker is mounted (orientation above)
   * Returns {close(), touches, state}: close() stops for good.
   */
  function connect(options) {
    const o = options || {};
    const url = o.url || DEFAULT_URL;
    const WS = o.WebSocket || (typeof WebSocket !== "undefined" ? WebSocket : null);
    if (!WS) throw new Error("quorvel-touch: no WebSocket class available");
    const firstRetry = o.retryMs > 0 ? o.retryMs : 500;
    const maxRetry = o.maxRetryMs > 0 ? o.maxRetryMs : 5000;
    const tracker = new TouchTracker(o);
    let retry = firstRetry;
    let socket = null;
    let timer = null;
    let stopped = false;

    const handle = {
      state: "closed",
      touches: tracker.touches,
      close() {
        stopped = true;
        if (timer !== null) clearTimeout(timer);
        timer = null;
        if (socket) socket.close();
        finish();
      },
    };

    function setState(s) {
      if (handle.state === s) return;
      handle.state = s;
      if (typeof o.onState === "function") o.onState(s);
    }

    function finish() {
      socket = null;
      tracker.cancelAll();
      setState("closed");
    }

    function open() {
      timer = null;
      setState("connecting");
      let ws;
      try {
        ws = new WS(url);
      } catch (err) {
        // A malformed URL throws at once; retrying would not change it.
        stopped = true;
        finish();
        throw err;
      }
      socket = ws;
      ws.onopen = () => {
        if (ws !== socket) return;
        retry = firstRetry;
        setState("open");
      };
      ws.onmessage = (ev) => {
        if (ws !== socket) return;
        const text = typeof ev.data === "string" ? ev.data : String(ev.data);
        if (!tracker.line(text) && typeof o.onText === "function") o.onText(text);
      };
      ws.onclose = () => {
        if (ws !== socket) return;
        finish();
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

  /*
   * Standard input events from the event lines.
   *
   * emulate() makes the fingers Quorvel reports look to the page like the
   * fingers of a touch screen: Pointer Events with pointerType "touch", Touch
   * Events, and the click that follows a tap. Pages and libraries written for
   * a touch screen then work unchanged. Chromium's own touch input was the
   * model for the order and the fields of the events (checked against it).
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
  function isTap(f, options) {
    const o = options || {};
    const ms = o.tapMs > 0 ? o.tapMs : TAP_MS;
    const slop = o.tapSlop >= 0 ? o.tapSlop : TAP_SLOP;
    return !!f.primary && !f.multi && !f.prevented && f.durationMs <= ms && f.maxDistance <= slop;
  }

  // Emulated fingers by pointer ID, for the pointer capture calls below.
  const emulatedPointers = new Map();

  /*
   * setPointerCapture on an ID the browser did not hand out throws
   * NotFoundError, and libraries call it in their pointerdown handler. So
   * the three capture methods learn the emulated IDs; every other ID goes to
   * the browser's own methods as before.
   */
  function hookPointerCapture(win) {
    const proto = win.Element.prototype;
    if (proto.setPointerCapture.quorvel) return;
    const own = {
      set: proto.setPointerCapture,
      release: proto.releasePointerCapture,
      has: proto.hasPointerCapture,
    };
    const setPointerCapture = function (id) {
      const f = emulatedPointers.get(id);
      if (!f) return own.set.call(this, id);
      if (!this.isConnected) throw new win.DOMException("the element is not in a document", "InvalidStateError");
      f.pending = this;
    };
    setPointerCapture.quorvel = true;
    proto.setPointerCapture = setPointerCapture;
    proto.releasePointerCapture = function (id) {
      const f = emulatedPointers.get(id);
      if (!f) return own.release.call(this, id);
      if (f.pending === this) f.pending = null;
    };
    proto.hasPointerCapture = function (id) {
      const f = emulatedPointers.get(id);
      if (!f) return own.has.call(this, id);
      return f.pending === this;
    };
  }

  /*
   * Pages and libraries look for a touch screen before they listen for
   * touches ("ontouchstart" in window, navigator.maxTouchPoints); a desktop
   * browser without one says no. The touch handler attributes are added
   * where they are missing, working as the browser's own do.
   */
  function announceTouch(win) {
    const owners = [win, win.Document && win.Document.prototype,
      win.HTMLElement && win.HTMLElement.prototype, win.SVGElement && win.SVGElement.prototype];
    for (const type of ["touchstart", "touchmove", "touchend", "touchcancel"]) {
      const name = "on" + type;
      const set = new WeakMap(); // node -> {fn, listener}
      for (const owner of owners) {
        if (!owner || name in owner) continue;
        Object.defineProperty(owner, name, {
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
        });
      }
    }
  }

  function announceTouchPoints(win) {
    if (win.navigator && !(win.navigator.maxTouchPoints > 0))
      Object.defineProperty(win.navigator, "maxTouchPoints", { configurable: true, get: () => 10 });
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
   * Feeds the page Pointer Events, Touch Events and clicks from Quorvel's
   * fingers. Takes connect()'s options (url, onState, onText, onDown...,
   * retryMs, maxRetryMs, rotate, mirror) and:
   *   surface   "viewport" (default), "screen" or an element: what x, y 0..1
   *             span
   *   pointer   false: no Pointer Events
   *   touch     false: no Touch Events
   *   click     false: no click after a tap
   *   tapMs, tapSlop   the tap rule (default 500 ms, 15 CSS px)
   *   window    the window to feed (default the page's)
   * Returns {close(), connection, fingers}: close() ends every touch as
   * cancelled and stops; connection is what connect() returns.
   */
  function emulate(options) {
    const o = options || {};
    const win = o.window || (typeof window !== "undefined" ? window : null);
    if (!win || !win.document) throw new Error("quorvel-touch: emulate needs a page");
    const doc = win.document;
    const wantPointer = o.pointer !== false;
    const wantTouch = o.touch !== false && typeof win.Touch === "function";
    const wantClick = o.click !== false;
    // A wrong surface or orientation fails here, before the page is touched,
    // not at the first finger.
    surfaceBox(o.surface, win);
    orientation(o);
    if (wantPointer) hookPointerCapture(win);
    if (wantTouch) announceTouch(win);
    if (wantPointer || wantTouch) announceTouchPoints(win);

    const fingers = new Map(); // cursor ID -> finger
    let nextPointerId = POINTER_ID_BASE;
    const now = () => (win.performance ? win.performance.now() : Date.now());

    // The element under a client point. A finger just off the page's edge
    // (trackers report a little beyond 0..1) still touches what is at the
    // edge, as it would on a touch screen; open shadow trees are entered so
    // the event starts at the innermost element, like a real one.
    function hitTest(cx, cy) {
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

    function place(f, t) {
      const p = mapToClient(t.x, t.y, surfaceBox(o.surface, win));
      f.clientX = p.clientX;
      f.clientY = p.clientY;
      f.maxDistance = Math.max(f.maxDistance, Math.hypot(p.clientX - f.startX, p.clientY - f.startY));
    }

    // ---- Pointer Events ----

    function pointerEvent(type, f, target, fields) {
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
    function settleCapture(f) {
      if (f.pending && !f.pending.isConnected) f.pending = null;
      if (f.capture && !f.capture.isConnected) {
        f.capture = null;
        pointerEvent("lostpointercapture", f, doc);
      }
      if (f.pending === f.capture) return;
      const old = f.capture;
      f.capture = f.pending;
      if (old) pointerEvent("lostpointercapture", f, old);
      if (f.capture) pointerEvent("gotpointercapture", f, f.capture);
    }

    // Moves the pointer's hover from one element to another, with the
    // boundary events a browser sends: out, leave (innermost first), over,
    // enter (outermost first). to null: the finger left the surface.
    function hover(f, to) {
      const from = f.hover;
      if (from === to) return;
      f.hover = to;
      const fromChain = from ? chainOf(from) : [];
      const toChain = to ? chainOf(to) : [];
      const toSet = new Set(toChain);
      const fromSet = new Set(fromChain);
      if (from) {
        pointerEvent("pointerout", f, from);
        for (const n of fromChain) if (!toSet.has(n)) pointerEvent("pointerleave", f, n);
      }
      if (to) {
        pointerEvent("pointerover", f, to);
        for (const n of toChain.reverse()) if (!fromSet.has(n)) pointerEvent("pointerenter", f, n);
      }
    }

    // Where the pointer's next event goes: the capturing element, or else
    // the element under the finger.
    function pointerTarget(f) {
      settleCapture(f);
      const to = f.capture || hitTest(f.clientX, f.clientY);
      hover(f, to);
      return to;
    }

    function pointerDown(f) {
      hover(f, f.target);
      // A touch pointer is captured by its target from the start, as if the
      // page had called setPointerCapture before its own handlers run.
      f.pending = f.target;
      pointerEvent("pointerdown", f, f.target);
    }

    function pointerMove(f) {
      pointerEvent("pointermove", f, pointerTarget(f), { button: -1 });
    }

    function pointerEnd(f, cancelled) {
      const to = pointerTarget(f);
      f.down = false;
      pointerEvent(cancelled ? "pointercancel" : "pointerup", f, to);
      f.pending = null;
      settleCapture(f);
      hover(f, null);
      return to;
    }

    // ---- Touch Events ----

    function touchOf(f) {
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

    // One touch event for one finger that changed; touches and targetTouches
    // hold every finger on the surface after the change.
    function touchEvent(type, f) {
      const ended = type === "touchend" || type === "touchcancel";
      const touches = [];
      const targetTouches = [];
      const changed = touchOf(f);
      for (const g of fingers.values()) {
        if (g === f && ended) continue;
        const t = g === f ? changed : touchOf(g);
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

    // ---- the fingers ----

    function onDown(t) {
      const f = {
        cursor: t.id,
        pointerId: nextPointerId++,
        primary: fingers.size === 0,
        multi: fingers.size > 0,
        down: true,
        prevented: false,
        startTime: now(),
        capture: null,
        pending: null,
        hover: null,
        maxDistance: 0,
      };
      const p = mapToClient(t.x, t.y, surfaceBox(o.surface, win));
      f.startX = f.clientX = p.clientX;
      f.startY = f.clientY = p.clientY;
      f.target = hitTest(f.clientX, f.clientY);
      for (const g of fingers.values()) g.multi = true;
      fingers.set(t.id, f);
      emulatedPointers.set(f.pointerId, f);
      if (wantPointer) pointerDown(f);
      if (wantTouch && touchEvent("touchstart", f).defaultPrevented) f.prevented = true;
      if (typeof o.onDown === "function") o.onDown(t);
    }

    function onMove(t) {
      const f = fingers.get(t.id);
      if (!f) return;
      place(f, t);
      if (wantPointer) pointerMove(f);
      if (wantTouch) touchEvent("touchmove", f);
      if (typeof o.onMove === "function") o.onMove(t);
    }

    function onUp(t) {
      const f = fingers.get(t.id);
      if (!f) return;
      let upTarget = f.target;
      if (wantPointer) upTarget = pointerEnd(f, t.cancelled);
      f.down = false;
      if (wantTouch) {
        const e = touchEvent(t.cancelled ? "touchcancel" : "touchend", f);
        if (e.defaultPrevented) f.prevented = true;
      }
      fingers.delete(t.id);
      emulatedPointers.delete(f.pointerId);
      const tap = { primary: f.primary, multi: f.multi, prevented: f.prevented,
        durationMs: now() - f.startTime, maxDistance: f.maxDistance };
      if (wantClick && !t.cancelled && isTap(tap, o)) click(f, upTarget);
      if (typeof o.onUp === "function") o.onUp(t);
    }

    // The click goes to the innermost element that holds both where the tap
    // went down and where it came up; Chromium sends it as a PointerEvent.
    function click(f, upTarget) {
      const target = commonAncestor(f.target, upTarget || hitTest(f.clientX, f.clientY)) || f.target;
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

    const connection = connect({ ...o, onDown, onMove, onUp });
    return {
      connection,
      fingers,
      close() {
        connection.close();
      },
    };
  }

  return {
    parseLine, orientation, TouchTracker, connect, DEFAULT_URL,
    emulate, mapToClient, surfaceBox, clientOrigin, isTap, TAP_MS, TAP_SLOP,
  };
});

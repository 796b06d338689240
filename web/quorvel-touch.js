/*
 * quorvel-touch.js: touch input from Quorvel for a web page.
 *
 * Quorvel sends one WebSocket text message per finger event, a line such as
 *   0,A,0.500000,0.250000     cursor 0 touched down at x 0.5, y 0.25
 *   0,U,0.510000,0.260000     cursor 0 moved
 *   0,R,-1.000000,-1.000000   cursor 0 lifted
 * with x and y normalised to 0..1 across the touch surface. This file turns
 * those lines into touch down, move and up callbacks and keeps the connection
 * up. No dependencies and no build step: include it with a classic script tag
 * (it defines window.QuorvelTouch) or require() it in Node.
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
   * Which fingers are down, from the stream of event lines.
   *
   * The stream does not always start at a touch's beginning: a page that
   * connects while a finger is down first hears of it through a "U" line, and
   * may receive "R" lines for fingers it never saw. So a move of an unknown
   * cursor is its touch down, and a lift of an unknown cursor is ignored.
   * Quorvel can also lose its touch state without sending lifts (its TUIO
   * side reconnected); a new "A" for a cursor that is still down therefore
   * ends the old touch before it starts the new one.
   */
  class TouchTracker {
    constructor(handlers) {
      this.handlers = handlers || {};
      this.touches = new Map(); // id -> {id, x, y}
    }

    // Feeds one line; returns true when it was an event line.
    line(text) {
      const e = parseLine(text);
      if (!e) return false;
      const known = this.touches.get(e.id);
      if (e.op === "R") {
        if (known) this._up(known, false);
      } else if (!known) {
        this._down(e);
      } else if (e.op === "A") {
        this._up(known, false);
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
   *                                  cancelled true when the connection ended
   *   onState(state) "connecting", "open" or "closed" (a retry follows)
   *   onText(text)   a message that is not an event line
   *   retryMs        first pause before connecting again (default 500),
   *                  doubled after each failed attempt up to maxRetryMs (5000)
   *   WebSocket      the WebSocket class to use (default the page's)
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

  return { parseLine, TouchTracker, connect, DEFAULT_URL };
});

/*
 * quorvel-touch as an ES module:
 *
 *   import { emulate, connect } from "quorvel-touch";
 *   emulate();
 *
 * The code lives once, in quorvel-touch.js, a classic script so that a
 * plain script tag can load it too; this file only hands its functions out
 * as an ES module's exports.
 */
import * as loaded from "./quorvel-touch.js";

// Node and bundlers load quorvel-touch.js as CommonJS and give what it
// exports as the default. A browser loading this file without a bundler
// runs quorvel-touch.js as a module with no exports of its own, and there
// it sets self.QuorvelTouch instead.
const api = loaded.default || globalThis.QuorvelTouch;

export const {
  parseLine, parseObjectLine, parseBlobLine, orientation, TouchTracker, connect, DEFAULT_URL, emulate,
} = api;
export default api;

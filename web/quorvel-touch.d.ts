// Types of quorvel-touch.js (declared in quorvel-touch-api.d.ts), for
// require("quorvel-touch"), and for a script file (one that TypeScript does
// not take for a module) as the global QuorvelTouch of a page that loads the
// file with a script tag: /// <reference types="quorvel-touch" />.
export * from "./quorvel-touch-api.js";
export as namespace QuorvelTouch;

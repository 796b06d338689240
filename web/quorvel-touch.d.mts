// Types of quorvel-touch.mjs: the same as quorvel-touch.js's, as named
// exports, and all of them together as the default export.
export * from "./quorvel-touch.js";
import * as api from "./quorvel-touch.js";
export default api;

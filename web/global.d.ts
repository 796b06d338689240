// The global QuorvelTouch of a page that loads quorvel-touch.js with a
// script tag, for any file of its TypeScript, module or not:
//   /// <reference types="quorvel-touch/global" />
// (A UMD global such as quorvel-touch.d.ts declares may not be used from a
// module, and under --module nodenext in a "type": "module" project every
// file is one.)
import * as api from "./quorvel-touch-api.js";

declare global {
  export import QuorvelTouch = api;
}

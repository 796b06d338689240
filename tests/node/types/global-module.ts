// A page's script that loads quorvel-touch.js with a script tag, in a file
// that TypeScript takes for a module (every file is one under --module
// nodenext in a "type": "module" project): the global QuorvelTouch. (Not
// in the same program as a file that imports the package: the global and
// the package's own UMD global would be declared twice.)
/// <reference types="quorvel-touch/global" />

QuorvelTouch.emulate({ rotate: 90, region: { x: 0.1, width: 0.8 } }).close();
const options: QuorvelTouch.ConnectOptions = { url: QuorvelTouch.DEFAULT_URL };
QuorvelTouch.connect(options).close();
export {};

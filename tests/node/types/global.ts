// A script of a page that loads quorvel-touch.js with a script tag: the
// global QuorvelTouch.
/// <reference types="quorvel-touch" />

QuorvelTouch.emulate({ rotate: 180, mirror: "x" }).close();
const options: QuorvelTouch.ConnectOptions = { url: QuorvelTouch.DEFAULT_URL };
QuorvelTouch.connect(options).close();

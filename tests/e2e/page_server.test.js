// The program's own page server, as a browser and a kiosk meet it: without
// an option no port beyond the program's two is opened (the launcher starts
// the server when it first opens a page); --http-port and --serve start it
// with the program and say where it serves: the start page, the manual, the
// FAQ and the web folder, a folder of one's own; a port another program
// holds, named in one line; a way out of the folders, refused. Run against
// the Linux program and, from tests/e2e-windows, against the Windows one
// under Wine.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const net = require("node:net");
const http = require("node:http");
const h = require("./harness");

// A path as the program under test names it: under Wine the Linux file
// system is drive Z:.
const programPath = (p) => (process.env.QUORVEL_EXE ? "Z:" + p.replace(/\//g, "\\") : p);
// The Windows program makes its (hidden) window on Wine's display.
const ENV = process.env.QUORVEL_EXE ? {} : h.NO_DISPLAY;

function get(port, target) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, path: target, method: "GET" }, (res) => {
      let body = "";
      res.setEncoding("utf8");
      res.on("data", (d) => (body += d));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on("error", reject);
    req.end();
  });
}

// The page server answers once its port is bound; the program starts it
// before its window loads.
async function served(program, port) {
  await h.waitFor("the page server on " + port, () => {
    if (program.exited) throw new Error("the program ended: " + JSON.stringify(program.exited) + "\n" + program.output);
    return h.tcpListening(port);
  });
}

const SHIPPED = path.join(__dirname, "../../pages");

test("no option opens no page server; --http-port serves Quorvel's own pages there", async (t) => {
  const quiet = new h.Program(ENV, ["--headless"]);
  t.after(() => quiet.stop());
  await quiet.listening();
  // The page server would have been started before the window loads.
  assert.equal(h.tcpListening(3336), false, "nothing listens for pages until one is opened");
  assert.equal(quiet.stdoutLines().filter((l) => /page server|Serving pages/.test(l)).length, 0, quiet.stdout);
  await quiet.stop();

  const program = new h.Program(ENV, ["--headless", "--http-port", "3336"]);
  t.after(() => program.stop());
  await program.stdoutHas("Serving pages on http://127.0.0.1:3336/ (TCP port 3336 on 127.0.0.1): Quorvel's start page at /quorvel/.");
  await served(program, 3336);

  const start = await get(3336, "/quorvel/");
  assert.equal(start.status, 200);
  assert.equal(start.headers["content-type"], "text/html; charset=utf-8");
  assert.equal(start.body, fs.readFileSync(path.join(SHIPPED, "index.html"), "utf8"));
  assert.match(start.body, /href="web\/demo.html"/);
  for (const [target, file] of [
    ["/quorvel/manual.html", path.join(SHIPPED, "manual.html")],
    ["/quorvel/faq.html", path.join(SHIPPED, "faq.html")],
    ["/quorvel/web/demo.html", path.join(h.WEB_DIR, "demo.html")],
    ["/quorvel/web/quorvel-touch.js", path.join(h.WEB_DIR, "quorvel-touch.js")],
  ]) {
    const r = await get(3336, target);
    assert.equal(r.status, 200, target);
    assert.equal(r.body, fs.readFileSync(file, "utf8"), target);
  }
  const root = await get(3336, "/");
  assert.equal(root.status, 302);
  assert.equal(root.headers.location, "/quorvel/");
  // The licence lies two folders up from the pages: out of reach.
  for (const target of ["/quorvel/../LICENSE", "/quorvel/..%2f..%2fLICENSE", "/quorvel/web/..%5c..%5cLICENSE"])
    assert.equal((await get(3336, target)).status, 403, target);
});

test("--serve and --http-port: a folder of one's own at the root, and the log says where", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-kiosk-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dir, "index.html"), "<p>the kiosk's game</p>");
  const folder = programPath(dir);
  const program = new h.Program(ENV, ["--headless", "--serve", folder, "--http-port", "4336"]);
  t.after(() => program.stop());
  await program.stdoutHas("Serving pages on http://127.0.0.1:4336/ (TCP port 4336 on 127.0.0.1): the folder " +
    folder + " at /, Quorvel's start page at /quorvel/.");
  await served(program, 4336);
  assert.equal((await get(4336, "/")).body, "<p>the kiosk's game</p>");
  assert.equal((await get(4336, "/quorvel/")).status, 200);
  assert.equal(h.tcpListening(3336), false);
});

test("a page server port another program holds is named in one line", async (t) => {
  const holder = net.createServer();
  await new Promise((resolve) => holder.listen(3336, "127.0.0.1", resolve));
  t.after(() => holder.close());
  const program = new h.Program(ENV, ["--headless", "--http-port", "3336"]);
  t.after(() => program.stop());
  const line = await program.stdoutHas((l) => l.startsWith("The page server could not open TCP port 3336 on 127.0.0.1: "));
  assert.match(line, /choose another with --http-port\.$/);
  // The rest of the program is not held up by it.
  await program.listening();
});

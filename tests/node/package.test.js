// The web module as the npm package quorvel-touch, as a user installs it:
// what `npm pack` puts in it, that Node finds the same functions through
// import and require once the tarball is installed into a project, and that
// its TypeScript declarations take every option and refuse wrong values
// (tsc --noEmit on the pages in types/, in the installed project). A page
// importing it in Chromium is tests/e2e/es_module.test.js.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { packAndInstall, runModule, WEB_DIR } = require("./pack");

const TSC = path.join(__dirname, "node_modules", "typescript", "bin", "tsc");
let pkg;

before(() => {
  pkg = packAndInstall({ type: "module" });
});
after(() => pkg && pkg.remove());

test("the tarball holds the module, its ES module, its types, the pages, README and licence", () => {
  const files = pkg.packed.files.map((f) => f.path).sort();
  assert.deepEqual(files, [
    "LICENSE", "README.md", "demo.html", "global.d.ts", "package.json", "paint.html",
    "quorvel-touch-api.d.ts", "quorvel-touch.d.mts", "quorvel-touch.d.ts", "quorvel-touch.js", "quorvel-touch.mjs",
  ]);
  const manifest = JSON.parse(fs.readFileSync(path.join(pkg.installed, "package.json"), "utf8"));
  assert.equal(manifest.name, "quorvel-touch");
  assert.equal(manifest.license, "MIT");
  assert.match(fs.readFileSync(path.join(pkg.installed, "LICENSE"), "utf8"), /^MIT License/);
  // Every file the package's entry points name is in it.
  const targets = [];
  const walk = (v) => (typeof v === "string" ? targets.push(v) : Object.values(v).forEach(walk));
  walk(manifest.exports);
  targets.push(manifest.main, manifest.module, manifest.types);
  for (const t of new Set(targets)) assert.ok(files.includes(path.posix.normalize(t)), t + " is not in the package");
  // The module speaks the program's event lines: its version is the program's.
  if (process.env.QUORVEL_BIN) {
    const program = execFileSync(process.env.QUORVEL_BIN, ["--version"], { encoding: "utf8" }).trim();
    const [major, minor] = manifest.version.split(".");
    assert.equal(program, "quorvel " + major + "." + minor, "package " + manifest.version);
  }
});

test("installed, Node finds the same functions through import, require and the script's own path", () => {
  const out = JSON.parse(runModule(pkg.app, `
import * as named from "quorvel-touch";
import api from "quorvel-touch";
import { createRequire } from "node:module";
const require = createRequire(import.meta.url);
const cjs = require("quorvel-touch");
console.log(JSON.stringify({
  named: Object.keys(named).filter((k) => k !== "default").sort(),
  cjs: Object.keys(cjs).sort(),
  same: api === cjs && named.emulate === cjs.emulate && named.connect === cjs.connect,
  imported: import.meta.resolve("quorvel-touch"),
  required: require.resolve("quorvel-touch"),
  script: require.resolve("quorvel-touch/quorvel-touch.js"),
  line: named.parseLine("0,A,0.500000,0.250000"),
}));
`));
  assert.deepEqual(out.named, out.cjs, "the ES module exports every function of the script");
  assert.ok(out.cjs.includes("emulate") && out.cjs.includes("connect"), out.cjs.join(" "));
  assert.equal(out.same, true, "one copy of the code, not two");
  assert.equal(out.imported, "file://" + path.join(pkg.installed, "quorvel-touch.mjs"));
  assert.equal(out.required, path.join(pkg.installed, "quorvel-touch.js"));
  assert.equal(out.script, out.required);
  assert.deepEqual(out.line, { id: 0, op: "A", x: 0.5, y: 0.25 });
});

test("tsc --noEmit: the declarations take every option and refuse wrong values", () => {
  assert.ok(fs.existsSync(TSC), "typescript is missing in tests/node: run scripts/setup-tests.sh");
  for (const f of fs.readdirSync(path.join(__dirname, "types")))
    fs.copyFileSync(path.join(__dirname, "types", f), path.join(pkg.app, f));
  // Node's own resolution (ES module and require) and a bundler's, with the
  // global of a script tag.
  for (const config of ["tsconfig.node.json", "tsconfig.nodenext.json", "tsconfig.bundler.json"]) {
    const r = spawnSync(process.execPath, [TSC, "-p", config], { cwd: pkg.app, encoding: "utf8" });
    assert.equal(r.status, 0, config + ":\n" + r.stdout + r.stderr);
  }
});

test("the README's ways to add the package give a project its own copy, not a link into the folder", () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-install-"));
  try {
    const quiet = ["--offline", "--loglevel=error", "--no-audit", "--no-fund", "--no-update-notifier"];
    const npm = (args, cwd) => execFileSync("npm", [...args, ...quiet], { cwd, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    const before = fs.readdirSync(WEB_DIR).sort();
    const project = (name) => {
      const app = path.join(dir, name);
      fs.mkdirSync(app);
      fs.writeFileSync(path.join(app, "package.json"), JSON.stringify({ name, private: true }));
      return app;
    };
    // npm pack FOLDER in the project, then the tarball installed from there.
    const packed = project("packed");
    const tarball = npm(["pack", WEB_DIR], packed).trim().split("\n").at(-1);
    npm(["install", "./" + tarball], packed);
    // npm install --install-links FOLDER.
    const copied = project("copied");
    npm(["install", "--install-links", WEB_DIR], copied);
    for (const app of [packed, copied]) {
      const installed = path.join(app, "node_modules", "quorvel-touch");
      assert.ok(fs.lstatSync(installed).isDirectory() && !fs.lstatSync(installed).isSymbolicLink(), app);
      assert.ok(fs.existsSync(path.join(installed, "quorvel-touch.js")), app);
    }
    assert.equal(JSON.parse(fs.readFileSync(path.join(packed, "package.json"))).dependencies["quorvel-touch"],
      "file:" + tarball, "the project names its own tarball");
    assert.deepEqual(fs.readdirSync(WEB_DIR).sort(), before, "nothing is left in the web folder");
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// The web module as a user of the npm package gets it: `npm pack` of the web
// folder, and the tarball installed into a project of its own in a scratch
// folder, with npm offline (the package has no dependencies, so nothing is
// fetched).
"use strict";
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const WEB_DIR = process.env.QUORVEL_WEB || path.join(__dirname, "..", "..", "web");

function npm(args, cwd) {
  return execFileSync("npm", [...args, "--loglevel=error", "--no-audit", "--no-fund", "--no-update-notifier"], {
    cwd,
    encoding: "utf8",
    stdio: ["ignore", "pipe", "pipe"],
  });
}

// Packs the web folder and installs the tarball into a new project whose
// package.json is projectJson. Returns the scratch folder (dir, removed by
// remove()), the tarball, what npm pack reported (name, version, files) and
// the project's folder (app) with the package in app/node_modules.
function packAndInstall(projectJson = { type: "module" }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvel-package-"));
  const [packed] = JSON.parse(npm(["pack", "--json", "--ignore-scripts", "--pack-destination", dir], WEB_DIR));
  const tarball = path.join(dir, packed.filename);
  const app = path.join(dir, "app");
  fs.mkdirSync(app);
  fs.writeFileSync(path.join(app, "package.json"),
    JSON.stringify({ name: "quorvel-package-check", private: true, ...projectJson }, null, 2));
  npm(["install", "--offline", "--ignore-scripts", tarball], app);
  return {
    dir, tarball, packed, app,
    installed: path.join(app, "node_modules", "quorvel-touch"),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

// Runs an ES module's source with node in folder, as a file there (so that
// its imports resolve from that folder's node_modules); returns its output.
function runModule(folder, source) {
  const file = path.join(folder, "check-" + process.pid + ".mjs");
  fs.writeFileSync(file, source);
  try {
    return execFileSync(process.execPath, [file], { cwd: folder, encoding: "utf8" });
  } finally {
    fs.rmSync(file, { force: true });
  }
}

module.exports = { packAndInstall, runModule, WEB_DIR };

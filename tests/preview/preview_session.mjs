// What the browser test, the preview benchmark and the screenshot script
// share: kelmora-render --serve started as a child process, and Debian's
// Chromium driven headless by playwright-core (which downloads no browser),
// each with a fresh profile.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";

export const chromiumPath = "/usr/bin/chromium";
const chromiumFlags = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

// Stops every server this process started, by its process id, however it
// exits (`timeout` passes SIGTERM on to kelmora-render).
const servers = new Set();
process.on("exit", () => {
  for (const child of servers) {
    try { process.kill(child.pid, "SIGTERM"); } catch { /* already gone */ }
  }
});
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(1));

// The value of --NAME in this process's arguments.
export function argument(name, fallback) {
  const at = process.argv.indexOf("--" + name);
  if (at < 0 && fallback === undefined) throw new Error("missing --" + name);
  return at < 0 ? fallback : process.argv[at + 1];
}

export function loadPlaywright(nodeModules) {
  return createRequire(path.join(path.resolve(nodeModules), "package.json"))("playwright-core");
}

// Starts the server on a free port of 127.0.0.1, under `timeout` so that it
// ends after `seconds` even if this process is killed; resolves once it
// prints its address.
export function startServer(exe, args, seconds = 600) {
  const child = spawn("timeout", [String(seconds), exe, "--serve", "--port", "0", ...args],
                      { stdio: ["ignore", "pipe", "pipe"] });
  servers.add(child);
  let out = "", err = "";
  child.stderr.on("data", (data) => { err += data; });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => {
    servers.delete(child);
    resolve({ code, signal, out, err });
  }));
  const started = new Promise((resolve, reject) => {
    child.stdout.on("data", (data) => {
      out += data;
      const found = out.match(/http:\/\/[^ ]+\//);
      if (found) resolve(found[0]);
    });
    exited.then((end) => reject(new Error("kelmora-render --serve ended: " + end.err.trim())));
  });
  return started.then((url) => ({
    url,
    port: Number(new URL(url).port),
    // Signals it by its process id and waits for it to end.
    async stop(signal = "SIGTERM") {
      const sent = performance.now();
      child.kill(signal);
      const end = await exited;
      return { ...end, ms: performance.now() - sent };
    },
  }));
}

// A headless Chromium with a fresh profile, removed again by close().
export async function launchBrowser(playwright, { extraFlags = [], viewport } = {}) {
  const profile = mkdtempSync(path.join(os.tmpdir(), "kelmora-chromium-"));
  const context = await playwright.chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: [...chromiumFlags, ...extraFlags],
    acceptDownloads: true,
    viewport: viewport || { width: 1100, height: 900 },
    timeout: 60000,
  });
  return {
    context,
    page: context.pages()[0] || await context.newPage(),
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Resolves once the page has sent every change of its controls and shows
// the full-quality lens frame of the settings it sent last.
export function waitForFullQuality(page, timeout = 120000) {
  return page.waitForFunction(() => {
    const record = window.kelmoraPreview;
    const last = record && !record.busy && record.changes[record.changes.length - 1];
    return last && record.frames.some((f) => f.view === "lens" && f.final && f.generation === last.generation);
  }, null, { timeout, polling: 20 });
}

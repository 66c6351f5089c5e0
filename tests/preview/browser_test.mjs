// The live preview in a real browser: Debian's Chromium, headless, driven by
// playwright-core. The page loads and shows frames; moving a slider changes
// the picture; the command line it shows renders the very image it saves;
// a reload keeps the settings; a bad value gets its 400; a foreign Host
// header and a change from another origin are refused.
// Usage: node browser_test.mjs --exe kelmora-render --node-modules DIR
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { argument, launchBrowser, loadPlaywright, startServer, waitForFullQuality } from "./preview_session.mjs";

const exe = path.resolve(argument("exe"));
const playwright = loadPlaywright(argument("node-modules"));
// The whole test, browser and server included, ends within this.
setTimeout(() => { console.error("browser test: out of time"); process.exit(1); }, 280000).unref();

// A request with a Host header of our choosing, which a browser never sends.
function getWithHost(port, host, pathname) {
  return new Promise((resolve, reject) => {
    const request = http.get({ host: "127.0.0.1", port, path: pathname, headers: { Host: host } }, (response) => {
      let body = "";
      response.on("data", (data) => { body += data; });
      response.on("end", () => resolve({ status: response.statusCode, body }));
    });
    request.on("error", reject);
  });
}

async function serverSettings(page) {
  return page.evaluate(() => fetch("/settings").then((r) => r.json()));
}

test("live preview in Chromium", async (t) => {
  const server = await startServer(exe, ["--width", "160", "--height", "90", "--spp", "4", "--threads", "2"]);
  // A name that resolves to this machine, as a DNS-rebinding site's would.
  const browser = await launchBrowser(playwright, { extraFlags: ["--host-resolver-rules=MAP rebound.example 127.0.0.1, MAP localhost 127.0.0.1"] });
  const { page } = browser;
  // What the browser reports as errors, such as a resource that failed to load.
  const consoleErrors = [];
  page.on("console", (message) => { if (message.type() === "error") consoleErrors.push(message.text()); });
  const scratch = mkdtempSync(path.join(os.tmpdir(), "kelmora-browser-test-"));
  try {
    await t.test("the page loads and shows the lens", async () => {
      const response = await page.goto(server.url);
      assert.equal(response.status(), 200);
      await waitForFullQuality(page);
      assert.match(await page.locator("#command").inputValue(), /^kelmora-render .*--amount 0\.75 /);
      assert.match(await page.locator("#figures").innerText(), /ms\/frame .* Mrays\/s .* of eye rays blacked out/);
    });

    await t.test("moving a slider changes the picture", async () => {
      const before = await page.locator("#lens").screenshot();
      consoleErrors.length = 0;
      // Moved in steps faster than frames come, so that some are replaced
      // before the page asks for them.
      for (const amount of ["0.6", "0.5", "0.45", "0.4", "0.35", "0.3"]) {
        await page.locator("#amount-range").fill(amount);
      }
      await waitForFullQuality(page);
      assert.deepEqual(consoleErrors, []);
      const after = await page.locator("#lens").screenshot();
      assert.notDeepEqual(after, before);
      assert.equal(await page.locator("#amount").inputValue(), "0.3");
      assert.match(page.url(), /[?&]amount=0\.3(&|$)/);
      assert.equal((await serverSettings(page)).amount, "0.3");
    });

    await t.test("the command line shown renders the image saved", async () => {
      await page.locator("#pinhole-toggle").check();
      await page.locator("#scale_y").fill("0.85");
      await waitForFullQuality(page);
      const command = await page.locator("#command").inputValue();
      assert.match(command, /--scale-y 0\.85 /);
      const [download] = await Promise.all([page.waitForEvent("download"), page.locator("#save-png").click()]);
      const saved = readFileSync(await download.path());
      assert.equal(download.suggestedFilename(), "fisheye.png");
      const run = spawnSync("/bin/sh", ["-c", command + " --quiet"], {
        cwd: scratch, encoding: "utf8",
        env: { ...process.env, PATH: path.dirname(exe) + ":" + process.env.PATH },
      });
      assert.equal(run.status, 0, run.stderr);
      assert.ok(readFileSync(path.join(scratch, "fisheye.png")).equals(saved), "the same PNG, byte for byte");
      const [exr] = await Promise.all([page.waitForEvent("download"), page.locator("#save-exr").click()]);
      assert.equal(exr.suggestedFilename(), "fisheye.exr");
      assert.equal(readFileSync(await exr.path()).readUInt32LE(0), 20000630, "an OpenEXR file");
      assert.equal(await page.locator("#pinhole-view").isVisible(), true);
    });

    await t.test("a reload keeps the settings", async () => {
      const url = page.url();
      await page.reload();
      await waitForFullQuality(page);
      assert.equal(page.url(), url);
      assert.equal(await page.locator("#amount").inputValue(), "0.3");
      assert.equal(await page.locator("#scale_y").inputValue(), "0.85");
      assert.equal(await page.locator("#pinhole-toggle").isChecked(), true);
      assert.equal((await serverSettings(page)).scale_y, "0.85");
    });

    await t.test("a bad value gets its 400", async () => {
      await page.locator("#clip").selectOption("value");
      await page.locator("#clip-value").fill("99999999999");
      await page.waitForFunction(() => window.kelmoraPreview.errors.length > 0);
      const error = await page.evaluate(() => window.kelmoraPreview.errors[0]);
      assert.equal(error.status, 400);
      assert.match(error.text, /^clip: '99999999999' is out of range/);
      assert.equal(await page.locator("#status").innerText(), error.text);
      await page.locator("#clip").selectOption("on");
      await page.locator("#scale_x").fill("1.2.3");
      await page.waitForFunction(() => window.kelmoraPreview.errors.length > 1);
      assert.equal(await page.locator("#status").innerText(), "scale_x: '1.2.3' is not a number");
      const direct = await page.goto(server.url + "?amount=abc");
      assert.equal(direct.status(), 400);
      assert.equal((await direct.text()).trim(), "amount: 'abc' is not a number");
    });

    await t.test("a foreign Host header is refused", async () => {
      const refused = await getWithHost(server.port, "evil.example:" + server.port, "/");
      assert.equal(refused.status, 403);
      assert.match(refused.body, /^the Host header 'evil\.example:\d+' is not this server's name/);
      const rebound = await page.goto("http://rebound.example:" + server.port + "/");
      assert.equal(rebound.status(), 403);
    });

    await t.test("a change from another origin is refused", async () => {
      // The refusal page of the rebound name carries no policy of ours: a
      // script there may send what any site's script may.
      await page.goto("http://rebound.example:" + server.port + "/");
      const target = server.url + "settings?amount=0.9";
      const sent = await page.evaluate((url) => fetch(url, { method: "POST", mode: "no-cors" })
        .then((r) => r.type), target);
      assert.equal(sent, "opaque");
      const settings = await (await fetch(server.url + "settings")).json();
      assert.equal(settings.amount, "0.3");
    });
  } finally {
    await browser.close();
    const end = await server.stop();
    rmSync(scratch, { recursive: true, force: true });
    assert.equal(end.code, 0, end.err);
  }
});

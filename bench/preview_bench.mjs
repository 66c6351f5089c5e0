// How quickly the live preview answers a slider, in Debian's Chromium
// (headless) against kelmora-render --serve, as a user sees it: from the
// slider's input event to the new picture on screen (the frame swapped in and
// painted), and from the last move of a drag to the full-resolution frame of
// the command line's samples. Times are printed, never asserted.
// Usage: node preview_bench.mjs --exe kelmora-render --node-modules DIR
//        [--width 640 --height 360 --spp 16 --changes 60 --drags 6]
import { argument, launchBrowser, loadPlaywright, startServer, waitForFullQuality } from "../tests/preview/preview_session.mjs";

const exe = argument("exe");
const playwright = loadPlaywright(argument("node-modules"));
const width = argument("width", "640"), height = argument("height", "360"), spp = argument("spp", "16");
const changes = Number(argument("changes", "60")), drags = Number(argument("drags", "6"));
setTimeout(() => { console.error("preview-bench: out of time"); process.exit(1); }, 900000).unref();

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function percentile(values, fraction) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(fraction * sorted.length) - 1)];
}

// Sets the slider as a drag does: its value, then an input event, whose
// time the page records with the settings it sends.
function moveSlider(page, value) {
  return page.evaluate((v) => {
    const slider = document.getElementById("amount-range");
    slider.value = v;
    slider.dispatchEvent(new Event("input", { bubbles: true }));
  }, String(value));
}

// The page's record: when each change was sent, and when each frame was shown.
const record = (page) => page.evaluate(() => window.kelmoraPreview);

// Milliseconds from the change to the first picture of its settings (or of
// later ones) on screen.
async function waitForPicture(page, changeCount) {
  await page.waitForFunction((n) => {
    const r = window.kelmoraPreview;
    if (r.changes.length < n) return false;
    const g = r.changes[n - 1].generation;
    return r.frames.some((f) => f.view === "lens" && f.generation >= g);
  }, changeCount, { polling: "raf", timeout: 60000 });
  const r = await record(page);
  const change = r.changes[changeCount - 1];
  const shown = r.frames.find((f) => f.view === "lens" && f.generation >= change.generation);
  return { latency: shown.time - change.time, render: shown.ms };
}

async function sliderLatencies(page) {
  const latencies = [];
  for (let i = 0; i < changes; ++i) {
    const before = (await record(page)).changes.length;
    await moveSlider(page, (0.2 + 0.8 * ((i * 37) % 100) / 100).toFixed(2));
    await page.waitForFunction((n) => window.kelmoraPreview.changes.length > n, before);
    latencies.push(await waitForPicture(page, before + 1));
    await sleep(40 + ((i * 53) % 200)); // the next move comes while this one refines
  }
  return latencies;
}

// A drag: a move per frame of a 60 Hz display for a third of a second, then
// the time from its last move to the full-quality frame on screen.
async function settleTimes(page) {
  const times = [];
  for (let d = 0; d < drags; ++d) {
    for (let step = 0; step < 20; ++step) {
      await moveSlider(page, (0.3 + 0.02 * step + 0.01 * d).toFixed(3));
      await sleep(16);
    }
    await waitForFullQuality(page);
    // The last change the page sent is the one the drag ended on.
    const r = await record(page);
    const last = r.changes[r.changes.length - 1];
    const final = r.frames.find((f) => f.view === "lens" && f.final && f.generation === last.generation);
    times.push(final.time - last.time);
  }
  return times;
}

const server = await startServer(exe, ["--width", width, "--height", height, "--spp", spp]);
const browser = await launchBrowser(playwright, { viewport: { width: 1280, height: 1000 } });
try {
  await browser.page.goto(server.url);
  await waitForFullQuality(browser.page);
  const pictures = await sliderLatencies(browser.page);
  const latencies = pictures.map((p) => p.latency);
  const settles = await settleTimes(browser.page);
  const ms = (v) => v.toFixed(1) + " ms";
  console.log(`live preview, ${width}x${height}, ${spp} spp, Chromium headless (${changes} slider changes, ${drags} drags)`);
  console.log(`slider change -> new picture on screen: median ${ms(percentile(latencies, 0.5))}, ` +
              `95th percentile ${ms(percentile(latencies, 0.95))} (targets <= 100 ms, <= 200 ms)`);
  console.log(`  of which rendering that first picture on the server: median ${ms(percentile(pictures.map((p) => p.render), 0.5))}`);
  console.log(`slider stops -> full-resolution ${spp}-spp frame on screen: median ${ms(percentile(settles, 0.5))}, ` +
              `slowest ${ms(Math.max(...settles))}`);
} finally {
  await browser.close();
  await server.stop();
}

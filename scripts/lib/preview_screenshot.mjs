// Takes the documents' picture of the live preview: kelmora-render --serve on
// the built-in scene, the page in Debian's Chromium (headless) with the
// pinhole beside the lens, once both are at full quality.
// Usage: node preview_screenshot.mjs --exe kelmora-render --node-modules DIR --out FILE.png
import { argument, launchBrowser, loadPlaywright, startServer, waitForFullQuality } from "../../tests/preview/preview_session.mjs";

const playwright = loadPlaywright(argument("node-modules"));
const out = argument("out");
setTimeout(() => { console.error("preview-screenshot: out of time"); process.exit(1); }, 300000).unref();

const server = await startServer(argument("exe"), ["--width", "480", "--height", "270", "--spp", "16"]);
const browser = await launchBrowser(playwright, { viewport: { width: 1040, height: 760 } });
try {
  const { page } = browser;
  await page.goto(server.url + "?amount=0.75&scale_x=1&scale_y=1&scale_z=1&clip=on&pinhole=on");
  await waitForFullQuality(page, 240000);
  await page.waitForFunction(() => window.kelmoraPreview.frames.some((f) => f.view === "pinhole" && f.final),
                             null, { timeout: 240000 });
  await page.screenshot({ path: out, fullPage: true });
  console.log("preview-screenshot: " + out);
} finally {
  await browser.close();
  await server.stop();
}

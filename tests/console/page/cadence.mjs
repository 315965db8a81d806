// Frame rate of the console's page in Debian's headless chromium:
//   node cadence.mjs URL SECONDS [SCREENSHOT.png]
// Counts animation frames for SECONDS once every card is there, and prints the
// frame rate, the frames later than 25 ms (dropped at 60 Hz) and the longest gap.
import { lancerChromium } from "./chromium.mjs";

const [url, secondes = "10", capture] = process.argv.slice(2);
const { navigateur, fermer } = await lancerChromium();
try {
  const page = await navigateur.newPage();
  await page.setViewport({ width: 1600, height: 1000 });
  await page.goto(url, { waitUntil: "load" });
  await page.waitForFunction(() => window.nimbra && window.nimbra.instances.size > 0, { timeout: 10000 });
  await new Promise(r => setTimeout(r, 2000));
  const r = await page.evaluate(ms => new Promise(fin => {
    const ecarts = [];
    let avant = performance.now();
    const debut = avant;
    const image = t => {
      ecarts.push(t - avant);
      avant = t;
      if (t - debut < ms) requestAnimationFrame(image);
      else fin({ images: ecarts.length, duree: t - debut, lentes: ecarts.filter(e => e > 25).length,
                 pire: Math.max(...ecarts), instances: window.nimbra.instances.size });
    };
    requestAnimationFrame(image);
  }), Number(secondes) * 1000);
  console.log(`page : ${r.instances} instances, ${(r.images / r.duree * 1000).toFixed(1)} images/s sur ${(r.duree / 1000).toFixed(1)} s, ` +
              `${r.lentes} image(s) au-delà de 25 ms, pire écart ${r.pire.toFixed(1)} ms`);
  if (capture) await page.screenshot({ path: capture, fullPage: false });
} finally {
  await fermer();
}

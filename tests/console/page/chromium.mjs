// What the page scripts share: Debian's chromium started headless (puppeteer-core) on
// a profile folder of its own, removed when it is closed; one-line checks counted in
// echecs; a wait on a condition.
import puppeteer from "puppeteer-core";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

// Gives the browser and fermer(), which closes it and removes its profile.
export async function lancerChromium() {
  const dossier = mkdtempSync(join(tmpdir(), "nimbra-chromium-"));
  const effacer = () => rmSync(dossier, { recursive: true, force: true });
  let navigateur;
  try {
    navigateur = await puppeteer.launch({
      executablePath: "/usr/bin/chromium",
      headless: true,
      // Chromium's sandbox does not start as root: turned off only then.
      args: [...(process.getuid?.() === 0 ? ["--no-sandbox"] : []), "--headless", "--disable-gpu",
             "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
             "--user-data-dir=" + dossier],
    });
  } catch (e) {
    effacer();
    throw e;
  }
  const fermer = async () => { await navigateur.close(); effacer(); };
  return { navigateur, fermer };
}

export let echecs = 0;
export const verifier = (ok, texte) => { console.log((ok ? "réussi : " : "ÉCHEC : ") + texte); if (!ok) echecs++; };

// True as soon as condition() is, false after ms milliseconds.
export const attendre = async (condition, ms) => {
  const fin = Date.now() + ms;
  while (Date.now() < fin) { if (await condition()) return true; await new Promise(r => setTimeout(r, 100)); }
  return false;
};

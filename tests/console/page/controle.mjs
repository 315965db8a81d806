// Drives Debian's chromium on the console's page (puppeteer-core) with two instances,
// one of them named with a control character:
//   node controle.mjs URL NOM_ATTENDU
// Checks that the page shows both cards, says "2 instances", names the one with the
// control character, and that the page raised no error; the API's answer is also read
// with JavaScript's strict JSON.parse. Prints one line per check.
import { attendre, echecs, lancerChromium, verifier } from "./chromium.mjs";

const [url, nom] = process.argv.slice(2);
const jeton = new URL(url).searchParams.get("jeton");
const { navigateur, fermer } = await lancerChromium();

try {
  const texte = await (await fetch(new URL("/api/instances", url), { headers: { "X-Jeton": jeton } })).text();
  let liste = [];
  try { liste = JSON.parse(texte); verifier(true, "l'API donne du JSON strict"); }
  catch (e) { verifier(false, "l'API donne du JSON strict (" + e + ")"); }
  verifier(liste.some(i => i.piste === nom), "l'API garde le nom tel quel");

  const page = await navigateur.newPage();
  const erreurs = [];
  page.on("pageerror", e => erreurs.push(String(e)));
  page.on("console", m => { if (m.type() === "error") erreurs.push(m.text()); });
  await page.goto(url, { waitUntil: "load" });
  verifier(await attendre(async () => (await page.$$(".carte")).length === 2, 10000), "deux cartes sur la page");
  verifier(await attendre(async () => (await page.content()).includes("2 instances"), 5000), "« 2 instances »");
  const noms = await page.$$eval(".carte", cartes => cartes.map(c => c.textContent));
  verifier(noms.some(t => t.includes(nom)), "la carte porte le nom avec son caractère de contrôle");
  verifier(erreurs.length === 0, "aucune erreur dans la page" + (erreurs.length ? " : " + erreurs.join(" ; ") : ""));
} catch (e) {
  verifier(false, String(e));
} finally {
  await fermer();
}
process.exit(echecs ? 1 : 0);

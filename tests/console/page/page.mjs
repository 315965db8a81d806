// Drives Debian's chromium on the console's page (puppeteer-core):
//   node page.mjs URL STANDALONE_ID RENDER_ID SCREENSHOT.png
// Checks that both instances have a card, that moving the Standalone's Mix slider
// reaches that instance (and only it) within a round trip, and that the render's
// levels move on its strip; that the cards are named by format and number, the overview
// labels number first, the values in the editor's texts; then takes a screenshot.
// Prints one line per check.
import { attendre, echecs, lancerChromium, verifier } from "./chromium.mjs";

const [url, idAutonome, idRendu, capture] = process.argv.slice(2);
const jeton = new URL(url).searchParams.get("jeton");
const { navigateur, fermer } = await lancerChromium();
const api = async () => (await fetch(new URL("/api/instances", url), { headers: { "X-Jeton": jeton } })).json();
const mixDe = (liste, id) => liste.find(i => i.id === Number(id))?.parametres.find(p => p.id === "mix");

try {
  const page = await navigateur.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  // What the overview writes on its canvas.
  await page.evaluateOnNewDocument(() => {
    window.ecrits = new Set();
    const ecrire = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (t, ...reste) {
      if (this.canvas.id === "vue") window.ecrits.add(String(t));
      return ecrire.call(this, t, ...reste);
    };
  });
  await page.goto(url, { waitUntil: "load" });
  verifier(await attendre(async () => (await page.$$(".carte")).length === 2, 10000), "deux cartes sur la page");

  // Neither instance has a track: each is named by its format and its number.
  const nom = id => page.$eval(`.carte[data-id="${id}"] .nom`, e => e.textContent);
  for (const [id, attendu] of [[idAutonome, "Standalone · " + idAutonome], [idRendu, "nimbra-render · " + idRendu]])
    verifier(await attendre(async () => (await nom(id)) === attendu, 10000), `carte ${id} : « ${await nom(id)} »`);
  const ecrits = async () => page.evaluate(() => [...window.ecrits]);
  for (const id of [idAutonome, idRendu])
    verifier(await attendre(async () => (await ecrits()).some(t => t.startsWith(id + " · ")), 10000),
             `la vue d'ensemble garde le numéro ${id} : ${(await ecrits()).filter(t => !/dB$/.test(t)).join(", ")}`);

  // The Standalone starts from the defaults: the editor's texts for them.
  const valeur = p => page.$eval(`.carte[data-id="${idAutonome}"] [data-parametre="${p}"] + output`, e => e.textContent);
  for (const [p, attendu] of [["duree", "1,8 s"], ["aigus", "9,0 kHz"], ["predelai", "20 ms"], ["toutwet", "Éteint"],
                              ["synchro", "Off (en ms)"], ["type", "Plate"]])
    verifier((await valeur(p)) === attendu, `${p} affiché « ${await valeur(p)} » (attendu « ${attendu} »)`);

  // The Standalone's Mix slider, clicked at 80 % of its travel.
  const curseur = await page.$(`.carte[data-id="${idAutonome}"] input[data-parametre="mix"]`);
  const boite = await curseur.boundingBox();
  const avantRendu = mixDe(await api(), idRendu).brut;
  const debut = Date.now();
  await page.mouse.click(boite.x + 6 + (boite.width - 12) * 0.8, boite.y + boite.height / 2);
  const vu = await attendre(async () => Math.abs(mixDe(await api(), idAutonome).valeur - 0.8) < 0.02, 10000);
  verifier(vu, `le curseur Mix règle l'instance ${idAutonome} (${Date.now() - debut} ms)`);
  verifier(mixDe(await api(), idRendu).brut === avantRendu, "l'autre instance n'a pas bougé");
  const texte = () => page.$eval(`.carte[data-id="${idAutonome}"] input[data-parametre="mix"] + output`, e => e.textContent);
  verifier(await attendre(async () => /^8\d %$/.test(await texte()), 10000), "la page affiche le nouveau Mix : " + await texte());

  // Levels of the playing render move on its strip.
  // The strip keeps the last 30 s only: once full, its length stays; the time of its
  // newest point is what must move on.
  const points = () => page.evaluate(id => {
    const c = window.nimbra.instances.get(id);
    return c ? c.points.map(p => p[2]) : [];
  }, Number(idRendu));
  const dernier = () => page.evaluate(id => {
    const c = window.nimbra.instances.get(id);
    return c && c.points.length ? c.points[c.points.length - 1][0] : 0;
  }, Number(idRendu));
  const p1 = await points();
  const t1 = await dernier();
  const arrivees = await attendre(async () => (await dernier()) - t1 >= 1000, 10000);
  const p2 = await points();
  verifier(arrivees, `des mesures arrivent pendant le rendu (${p1.length} → ${p2.length} points, dernier +${(await dernier()) - t1} ms)`);
  const bougent = async () => new Set((await points()).slice(-6).map(v => v.toFixed(2))).size > 1;
  verifier(await attendre(bougent, 10000), "les niveaux de réverbe bougent");

  await page.screenshot({ path: capture });
  console.log("capture : " + capture);
} catch (e) {
  verifier(false, String(e));
} finally {
  await fermer();
}
process.exit(echecs ? 1 : 0);

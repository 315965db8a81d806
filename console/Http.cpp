/*
 * Serves the console's page, its JSON API and its event streams. The transport receives callbacks
 * at construction: one passes each head to admettre, another passes the request to servir, which
 * picks the route by path and method. Reads and settings go through the registry, which the
 * streams also wait on for changes. The counter `flux` is shared by all streams and limits how
 * many are open at once.
 */
#include "console/Http.h"

#include "console/Json.h"
#include "console/Page.h"
#include "reseau/Canal.h"
#include "reseau/Membre.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace orvanel::console
{
namespace
{
using Horloge = std::chrono::steady_clock;

// Accepts 3 and 3.0 but refuses 3.5, booleans and text. The bound of 1e9 keeps the conversion to
// int within range; `sortie` is written only on success.
bool entier (const juce::var& v, int& sortie)
{
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        return false;
    const double x = v;
    if (! std::isfinite (x) || x != std::floor (x) || std::abs (x) > 1e9)
        return false;
    sortie = (int) x;
    return true;
}

void erreur (Reponse& res, int statut, const char* texte)
{
    res.json (statut, texteErreur (texte));
}

// POST /api/regler: {"instance": ID, "parametre": "...", "brut" or "valeur": x}, as
// strict JSON and nothing after it.
void reglerDepuisLaPage (const Registre& registre, const Requete& req, Reponse& res)
{
    // A body that is not strict JSON becomes a void var, which fails the isObject() test below and
    // gets the same 400 as a missing field.
    const auto m = jsonValide (req.corps) ? reseau::lireMessage (juce::MemoryBlock (req.corps.data(), req.corps.size()))
                                          : juce::var();
    int id = 0;
    if (! m.isObject() || ! entier (m["instance"], id) || ! m["parametre"].isString())
        return erreur (res, 400, "attendu : {\"instance\": ID, \"parametre\": \"…\", \"brut\" ou \"valeur\": nombre}");
    // When both properties are present "brut" wins and "valeur" is ignored. A missing property
    // yields a void var, refused by the number test.
    const bool brut = m.hasProperty ("brut");
    const auto x = brut ? m["brut"] : m["valeur"];
    if (! (x.isInt() || x.isInt64() || x.isDouble()) || ! std::isfinite ((double) x))
        return erreur (res, 400, "valeur manquante ou non numérique");
    // The 0 to 1 limit concerns normalised values; a raw one goes to the registry with no range
    // check here.
    if (! brut && ((double) x < 0.0 || (double) x > 1.0))
        return erreur (res, 400, "une valeur normalisée va de 0 à 1");

    switch (registre.regler (id, m["parametre"].toString(), brut, (double) x))
    {
        case Registre::Reponse::envoye: res.json (200, texteJson (reseau::objet ({ { "envoye", true } }))); return;
        case Registre::Reponse::instanceInconnue: return erreur (res, 404, "instance inconnue");
        case Registre::Reponse::parametreInconnu: return erreur (res, 404, "paramètre inconnu");
        case Registre::Reponse::echec: return erreur (res, 503, "le plug-in ne répond pas");
    }
}
} // namespace

// The callbacks ask transport.port() at each request, because the port may be chosen by the system
// once listening starts. `transport` is the last member declared: it is built after the registry
// reference, token and counter its callbacks use, and destroyed before them.
ServeurHttp::ServeurHttp (Registre& r, std::string jetonAttendu)
    : registre (r), jeton (std::move (jetonAttendu)),
      transport ({
          [this] (const Requete& req, Reponse& refus) { return admettre (req, refus, transport.port(), jeton); },
          [this] (const Requete& req, Reponse& res) { servir (req, res); },
          [] (int statut, Reponse& res) {
              erreur (res, statut,
                      statut == 404   ? "introuvable"
                      : statut == 503 ? "serveur occupé"
                                      : "requête refusée");
          },
          {
              { "Cache-Control", "no-store" },
              { "X-Content-Type-Options", "nosniff" },
              { "Referrer-Policy", "no-referrer" },
              { "X-Frame-Options", "DENY" },
              { "Content-Security-Policy",
                "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
                "img-src data:; frame-ancestors 'none'; form-action 'none'; base-uri 'none'" },
          },
          [this] { registre.reveiller(); },
      })
{
}

// Stops the transport while the members are still alive, since its callbacks use this object.
ServeurHttp::~ServeurHttp()
{
    arreter();
}

int ServeurHttp::ecouter (int port)
{
    return transport.ecouter (port);
}

void ServeurHttp::arreter()
{
    transport.arreter();
}

// Each route is matched with its method first. A known path left over was asked with the wrong
// method and gets 405; anything else gets 404. A new route therefore belongs in both the matching
// branches and the 405 list. HEAD is answered for the page and the instances, not for the stream.
void ServeurHttp::servir (const Requete& req, Reponse& res)
{
    const bool lecture = req.methode == "GET" || req.methode == "HEAD";
    if (req.chemin == "/" && lecture)
    {
        res.statut = 200;
        res.type = "text/html; charset=utf-8";
        res.corps = PAGE;
    }
    else if (req.chemin == "/api/instances" && lecture)
        res.json (200, texteJson (registre.instances (req.aParametre ("historique"))));
    else if (req.chemin == "/api/regler" && req.methode == "POST")
        reglerDepuisLaPage (registre, req, res);
    else if (req.chemin == "/api/flux" && req.methode == "GET")
        ouvrirFlux (res);
    else if (req.chemin == "/" || req.chemin == "/api/instances" || req.chemin == "/api/regler"
             || req.chemin == "/api/flux")
        erreur (res, 405, "méthode refusée");
    else
        erreur (res, 404, "introuvable");
}

void ServeurHttp::ouvrirFlux (Reponse& res)
{
    // fetch_add returns the count before the increment: with 7 open the eighth is accepted, with 8
    // the next is refused. Counting and testing in one atomic step keeps two simultaneous requests
    // from both taking the last place.
    if (flux.fetch_add (1) >= FLUX_MAX)
    {
        // No Etat exists yet to give the place back, so it is done by hand.
        --flux;
        return erreur (res, 503, "trop de flux ouverts");
    }
    // Counted open for as long as the stream's function lives.
    struct Etat
    {
        // Does not increment: it takes over the place already counted by fetch_add, and the
        // destructor releases it.
        explicit Etat (std::atomic<int>& n) : ouverts (n) {}
        ~Etat() { --ouverts; }
        std::atomic<int>& ouverts;
        // What this stream has already been told; evenements receives it on each pass, so every
        // stream follows its own progress.
        Registre::Vus vus;
        std::uint64_t generation = 0;
        Horloge::time_point dernierEnvoi = Horloge::now();
        bool premier = true;
    };
    // Shared, so that copies of the lambda use one state and the place is released once, when the
    // last copy goes.
    auto etat = std::make_shared<Etat> (flux);
    res.statut = 200;
    res.type = "text/event-stream";
    // One call is one pass of the stream: true asks for another, false ends it. The first pass
    // skips the wait, so a new page gets its events at once.
    res.flux = [this, etat] (const Ecriture& ecrire)
    {
        std::string texte;
        if (etat->premier)
        {
            etat->premier = false;
            // Tells the browser to wait 1000 ms before reconnecting after a lost stream.
            texte = "retry: 1000\n\n";
        }
        else
            etat->generation = registre.attendre (etat->generation, 1000);
        // Checked after the wait, during which a stop may have begun.
        if (transport.enArret())
            return false;
        texte += registre.evenements (etat->vus);
        const auto maintenant = Horloge::now();
        // A line starting with a colon is a comment in Server-Sent Events, which the browser
        // ignores. Writing it after 15 quiet seconds makes a closed connection show up as a failed
        // write.
        if (texte.empty() && maintenant - etat->dernierEnvoi > std::chrono::seconds (15))
            texte = ": ...\n\n"; // keeps a silent stream checked
        // Nothing to send: `dernierEnvoi` keeps its old time so that the silence goes on being
        // measured.
        if (texte.empty())
            return true;
        etat->dernierEnvoi = maintenant;
        if (! ecrire (texte))
            return false;
        // Changes are gathered for 50 ms: at most 20 passes a second.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        return ! transport.enArret();
    };
}
} // namespace orvanel::console

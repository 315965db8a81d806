/*
 * Keeps a table of connected plug-in instances and turns it into JSON and event-stream text.
 * Incoming messages are type-checked and cut to size, stored under one mutex, verrou, and stamped
 * with the current generation, which changer then raises while waking waiting readers. A stream
 * waits in attendre, then calls evenements, which compares each instance's two stamps with those
 * the stream last saw. Commands go the other way: regler checks the parameter against the stored
 * list and calls the instance's callback once the lock is released.
 */
#include "console/Registre.h"

#include "console/Json.h"

#include "reseau/Canal.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"
#include "reverbe/Parametres.h"
#include "reverbe/Textes.h"

#include <cmath>

namespace orvanel::console
{
using reseau::objet;
namespace champ = reseau::lien::champ;

namespace
{
bool estNombre (const juce::var& v)
{
    return (v.isInt() || v.isInt64() || v.isDouble()) && std::isfinite ((double) v);
}

double nombreDe (const juce::var& v, double defaut = 0.0)
{
    return estNombre (v) ? (double) v : defaut;
}

juce::String texte (const juce::var& v, int max)
{
    return v.isString() ? v.toString().substring (0, max) : juce::String();
}

// How the page edits a parameter, told from its number of steps.
const char* genre (int pas)
{
    if (pas == 2)
        return "interrupteur";
    if (pas > 2 && pas <= 16)
        return "choix";
    return "continu";
}

juce::var entree (const juce::var& p, const juce::String& plugin)
{
    const auto id = texte (p[champ::ID], Registre::TEXTE_MAX);
    if (id.isEmpty())
        return {};
    // Limited while still a double, because converting an out-of-range double to int is undefined.
    // A count of 1e12 becomes 2147483647 and -3 becomes 0, both "continu" for genre; 5 gives
    // "choix".
    const int pas = (int) juce::jlimit (0.0, 2147483647.0, nombreDe (p[champ::PAS]));
    auto resultat = objet ({ { "id", id },
                             { "nom", texte (p[champ::NOM], Registre::TEXTE_MAX) },
                             { "valeur", juce::jlimit (0.0, 1.0, nombreDe (p[champ::VALEUR])) },
                             { "brut", nombreDe (p[champ::BRUT]) },
                             { "texte", texte (p[champ::TEXTE], Registre::TEXTE_MAX) },
                             { "pas", pas },
                             { "genre", genre (pas) } });

    // This product's own parameters: range, unit and choice names from its table, and
    // the value written as the editor writes it, whatever text the plug-in sent.
    const int i = plugin == "Nimbra" ? reverbe::indiceDe (id.toStdString()) : -1;
    if (i >= 0)
    {
        const auto& d = reverbe::PARAMETRES[i];
        auto* o = resultat.getDynamicObject();
        o->setProperty ("texte",
                        juce::String::fromUTF8 (reverbe::texteParametreFr (d, nombreDe (p[champ::BRUT])).c_str()));
        o->setProperty ("min", d.min);
        o->setProperty ("max", d.max);
        o->setProperty ("unite", juce::String::fromUTF8 (d.unite));
        // Names go by position, so they are sent when the table and the plug-in agree on the
        // count. With 4 choices in the table and 5 steps received, the page gets no "choix".
        if (d.nbChoix > 0 && d.nbChoix == pas)
        {
            juce::Array<juce::var> noms;
            for (int k = 0; k < d.nbChoix; ++k)
                noms.add (juce::String::fromUTF8 (reverbe::choixFr (d, k).c_str()));
            o->setProperty ("choix", noms);
        }
    }
    return resultat;
}
} // namespace

juce::var nettoyerParametres (const juce::var& liste, const juce::String& plugin)
{
    juce::Array<juce::var> propre;
    if (const auto* a = liste.getArray())
    {
        for (const auto& p : *a)
        {
            // Counts the entries kept, not those read: of 70 entries whose first 10 have no id,
            // the other 60 all stay, while 80 good ones stop at 64.
            if (propre.size() >= Registre::PARAMETRES_MAX)
                break;
            if (! p.isObject())
                continue;
            auto e = entree (p, plugin);
            if (e.isObject())
                propre.add (e);
        }
    }
    return propre;
}

//==============================================================================
Registre::Registre() : debut (juce::Time::getMillisecondCounterHiRes()) {}

double Registre::maintenantMs() const
{
    return juce::Time::getMillisecondCounterHiRes() - debut;
}

void Registre::changer()
{
    // Methods that stamp an instance do so before this raise, under the same lock, so no two
    // changes share a stamp. At generation 7 a change is stamped 7, then a reader waiting on 7
    // sees 8 and wakes.
    ++generation;
    changement.notify_all();
}

juce::String hoteDe (const juce::String& logiciel, const juce::String& format)
{
    if (logiciel.isNotEmpty() && logiciel != "Unknown")
        return logiciel;
    return format;
}

int Registre::numero (const juce::String& uuid)
{
    if (uuid.isEmpty())
        return prochainId++;
    if (auto n = numeros.find (uuid); n != numeros.end())
        return n->second;

    // The oldest number of an instance gone makes room; connected ones stay.
    if (numeros.size() >= NUMEROS_MAX)
        for (auto vieux = ordreNumeros.begin(); vieux != ordreNumeros.end(); ++vieux)
            if (liste.count (numeros[*vieux]) == 0)
            {
                // The map entry goes first, while vieux still points to its text. Erasing from the
                // deque invalidates vieux, hence the break. When all the numbers belong to
                // connected instances, none is removed and the map grows past NUMEROS_MAX.
                numeros.erase (*vieux);
                ordreNumeros.erase (vieux);
                break;
            }
    const int n = prochainId++;
    numeros.emplace (uuid, n);
    ordreNumeros.push_back (uuid);
    return n;
}

int Registre::arriver (const juce::var& bonjour, Envoi envoi, std::uint64_t* connexion)
{
    Instance i;
    i.uuid = texte (bonjour[champ::ID], TEXTE_MAX);
    i.plugin = texte (bonjour[champ::PLUGIN], TEXTE_MAX);
    i.version = texte (bonjour[champ::VERSION], TEXTE_MAX);
    i.logiciel = texte (bonjour[champ::LOGICIEL], PISTE_MAX);
    i.format = texte (bonjour[champ::FORMAT], TEXTE_MAX);
    i.piste = texte (bonjour[champ::PISTE], PISTE_MAX);
    // Plug-ins that do not say follow: the link's changes always reached their host.
    i.suivi = ! bonjour.hasProperty (champ::SUIVI) || (bool) bonjour[champ::SUIVI];
    i.raisonSuivi = i.suivi ? juce::String() : texte (bonjour[champ::RAISON_SUIVI], PISTE_MAX);
    i.parametres = nettoyerParametres (bonjour[champ::PARAMETRES], i.plugin);
    i.envoi = std::move (envoi);

    // Declared outside the locked block so that a replaced callback, with whatever it captured, is
    // destroyed after verrou is released.
    Envoi ancien;
    {
        const std::lock_guard<std::mutex> l (verrou);
        i.id = numero (i.uuid);
        i.connexion = prochaineConnexion++;
        i.versionInfos = generation;
        if (connexion != nullptr)
            *connexion = i.connexion;
        const int id = i.id;
        // Finds the entry of an earlier connection or creates an empty one. The assignment below
        // replaces it whole, so history and versionMesures start again from nothing, and the new
        // versionInfos makes streams that knew the number send an "instance" event.
        auto& place = liste[id];
        ancien = std::move (place.envoi);
        place = std::move (i);
        changer();
        return id;
    }
}

// modifier runs with verrou held, so it must not call a method that locks: std::mutex is not
// recursive. An unknown id is ignored, which covers a message handled just after its instance
// went.
void Registre::modifierInfos (int id, const std::function<void (Instance&)>& modifier)
{
    const std::lock_guard<std::mutex> l (verrou);
    auto it = liste.find (id);
    if (it == liste.end())
        return;
    modifier (it->second);
    it->second.versionInfos = generation;
    changer();
}

void Registre::parametres (int id, const juce::var& nouvelle)
{
    modifierInfos (id, [&] (Instance& i) { i.parametres = nettoyerParametres (nouvelle, i.plugin); });
}

void Registre::piste (int id, const juce::var& nom)
{
    modifierInfos (id, [&] (Instance& i) { i.piste = texte (nom, PISTE_MAX); });
}

void Registre::suivi (int id, const juce::var& message)
{
    modifierInfos (id,
                   [&] (Instance& i)
                   {
                       i.suivi = (bool) message[champ::SUIVI];
                       i.raisonSuivi = i.suivi ? juce::String() : texte (message[champ::RAISON_SUIVI], PISTE_MAX);
                       if (i.suivi)
                           i.refus = {};
                   });
}

void Registre::refus (int id, const juce::var& message)
{
    modifierInfos (id, [&] (Instance& i) { i.refus = texte (message[champ::RAISON], PISTE_MAX); });
}

void Registre::mesures (int id, const juce::var& m)
{
    // Missing or non-finite levels fall to -100, ducking and tempo to 0, so a partial message
    // still makes a full point. The time is the console's own, taken on arrival.
    const Point p { maintenantMs(),
                    nombreDe (m[champ::ENTREE], -100.0),
                    nombreDe (m[champ::SEC], -100.0),
                    nombreDe (m[champ::REVERBE], -100.0),
                    nombreDe (m[champ::DUCKING]),
                    nombreDe (m[champ::TEMPO]) };
    const std::lock_guard<std::mutex> l (verrou);
    auto it = liste.find (id);
    if (it == liste.end())
        return;
    auto& i = it->second;
    i.aMesures = true;
    i.derniere = p;
    if (i.historique.size() >= HISTORIQUE_MAX)
        i.historique.pop_front();
    i.historique.push_back (p);
    i.versionMesures = generation;
    changer();
}

void Registre::partir (int id, std::uint64_t connexion)
{
    Envoi ancien;
    {
        const std::lock_guard<std::mutex> l (verrou);
        auto it = liste.find (id);
        // A connection already replaced must not remove its successor: if connection 5 of instance
        // 2 was taken over by 6, partir (2, 5) changes nothing, while partir (2, 6) or partir (2,
        // 0) removes it.
        if (it == liste.end() || (connexion != 0 && it->second.connexion != connexion))
            return;
        ancien = std::move (it->second.envoi);
        liste.erase (it);
        changer();
    }
}

namespace
{
juce::var point (const Registre::Point& p)
{
    return objet ({ { "t", std::round (p.t) },
                    { "entree", p.entree },
                    { "sec", p.sec },
                    { "reverbe", p.reverbe },
                    { "ducking", p.ducking },
                    { "tempo", p.tempo } });
}
} // namespace

// Called with verrou held; maintenantMs can be used here because it takes no lock. "mesures" stays
// null until a first point has come. "horloge" is on the same clock as each point's "t", so their
// difference is the point's age.
juce::var Registre::decrire (const Instance& i, bool avecHistorique) const
{
    auto o = objet ({ { "id", i.id },
                      { "piste", i.piste },
                      { "plugin", i.plugin },
                      { "version", i.version },
                      { "logiciel", i.logiciel },
                      { "format", i.format },
                      { "hote", hoteDe (i.logiciel, i.format) },
                      { "suivi", i.suivi },
                      { "raisonSuivi", i.raisonSuivi },
                      { "refus", i.refus },
                      { "uuid", i.uuid },
                      { "horloge", std::round (maintenantMs()) },
                      { "parametres", i.parametres },
                      { "mesures", i.aMesures ? point (i.derniere) : juce::var() } });
    if (avecHistorique)
    {
        juce::Array<juce::var> h;
        for (const auto& p : i.historique)
            h.add (juce::Array<juce::var> { std::round (p.t), p.sec, p.reverbe, p.ducking });
        o.getDynamicObject()->setProperty ("historique", h);
    }
    return o;
}

juce::var Registre::instances (bool avecHistorique) const
{
    juce::Array<juce::var> a;
    const std::lock_guard<std::mutex> l (verrou);
    for (const auto& [id, i] : liste)
        a.add (decrire (i, avecHistorique));
    return a;
}

juce::var Registre::instance (int id, bool avecHistorique) const
{
    const std::lock_guard<std::mutex> l (verrou);
    auto it = liste.find (id);
    return it == liste.end() ? juce::var() : decrire (it->second, avecHistorique);
}

Registre::Reponse Registre::regler (int id, const juce::String& parametre, bool brut, double x) const
{
    Envoi envoi;
    {
        const std::lock_guard<std::mutex> l (verrou);
        auto it = liste.find (id);
        if (it == liste.end())
            return Reponse::instanceInconnue;
        bool connu = false;
        if (const auto* a = it->second.parametres.getArray())
            for (const auto& p : *a)
                connu = connu || p["id"].toString() == parametre;
        if (! connu)
            return Reponse::parametreInconnu;
        // Copied, not referenced: once the lock is released, the instance may be removed or its
        // callback replaced during the send.
        envoi = it->second.envoi;
    }
    // Sent outside the lock: a send may wait for a slow peer.
    const auto m = reseau::lien::regler (parametre, x, brut);
    // envoye says that the callback took the message, not that the plug-in applied it; a refusal
    // comes back later through refus. An empty callback gives echec.
    return envoi && envoi (m) ? Reponse::envoye : Reponse::echec;
}

std::string Registre::evenements (Vus& vus) const
{
    juce::String sortie;
    const auto ajouter = [&sortie] (const char* nom, const juce::var& donnees)
    { sortie << "event: " << nom << "\ndata: " << texteJson (donnees) << "\n\n"; };

    const std::lock_guard<std::mutex> l (verrou);
    // An instance that left and came back under the same number between two calls gives no
    // "depart": its new stamp makes an "instance" event below.
    for (auto v = vus.begin(); v != vus.end();)
    {
        if (liste.count (v->first) == 0)
        {
            ajouter ("depart", objet ({ { "id", v->first } }));
            v = vus.erase (v);
        }
        else
            ++v;
    }
    for (const auto& [id, i] : liste)
    {
        auto v = vus.find (id);
        if (v == vus.end())
        {
            ajouter ("instance", decrire (i, true));
            vus[id] = { i.versionInfos, i.versionMesures };
            continue;
        }
        // infos is tested first because a description already carries the latest point. With { 7,
        // 9 } seen, stamps { 7, 12 } give "mesures" and { 13, 12 } give "instance" alone. Several
        // points received between two calls give one event, holding the last.
        if (v->second.infos != i.versionInfos)
            ajouter ("instance", decrire (i, false));
        else if (v->second.mesures != i.versionMesures && i.aMesures)
        {
            auto m = point (i.derniere);
            m.getDynamicObject()->setProperty ("id", id);
            ajouter ("mesures", m);
        }
        v->second = { i.versionInfos, i.versionMesures };
    }
    return sortie.toStdString();
}

std::uint64_t Registre::attendre (std::uint64_t depuis, int delaiMs) const
{
    std::unique_lock<std::mutex> l (verrou);
    // The condition is tested before sleeping, so a change made between the caller's last look and
    // this call is not missed: with depuis 8 and generation 9 it returns 9 at once. A result equal
    // to depuis means the time ran out.
    changement.wait_for (l, std::chrono::milliseconds (delaiMs), [&] { return generation != depuis; });
    return generation;
}

std::uint64_t Registre::generationActuelle() const
{
    const std::lock_guard<std::mutex> l (verrou);
    return generation;
}

void Registre::reveiller() const
{
    const std::lock_guard<std::mutex> l (verrou);
    changement.notify_all();
}

int Registre::nombre() const
{
    const std::lock_guard<std::mutex> l (verrou);
    return (int) liste.size();
}
} // namespace orvanel::console

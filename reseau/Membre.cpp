#include "reseau/Membre.h"

#include <cmath>
#include <cstdlib>

namespace orvanel::reseau
{
int premierPortDepuis (const char* texte)
{
    // Leading digits as atoi reads them, without atoi's undefined overflow.
    const long valeur = texte != nullptr ? std::strtol (texte, nullptr, 10) : 0;
    // The scan covers six ports, all of which must be valid.
    return valeur >= 1025 && valeur <= 65535 - (Membre::NB_PORTS - 1) ? (int) valeur : 47860;
}

int premierPort()
{
    static const int port = premierPortDepuis (std::getenv ("ORVANEL_PORT_ESSAI"));
    return port;
}

namespace
{
// Time of the last refusal of each scanned port (ms, getMillisecondCounterHiRes),
// shared by the instances of the process, and how long it stands.
std::atomic<double> refus[Membre::NB_PORTS] {};
constexpr double VALIDITE_REFUS_MS = 100.0;
} // namespace

juce::var objet (std::initializer_list<std::pair<const char*, juce::var>> membres)
{
    auto* o = new juce::DynamicObject();
    juce::var valeur (o);
    for (const auto& m : membres)
        o->setProperty (m.first, m.second);
    return valeur;
}

//==============================================================================
Membre::Connexion::Connexion (Membre& m) : Canal (m.surFilMessages, MAGIE), membre (&m) {}

Membre::Connexion::~Connexion()
{
    disconnect();
}

void Membre::Connexion::connectionLost()
{
    membre->connecte = false;
}

void Membre::Connexion::messageReceived (const juce::MemoryBlock& donnees)
{
    membre->recevoir (donnees);
}

//==============================================================================
Membre::Membre (juce::String n, juce::String r, juce::String v)
    : nom (std::move (n)), role (std::move (r)), version (std::move (v)), id (juce::Uuid().toString())
{
}

Membre::~Membre()
{
    // A scan in progress stops at the next port; then the task is gone for good.
    arret = true;
    if (ronde != nullptr)
        ronde->retirer (cleRonde);

    const std::lock_guard<std::mutex> l (verrou);
    connexion.reset();
}

void Membre::demarrer()
{
    if (ronde != nullptr)
        return;
    ronde = Ronde::partagee();
    cleRonde = ronde->ajouter ([this] { return tour(); });
}

void Membre::envoyer (const juce::var& message)
{
    if (! connecte)
        return;
    const auto texte = texteJson (message);
    const juce::MemoryBlock bloc (texte.toRawUTF8(), texte.getNumBytesAsUTF8());

    const std::lock_guard<std::mutex> l (verrou);
    if (connexion != nullptr && connecte)
        connexion->sendMessage (bloc);
}

void Membre::recevoir (const juce::MemoryBlock& donnees)
{
    const auto message = lireMessage (donnees);
    if (! message.isObject())
        return;

    const auto type = message["type"].toString();
    if (type == "regler")
    {
        const auto parametre = message["parametre"].toString();
        if (message.hasProperty ("brut"))
        {
            if (surBrut)
                surBrut (parametre, (float) message["brut"]);
        }
        else if (surValeur)
        {
            surValeur (parametre, (float) message["valeur"]);
        }
    }
    else if (type == "bienvenue")
    {
    }
    else if (surAutre)
    {
        surAutre (message);
    }
}

// One step of the link's work on the shared Ronde; returns the delay to the next.
int Membre::tour()
{
    if (arret)
        return -1;
    if (! connecte)
    {
        scruter();
        return connecte ? PERIODE_PARAMETRES : PERIODE_SCRUTATION;
    }
    if (fournisseur)
    {
        const auto liste = fournisseur();
        const auto texte = texteJson (liste);
        if (texte != dernierEnvoi)
        {
            dernierEnvoi = texte;
            envoyer (objet ({ { "type", "parametres" }, { "parametres", liste } }));
        }
    }
    return PERIODE_PARAMETRES;
}

void Membre::scruter()
{
    const int premier = premierPort();
    bool trouve = false;
    for (int i = 0; i < NB_PORTS && ! arret; ++i)
    {
        // A port refused a moment ago, to this or another instance of the
        // process, is refused still: the instances scanning in the same round of
        // the Ronde try each port once between them.
        const double avant = juce::Time::getMillisecondCounterHiRes();
        if (avant - refus[i].load() < VALIDITE_REFUS_MS)
            continue;

        auto essai = std::make_unique<Connexion> (*this);
        // Loopback only: the analyser runs on this computer and nothing else may
        // reach the parameters through this link.
        if (! essai->connectToSocket ("127.0.0.1", premier + i, 250))
        {
            refus[i] = juce::Time::getMillisecondCounterHiRes();
        }
        else
        {
            const std::lock_guard<std::mutex> l (verrou);
            connexion = std::move (essai);
            connecte = true;
            dernierEnvoi = {};
            trouve = true;
            break;
        }
    }

    if (trouve)
    {
        juce::String nomPiste;
        {
            const std::lock_guard<std::mutex> l (verrou);
            nomPiste = piste;
        }
        const auto liste = fournisseur ? fournisseur() : juce::var (juce::Array<juce::var>());
        const auto bonjour = objet ({ { "type", "bonjour" },
                                      { "id", id },
                                      { "plugin", nom },
                                      { "role", role },
                                      { "version", version },
                                      { "piste", nomPiste },
                                      { "logiciel", logiciel },
                                      { "parametres", liste } });
        dernierEnvoi = texteJson (liste);

        const auto texte = texteJson (bonjour);
        const juce::MemoryBlock bloc (texte.toRawUTF8(), texte.getNumBytesAsUTF8());
        const std::lock_guard<std::mutex> l (verrou);
        if (connexion != nullptr)
            connexion->sendMessage (bloc);
    }
    else
    {
        const std::lock_guard<std::mutex> l (verrou);
        connexion.reset();
    }
}
} // namespace orvanel::reseau

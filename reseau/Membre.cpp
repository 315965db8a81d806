#include "reseau/Membre.h"

#include <algorithm>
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

std::unique_ptr<juce::StreamingSocket> ecouterAnalyseur (int port, int& choisi)
{
    choisi = 0;
    const int premier = port > 0 ? port : premierPort();
    const int dernier = port > 0 ? port : premier + Membre::NB_PORTS - 1;
    for (int p = premier; p <= dernier; ++p)
    {
        auto s = std::make_unique<juce::StreamingSocket>();
        if (s->createListener (p, "127.0.0.1"))
        {
            choisi = p;
            return s;
        }
    }
    return nullptr;
}

namespace
{
// Time of the last refusal of each scanned port (ms, getMillisecondCounterHiRes),
// shared by the instances of the process, and how long it stands.
std::atomic<double> refus[Membre::NB_PORTS] {};
constexpr double VALIDITE_REFUS_MS = 100.0;
} // namespace

//==============================================================================
// What waits for the message thread. Shared with the queued hand-over, which may
// run after the member is gone: `membre` is cleared then, under `vie`.
struct Membre::Boite
{
    struct Reglage
    {
        juce::String parametre;
        bool brut;
        float valeur;
    };

    std::mutex verrou; // reglages, autres, octetsAutres, remisePrevue
    std::vector<Reglage> reglages;
    std::vector<juce::var> autres;
    size_t octetsAutres = 0;
    bool remisePrevue = false;

    std::recursive_mutex vie;
    Membre* membre = nullptr;
};

// The connection delivers on its reading thread; the member hands the messages over
// to the message thread itself (surFilMessages), a bounded amount at a time.
Membre::Connexion::Connexion (Membre& m) : Canal (false, MAGIE), membre (&m) {}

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
    membre->deposer (donnees);
}

//==============================================================================
Membre::Membre (juce::String n, juce::String r, juce::String v)
    : nom (std::move (n)), role (std::move (r)), version (std::move (v)), id (juce::Uuid().toString()),
      boite (std::make_shared<Boite>())
{
    boite->membre = this;
}

Membre::~Membre()
{
    // A scan in progress stops at the next port; then the task is gone for good.
    arret = true;
    if (ronde != nullptr)
        ronde->retirer (cleRonde);

    {
        const std::lock_guard<std::mutex> l (verrou);
        connexion.reset();
    }
    const std::lock_guard<std::recursive_mutex> l (boite->vie);
    boite->membre = nullptr;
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

void Membre::direSuivi (const juce::String& raison)
{
    {
        const std::lock_guard<std::mutex> l (verrou);
        if (raison == nonSuivi)
            return;
        nonSuivi = raison;
    }
    envoyer (lien::suivi (raison));
}

void Membre::deposer (const juce::MemoryBlock& donnees)
{
    const auto message = lireMessage (donnees);
    if (! message.isObject())
        return;

    const auto type = message[lien::champ::TYPE].toString();
    const bool reglage = type == lien::REGLER;
    if (type == lien::BIENVENUE)
        accueilli = true;
    if (type == lien::BIENVENUE || (! reglage && ! surAutre))
        return;

    bool poster = false;
    {
        auto& b = *boite;
        const std::lock_guard<std::mutex> l (b.verrou);
        if (reglage)
        {
            Boite::Reglage r { message[lien::champ::PARAMETRE].toString(), message.hasProperty (lien::champ::BRUT),
                               0.0f };
            r.valeur = (float) (r.brut ? message[lien::champ::BRUT] : message[lien::champ::VALEUR]);
            auto meme = std::find_if (b.reglages.begin(), b.reglages.end(),
                                      [&] (const Boite::Reglage& x) { return x.parametre == r.parametre; });
            if (meme != b.reglages.end())
                *meme = std::move (r);
            else if (b.reglages.size() < ATTENTE_MAX)
                b.reglages.push_back (std::move (r));
            else
                ++perdus;
        }
        else if (b.autres.size() < ATTENTE_MAX && b.octetsAutres + donnees.getSize() <= OCTETS_MAX)
        {
            b.autres.push_back (message);
            b.octetsAutres += donnees.getSize();
        }
        else
        {
            ++perdus;
        }
        poster = ! b.remisePrevue;
        b.remisePrevue = true;
    }

    if (poster)
    {
        auto b = boite;
        juce::MessageManager::callAsync (
            [b]
            {
                const std::lock_guard<std::recursive_mutex> l (b->vie);
                {
                    // From here on, a new message queues a new hand-over.
                    const std::lock_guard<std::mutex> attente (b->verrou);
                    b->remisePrevue = false;
                }
                if (b->membre != nullptr)
                    b->membre->remettre();
            });
    }
}

void Membre::remettre()
{
    std::vector<Boite::Reglage> reglages;
    std::vector<juce::var> autres;
    {
        const std::lock_guard<std::mutex> l (boite->verrou);
        std::swap (reglages, boite->reglages);
        std::swap (autres, boite->autres);
        boite->octetsAutres = 0;
    }
    juce::String raison;
    {
        const std::lock_guard<std::mutex> l (verrou);
        raison = nonSuivi;
    }

    // Each request stays one gesture of its own.
    for (const auto& r : reglages)
    {
        if (raison.isNotEmpty())
            envoyer (lien::refus (r.parametre, raison));
        else if (r.brut)
        {
            if (surBrut)
                surBrut (r.parametre, r.valeur);
        }
        else if (surValeur)
        {
            surValeur (r.parametre, r.valeur);
        }
    }
    for (const auto& m : autres)
        if (surAutre)
            surAutre (m);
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
            envoyer (lien::parametres (liste));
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
            accueilli = false;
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
        dernierEnvoi = texteJson (liste);

        // Whether the host follows is read under the lock the greeting goes out under:
        // a "suivi" sent before it is not read by the analyser, one sent after it comes
        // after the value it carries.
        const std::lock_guard<std::mutex> l (verrou);
        const auto bonjour =
            lien::bonjour (id, nom, role, version, nomPiste, logiciel, format, liste, nonSuivi.isEmpty(), nonSuivi);
        const auto texte = texteJson (bonjour);
        const juce::MemoryBlock bloc (texte.toRawUTF8(), texte.getNumBytesAsUTF8());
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

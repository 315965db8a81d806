#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace orvanel::console
{
// Every instance connected to the console, with its latest parameters, track name
// and levels. Written by the link's reading threads, read by the HTTP threads; each
// change raises a version number and wakes the event streams, which send what
// changed since they last looked. Every stored text and list is cut to a fixed size,
// so a connection costs bounded memory whatever its peer sends.
class Registre
{
public:
    // Sends one message to an instance's plug-in; false when it could not be sent.
    using Envoi = std::function<bool (const juce::var&)>;

    // One "mesures", with the console's time in ms since its start.
    struct Point
    {
        double t, entree, sec, reverbe, ducking, tempo;
    };

    // Kept per instance: the last 30 s at one "mesures" every 0.3 s, and some slack.
    static constexpr size_t HISTORIQUE_MAX = 128;
    static constexpr int PARAMETRES_MAX = 64;
    static constexpr int TEXTE_MAX = 64;
    static constexpr int PISTE_MAX = 200;

    Registre();

    // Numbers kept for instances gone, so that one coming back gets its own again.
    static constexpr size_t NUMEROS_MAX = 1024;

    // Link side. arriver: a plug-in said "bonjour"; returns the number it is known by,
    // the same for every connection of the same link identifier ("id" of "bonjour"),
    // and sets `connexion` to what tells this connection from a later one of the same
    // instance. A connection that comes back while its last is not yet seen gone takes
    // the instance over; partir then only removes the instance for the connection that
    // holds it (0: whichever).
    int arriver (const juce::var& bonjour, Envoi envoi, std::uint64_t* connexion = nullptr);
    void parametres (int id, const juce::var& liste);
    void piste (int id, const juce::var& nom);
    // "suivi": whether the plug-in's host can show the changes "regler" makes, and why
    // not; "refus": a "regler" the plug-in did not apply, and why.
    void suivi (int id, const juce::var& message);
    void refus (int id, const juce::var& message);
    void mesures (int id, const juce::var& message);
    void partir (int id, std::uint64_t connexion = 0);

    // HTTP side. The instances as the API gives them (with their history when asked).
    juce::var instances (bool avecHistorique) const;
    juce::var instance (int id, bool avecHistorique) const;

    enum class Reponse
    {
        envoye,
        instanceInconnue,
        parametreInconnu,
        echec
    };
    // Sends "regler" to instance id if it has parameter `parametre`; `brut` tells
    // whether x is a plain value or a normalised one.
    Reponse regler (int id, const juce::String& parametre, bool brut, double x) const;

    // What an event stream has already sent: versions per instance id.
    struct Vu
    {
        std::uint64_t infos = 0, mesures = 0;
    };
    using Vus = std::map<int, Vu>;

    // Events that bring a stream from `vus` to now, as SSE text (empty when nothing
    // changed); updates `vus`.
    std::string evenements (Vus& vus) const;

    // Waits until something changes after `generation`, or the time runs out.
    std::uint64_t attendre (std::uint64_t generation, int delaiMs) const;
    std::uint64_t generationActuelle() const;

    // Wakes every waiting stream (shutdown).
    void reveiller() const;

    int nombre() const;
    double maintenantMs() const;

private:
    struct Instance
    {
        int id = 0;
        juce::String uuid, plugin, version, logiciel, format, piste;
        std::uint64_t connexion = 0;
        bool suivi = true;
        juce::String raisonSuivi, refus;
        juce::var parametres; // cleaned list
        bool aMesures = false;
        Point derniere {};
        std::deque<Point> historique;
        std::uint64_t versionInfos = 0, versionMesures = 0;
        Envoi envoi;
    };

    juce::var decrire (const Instance& i, bool avecHistorique) const;
    void changer(); // under verrou
    // Changes what instance id says of itself (under verrou), if it is still there,
    // and wakes the streams.
    void modifierInfos (int id, const std::function<void (Instance&)>& modifier);

    const double debut;
    mutable std::mutex verrou;
    mutable std::condition_variable changement;
    int numero (const juce::String& uuid); // under verrou

    std::map<int, Instance> liste;
    std::map<juce::String, int> numeros;   // link identifier -> number
    std::deque<juce::String> ordreNumeros; // the identifiers, oldest first
    int prochainId = 1;
    std::uint64_t prochaineConnexion = 1;
    std::uint64_t generation = 1;
};

// Who the instance runs in, for people: the host's name when the plug-in knows it,
// else its format ("LV2", "Standalone", "nimbra-render"), else empty (plug-ins that
// say neither, or JUCE's "Unknown").
juce::String hoteDe (const juce::String& logiciel, const juce::String& format);

// A parameter list as received, reduced to the known members with cut texts, and
// completed, for the parameters of this product, with their range, unit and choice
// names. Anything that is not a list of objects gives an empty list.
juce::var nettoyerParametres (const juce::var& liste, const juce::String& plugin);
} // namespace orvanel::console

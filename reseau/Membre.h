#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "reseau/Canal.h"
#include "reseau/Messages.h"
#include "reseau/Ronde.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>

namespace orvanel::reseau
{
// First TCP port of the analyser scan: "ORVANEL_PORT_ESSAI" when it holds a
// number of 1025 or more, else 47860. Read once per process.
int premierPort();

// The rule premierPort() applies to the variable's text (null when unset).
int premierPortDepuis (const char* texte);

// The analyser's side of the link: a socket listening on 127.0.0.1, on `port` when it
// is above 0, else on the first free port of the scan range. Null when none could be
// opened; `choisi` then stays 0.
std::unique_ptr<juce::StreamingSocket> ecouterAnalyseur (int port, int& choisi);

// One instance's membership of the local analyser link. The process's shared
// Ronde looks for the analyser on ports premierPort() .. +5 of 127.0.0.1 every
// 2 s, greets it with "bonjour", then checks every 250 ms whether the parameter
// list changed and sends it when it did; other threads send through envoyer().
// Incoming "regler" messages are applied on the message thread through
// surValeur / surBrut.
class Membre
{
public:
    class Connexion;

    Membre (juce::String nom, juce::String role, juce::String version);
    ~Membre();

    // Joins the shared Ronde (once, after the handlers are set): the first scan
    // happens at once.
    void demarrer();

    // Sends a message as one frame if the link is up; otherwise drops it.
    void envoyer (const juce::var& message);

    // Why the host cannot show the changes a "regler" would make, when it cannot (said
    // by the plug-in format's wrapper: an LV2 host with the plug-in's window closed and
    // no way to be told); empty while it can, the default. While a reason is set,
    // "regler" requests are not applied but answered with "refus"; the reason goes to
    // the analyser in "bonjour" and, when it changes, in a "suivi" message. Any thread.
    void direSuivi (const juce::String& raison);

    std::function<juce::var()> fournisseur;
    std::function<void (const juce::String&, float)> surValeur;
    std::function<void (const juce::String&, float)> surBrut;
    std::function<void (const juce::var&)> surAutre;

    juce::String logiciel; // the host's name, as JUCE tells it
    juce::String format;   // how the plug-in runs: "LV2", "VST3", "Standalone", "nimbra-render"
    const juce::String nom;
    const juce::String role;
    const juce::String version;
    const bool surFilMessages = true;
    const juce::String id;

    std::unique_ptr<Connexion> connexion;
    std::mutex verrou; // connexion, every send, piste, nonSuivi
    juce::String piste;
    juce::String nonSuivi;
    juce::String dernierEnvoi;
    std::atomic<bool> connecte { false };
    // The analyser answered this connection's "bonjour" with "bienvenue".
    std::atomic<bool> accueilli { false };

    // Number of ports scanned from premierPort().
    static constexpr int NB_PORTS = 6;

    // Periods of the link's work, in ms.
    static constexpr int PERIODE_SCRUTATION = 2000;
    static constexpr int PERIODE_PARAMETRES = 250;

    // Received messages are read on the connection's own thread and wait there for
    // the message thread, which is handed them in one go: at most one hand-over is
    // queued on it at any time, whatever the analyser sends. Waiting "regler"
    // requests keep only the last value per parameter; at most ATTENTE_MAX
    // parameters and ATTENTE_MAX other messages (OCTETS_MAX bytes) wait, the excess
    // is dropped and counted in perdus.
    static constexpr size_t ATTENTE_MAX = 64;
    static constexpr size_t OCTETS_MAX = 4u << 20;
    std::atomic<juce::uint64> perdus { 0 };

    // Files one received payload (connection thread, or any thread in tests).
    void deposer (const juce::MemoryBlock& donnees);

    // Applies what waits now (message thread): each "regler" through surBrut or
    // surValeur (or answered with "refus" while the host cannot follow), the other
    // messages through surAutre.
    void remettre();

private:
    struct Boite;

    int tour();
    void scruter();

    std::shared_ptr<Boite> boite;
    std::shared_ptr<Ronde> ronde;
    int cleRonde = 0;
    std::atomic<bool> arret { false };

    JUCE_DECLARE_NON_COPYABLE (Membre)
};

class Membre::Connexion : public Canal
{
public:
    explicit Connexion (Membre& m);
    ~Connexion() override;

    void connectionMade() override {}
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& donnees) override;

private:
    Membre* membre;
};

// Binds a member to a parameter tree: the parameter list for the analyser, and
// "regler" requests applied as single host gestures.
void brancher (Membre& membre, juce::AudioProcessorValueTreeState& arbre);
} // namespace orvanel::reseau

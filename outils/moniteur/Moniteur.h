#pragma once

#include "reseau/Canal.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvanel::moniteur
{
// The analyser's side of the link, for debugging: listens on 127.0.0.1, answers
// each plug-in's "bonjour" with "bienvenue", describes every message in one line
// and sends "regler" on request. Callbacks and output happen on the connections'
// own threads; every public function may be called from any thread.
class Moniteur
{
public:
    using Sortie = std::function<void (const juce::String&)>;

    struct Recu
    {
        int client;         // 1, 2, ... in order of connection
        juce::var message;  // void when the payload was not a JSON object
        juce::String texte; // the payload as received
        double instantMs;   // juce::Time::getMillisecondCounterHiRes()
    };

    // sortie receives each output line (without newline); json: print payloads raw.
    explicit Moniteur (Sortie sortie, bool json = false);
    ~Moniteur();

    // Listens on port, or on the first free port of the plug-ins' scan range when
    // port is 0. Returns the port, or 0 when none could be opened.
    int ecouter (int port = 0);

    // Closes the listening socket and every connection.
    void arreter();

    int port() const;

    // Requests sent to every plug-in connected now and, when persistant, to each
    // plug-in that greets later. Return the number of plug-ins reached now.
    int regler (const juce::String& id, double brut, bool persistant = false);
    int reglerNormalise (const juce::String& id, double valeur, bool persistant = false);
    int envoyer (const juce::var& message);

    // Everything received so far, in order.
    std::vector<Recu> recus() const;
    int nbConnectes() const;

    // Latest "mesures" of each plug-in, one line each.
    juce::String niveaux() const;

    // Runs one typed command ("regler ID VALEUR", "valeur ID X", "niveaux",
    // "aide", "quitter"). Returns false for "quitter".
    bool commande (const juce::String& ligne);

    // One readable line for a message; precedente is the plug-in's previous
    // parameter list (void if none), used to show only what changed.
    static juce::String decrire (const juce::var& message, const juce::var& precedente);

private:
    class Client;
    class Ecoute;

    void ecrire (const juce::String& ligne) const;
    void accepter (std::unique_ptr<juce::StreamingSocket> socket);
    void recevoir (Client& client, const juce::MemoryBlock& donnees);
    void perdu (Client& client);
    void nettoyer();

    const Sortie sortie;
    const bool json;
    mutable std::mutex verrouSortie;

    mutable std::mutex verrou;
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<juce::var> demandes; // "regler" sent to each plug-in after its hello
    std::vector<Recu> journal;
    int prochainNumero = 1;

    std::unique_ptr<Ecoute> ecoute;
};
} // namespace orvanel::moniteur

#pragma once

#include "console/Registre.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace orvanel::console
{
// The analyser's side of the link: listens on 127.0.0.1 for plug-ins, answers each
// "bonjour" with "bienvenue" and keeps the registry up to date from what each
// instance says. Connections are the link's own framed channel (reseau::Canal),
// read on their own threads.
//
// Bounds: at most CONNEXIONS_MAX connections at once (the next ones are closed as
// soon as they are accepted), a connection that has not said "bonjour" within
// DELAI_BONJOUR_MS is closed, frames that are not JSON objects are ignored, and
// the registry keeps only cut texts and fixed-size histories.
class Lien
{
public:
    explicit Lien (Registre& registre);
    ~Lien();

    // Listens on port, or on the first free port of the plug-ins' scan range when
    // port is 0. Returns the port, or 0 when none could be opened.
    int ecouter (int port);
    void arreter();
    int port() const;

    int nbConnexions() const;

    static constexpr int CONNEXIONS_MAX = 128;
    static constexpr double DELAI_BONJOUR_MS = 5000.0;

private:
    class Client;
    class Ecoute;

    void accepter (std::unique_ptr<juce::StreamingSocket> socket);
    void nettoyer();

    Registre& registre;
    mutable std::mutex verrou;
    std::vector<std::shared_ptr<Client>> clients;
    std::unique_ptr<Ecoute> ecoute;
};
} // namespace orvanel::console

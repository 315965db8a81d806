#pragma once

#include "console/Acces.h"
#include "console/Registre.h"
#include "console/Transport.h"

#include <atomic>
#include <string>

namespace orvanel::console
{
// The page and its JSON API on 127.0.0.1: the routes, over the console's own bounded
// transport (Transport.h) with the access rules checked on every head (Acces.h).
//
//   GET  /                 the page
//   GET  /api/instances    every instance ("?historique" adds the levels' history)
//   POST /api/regler       {"instance": ID, "parametre": "...", "brut" or "valeur": x}
//   GET  /api/flux         the changes as Server-Sent Events, at most FLUX_MAX at once
class ServeurHttp
{
public:
    ServeurHttp (Registre& registre, std::string jeton);
    ~ServeurHttp();

    // Listens on 127.0.0.1:port (0: any free port). Returns the port, or 0.
    int ecouter (int port);
    void arreter();
    int port() const { return transport.port(); }

    static constexpr size_t TETE_MAX = Transport::TETE_MAX;
    static constexpr size_t CORPS_MAX = Transport::CORPS_MAX;
    static constexpr int DELAI_TETE_MS = Transport::DELAI_TETE_MS;
    static constexpr int TRAVAUX_MAX = Transport::TRAVAUX_MAX;
    static constexpr int FLUX_MAX = 8;

private:
    void servir (const Requete& req, Reponse& res);
    void ouvrirFlux (Reponse& res);

    Registre& registre;
    const std::string jeton;
    std::atomic<int> flux { 0 }; // open event streams
    Transport transport;
};
} // namespace orvanel::console

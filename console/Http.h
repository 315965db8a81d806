#pragma once

#include "console/Registre.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib
{
struct Response;
}

namespace orvanel::console
{
// The page and its JSON API on 127.0.0.1, over cpp-httplib's request parsing and
// routing, with the connections handled here so that every one of them is bounded:
//
//   - only the loopback address is listened on;
//   - a request is handed to a worker only once its whole head has arrived, within
//     DELAI_TETE_MS and TETE_MAX bytes; connections still sending their head wait in
//     one poll() loop, at most ATTENTE_MAX of them (the oldest is dropped to make room);
//   - TRAVAUX_MAX workers serve one request per connection; FILE_MAX complete
//     requests may wait for them, the next ones are answered 503 at once;
//   - a body is at most CORPS_MAX bytes, read within DELAI_TETE_MS;
//   - at most FLUX_MAX event streams are open at once (each holds a worker);
//   - the Host must be 127.0.0.1:PORT or localhost:PORT (DNS rebinding), the page and
//     the API need the token (query "jeton" or header "X-Jeton"), and a write must
//     come from the page's own origin, as JSON.
class ServeurHttp
{
public:
    ServeurHttp (Registre& registre, std::string jeton);
    ~ServeurHttp();

    // Listens on 127.0.0.1:port (0: any free port). Returns the port, or 0.
    int ecouter (int port);
    void arreter();
    int port() const { return portEcoute; }

    static constexpr size_t TETE_MAX = 16 * 1024;
    static constexpr size_t CORPS_MAX = 4 * 1024;
    static constexpr int DELAI_TETE_MS = 5000;
    static constexpr size_t ATTENTE_MAX = 256;
    static constexpr size_t FILE_MAX = 64;
    static constexpr int TRAVAUX_MAX = 16;
    static constexpr int FLUX_MAX = 8;

    class Serveur;

private:
    struct EnAttente
    {
        int socket;
        double arrivee;
        size_t dejaVu;
    };

    void ouvrirFlux (httplib::Response& res);
    void boucleAccueil();
    void travailler();
    void servir (int socket);
    bool lireTete (EnAttente& e);

    Registre& registre;
    std::unique_ptr<Serveur> serveur;
    int ecoute = -1;
    int portEcoute = 0;
    int reveil[2] { -1, -1 };
    std::atomic<bool> arret { false };
    std::atomic<int> flux { 0 }; // open event streams
    std::thread accueil;
    std::vector<std::thread> travaux;

    std::mutex verrouFile;
    std::condition_variable fileNonVide;
    std::deque<int> file;
};

// Compares two texts in a time that depends on their lengths only.
bool egauxEnTempsConstant (const std::string& a, const std::string& b);

// A fresh random token of 32 bytes from the system's random source, as 64
// hexadecimal digits; empty if the source failed.
std::string nouveauJeton();

// The page, embedded in the program.
extern const char* const PAGE;
} // namespace orvanel::console

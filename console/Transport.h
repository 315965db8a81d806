#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct pollfd;

namespace orvanel::console
{
// Named values in the order they came (query parameters, header fields).
using Champs = std::vector<std::pair<std::string, std::string>>;

// One HTTP/1.1 request as the transport read it.
struct Requete
{
    std::string methode;
    std::string chemin; // decoded, without the query
    Champs parametres;  // the query, decoded ('+' is a space)
    Champs entetes;     // names in lower case, values without surrounding blanks
    std::string corps;

    // The first value of a header field (name in any case), or empty.
    std::string entete (std::string_view nom) const;
    size_t nbEntetes (std::string_view nom) const;
    bool aEntete (std::string_view nom) const { return nbEntetes (nom) > 0; }
    // The first value of a query parameter, or empty.
    std::string parametre (std::string_view nom) const;
    bool aParametre (std::string_view nom) const;
};

// Writes the next part of an event stream; false once the peer is gone or does not
// take the bytes in time.
using Ecriture = std::function<bool (std::string_view)>;

struct Reponse
{
    int statut = 200;
    std::string type; // Content-Type
    std::string corps;
    // An event stream instead of a body: called on the worker again and again, each
    // time with a way to write, until it returns false, the peer goes or the server
    // stops. Whatever the function holds is released when the stream ends.
    std::function<bool (const Ecriture&)> flux;

    void json (int s, std::string texte)
    {
        statut = s;
        type = "application/json";
        corps = std::move (texte);
    }
};

// Where the head of a request ends in the bytes received so far. One rule: the head
// ends at the first CRLF CRLF, and every line ends in CRLF; a LF without its CR or a
// CR without its LF makes the head invalid at once, whatever follows.
enum class FinDeTete
{
    incomplete,
    complete,
    invalide
};
FinDeTete chercherFinDeTete (std::string_view recu, size_t& longueur);

// Parses a complete head (request line, header fields and the blank line). Returns 0,
// or the status that refuses it: 400 (malformed), 431 (too many fields), 505.
int analyserTete (std::string_view tete, Requete& r);

// HTTP/1.1 over TCP on 127.0.0.1, every resource of it bounded:
//
//   - heads are read in one poll() loop, at most ATTENTE_MAX connections at once (the
//     oldest is dropped to make room), each within DELAI_TETE_MS and TETE_MAX bytes;
//   - the loop parses each complete head and asks `admettre`: what it refuses (and any
//     malformed head, a bare LF included) is answered from the loop itself without
//     waiting, so that no refused request ever holds a worker;
//   - TRAVAUX_MAX workers serve one admitted request per connection (the connection
//     closes after); FILE_MAX admitted requests may wait for them, the next ones are
//     answered 503 at once;
//   - a body is at most CORPS_MAX bytes (Content-Length only), read within the head's
//     time; writes give up on a peer that takes nothing for DELAI_ECRITURE_MS.
class Transport
{
public:
    // True to serve the request; false refuses it with `reponse` as the answer. Runs
    // on the loop that reads heads: it must not wait for anything.
    using Admission = std::function<bool (const Requete&, Reponse& reponse)>;
    using Service = std::function<void (const Requete&, Reponse&)>;
    // The body of an error answered by the transport itself (malformed head, 413...).
    using Erreur = std::function<void (int statut, Reponse&)>;

    struct Reglages
    {
        Admission admettre;
        Service servir;
        Erreur erreur;
        Champs entetesCommuns;        // added to every answer
        std::function<void()> reveil; // wakes services waiting for something, at stop
    };

    explicit Transport (Reglages reglages);
    ~Transport();

    // Listens on 127.0.0.1:port (0: any free port). Returns the port, or 0.
    int ecouter (int port);
    void arreter();
    int port() const { return portEcoute; }
    bool enArret() const { return arret; }

    static constexpr size_t TETE_MAX = 16 * 1024;
    static constexpr size_t CORPS_MAX = 4 * 1024;
    static constexpr int DELAI_TETE_MS = 5000;
    static constexpr int DELAI_ECRITURE_MS = 5000;
    static constexpr size_t ATTENTE_MAX = 256;
    static constexpr size_t FILE_MAX = 64;
    static constexpr int TRAVAUX_MAX = 16;

private:
    struct EnAttente
    {
        int socket;
        double arrivee;
        size_t dejaVu;
    };
    struct Travail
    {
        int socket;
        double arrivee;
        Requete requete;
        size_t longueurCorps;
    };
    // A refused connection: its answer is out, what the peer still sends is read and
    // dropped for a moment so that the answer is not lost to a reset.
    struct AFermer
    {
        int socket;
        double limite;
    };

    enum class Etat
    {
        attendre,
        pret,
        refuse, // answered, waiting in aFermer
        fini
    };

    Etat lireTete (EnAttente& e, Travail& t);
    void refuser (int socket, const Reponse& r);
    void refuserStatut (int socket, int statut);
    void fermerPlusTard (int socket);
    void confier (Travail&& t);
    void viderAFermer (const pollfd* p, double maintenant);
    bool suivreTetes (std::vector<EnAttente>& attente, const pollfd* p, double maintenant);
    bool accepter (std::vector<EnAttente>& attente, double maintenant);
    void boucleAccueil();
    void travailler();
    void servir (Travail& t);
    std::string enTete (const Reponse& r, bool avecLongueur) const;

    const Reglages reglages;
    int ecoute = -1;
    int portEcoute = 0;
    int reveil[2] { -1, -1 };
    std::atomic<bool> arret { false };
    std::thread accueil;
    std::vector<std::thread> travaux;
    std::vector<AFermer> aFermer; // the loop's own

    std::mutex verrouFile;
    std::condition_variable fileNonVide;
    std::deque<Travail> file;
};
} // namespace orvanel::console

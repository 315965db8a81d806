/*
 * Serves the console page, a small JSON API and an event stream on the loopback interface, using
 * cpp-httplib for parsing and routing while sockets and threads are managed here. The accept loop
 * peeks at each connection until its request head is complete, then queues the socket; a worker
 * takes it, runs one request through a Connexion and closes it. Requests pass the Host, token and
 * origin rules before any route. The queue is guarded by verrouFile, and arret tells every loop to
 * end. ecouter starts the threads, and arreter wakes and joins them before closing the shared
 * descriptors.
 */
#include "console/Http.h"

#include "reseau/Canal.h"
#include "reseau/Membre.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanel::console
{
namespace
{
using Horloge = std::chrono::steady_clock;

// The socket of the request the current worker serves (the event stream watches it
// to end as soon as the page goes).
thread_local int socketCourant = -1;

// A best-effort reply sent from the accept loop: MSG_DONTWAIT keeps a slow peer from stalling the
// other connections, and MSG_NOSIGNAL keeps a closed one from raising SIGPIPE. The result is
// ignored because the connection is closed right after.
void envoyerBrut (int s, const char* texte)
{
    (void) ::send (s, texte, std::strlen (texte), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The descriptor number may be reused by the next accept, so a caller must forget it after this
// call.
void fermer (int s)
{
    ::shutdown (s, SHUT_RDWR);
    ::close (s);
}

// True when the peer has closed its side (or the socket failed).
bool fermeParLePair (int s)
{
    // A zero timeout makes this a snapshot, not a wait. No pending event means the peer is still
    // there.
    pollfd p { s, POLLIN | POLLRDHUP, 0 };
    if (::poll (&p, 1, 0) <= 0)
        return false;
    if ((p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0)
        return true;
    // Readable can mean data or end of stream. Peeking tells them apart without consuming
    // anything: only end of stream returns 0.
    char c;
    return ::recv (s, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// One connection as cpp-httplib's request reader sees it: reads are buffered, end at
// a deadline and after a fixed number of bytes; writes wait a bounded time.
class Connexion : public httplib::Stream
{
public:
    // limite is a point in time, not a duration per read, so a peer sending one byte at a time
    // still runs out of time.
    Connexion (int s, size_t max, Horloge::time_point limite) : s (s), reste (max), limite (limite) {}

    // Bytes already in the buffer count as readable without asking the socket, which may have
    // nothing more to give.
    bool is_readable() const override { return debut < fin || attendre (POLLIN, restantMs()); }
    bool is_writable() const override { return attendre (POLLOUT, 5000); }

    ssize_t read (char* p, size_t n) override
    {
        // The socket is touched only when the buffer is empty, so a call may return fewer than n
        // bytes: with 30 left in the buffer and n at 100, it returns 30.
        if (debut == fin)
        {
            if (reste == 0 || ! attendre (POLLIN, restantMs()))
                return -1;
            // Capping the request at reste keeps the total taken from the socket within the
            // maximum given at construction. A peer that closes is reported as -1, like an error.
            const auto r = ::recv (s, tampon, std::min (sizeof (tampon), reste), 0);
            if (r <= 0)
                return -1;
            reste -= (size_t) r;
            debut = 0;
            fin = (size_t) r;
        }
        const size_t k = std::min (n, fin - debut);
        std::memcpy (p, tampon + debut, k);
        debut += k;
        return (ssize_t) k;
    }

    ssize_t write (const char* p, size_t n) override
    {
        // Each write has its own 5 second wait and ignores limite, so an event stream can outlive
        // the read deadline. The count returned may be less than n.
        if (! attendre (POLLOUT, 5000))
            return -1;
        return ::send (s, p, n, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port (std::string& ip, int& port) const override { adresse (true, ip, port); }
    void get_local_ip_and_port (std::string& ip, int& port) const override { adresse (false, ip, port); }
    socket_t socket() const override { return s; }

private:
    int restantMs() const
    {
        // Clamped at zero because poll takes a negative timeout as an endless wait.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (limite - Horloge::now()).count();
        return (int) std::max<long long> (0, ms);
    }

    bool attendre (short quoi, int ms) const
    {
        pollfd p { s, quoi, 0 };
        int r;
        // A signal interrupts poll with EINTR, which must not be taken for a timeout or a failure,
        // so the wait starts again.
        while ((r = ::poll (&p, 1, ms)) < 0 && errno == EINTR)
        {
        }
        // Only the requested event counts: a hang-up or error without it is reported as not ready.
        return r > 0 && (p.revents & quoi) != 0;
    }

    void adresse (bool distante, std::string& ip, int& port) const
    {
        // ip and port are left untouched when the call fails or the address is not IPv4.
        sockaddr_in a {};
        socklen_t n = sizeof (a);
        const int r = distante ? ::getpeername (s, (sockaddr*) &a, &n) : ::getsockname (s, (sockaddr*) &a, &n);
        char texte[INET_ADDRSTRLEN] = {};
        if (r == 0 && a.sin_family == AF_INET && ::inet_ntop (AF_INET, &a.sin_addr, texte, sizeof (texte)) != nullptr)
        {
            ip = texte;
            port = ntohs (a.sin_port);
        }
    }

    const int s;
    // Bytes that may still be taken from the socket; those waiting in tampon have already been
    // deducted. The unread part of tampon runs from debut to fin, and equal values mean it is
    // empty.
    size_t reste;
    const Horloge::time_point limite;
    char tampon[4096];
    size_t debut = 0, fin = 0;
};

std::string json (const juce::var& v)
{
    return reseau::texteJson (v).toStdString();
}

void erreur (httplib::Response& res, int statut, const char* texte)
{
    res.status = statut;
    res.set_content (json (reseau::objet ({ { "erreur", juce::String::fromUTF8 (texte) } })), "application/json");
}

bool entier (const juce::var& v, int& sortie)
{
    // Accepts 3 and 3.0 but not 3.5, "3" or true. The bound of 1e9 keeps the cast within a 32-bit
    // int.
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        return false;
    const double x = v;
    if (! std::isfinite (x) || x != std::floor (x) || std::abs (x) > 1e9)
        return false;
    sortie = (int) x;
    return true;
}
// The rules every request meets before any route: the Host, the token, and for a
// write its origin and type. True when the request was refused (res is the answer).
bool refuser (const httplib::Request& req, httplib::Response& res, int port, const std::string& jeton)
{
    const auto p = std::to_string (port);
    const auto hote = req.get_header_value ("Host");
    // Exactly one Host header is required and it must carry the listening port. A request that
    // reached this socket under another host name is refused even with the right token.
    const bool hoteConnu =
        req.get_header_value_count ("Host") == 1
        && (hote == "127.0.0.1:" + p || juce::String (hote).equalsIgnoreCase (juce::String ("localhost:" + p)));
    if (! hoteConnu)
    {
        erreur (res, 403, "hôte refusé");
        return true;
    }

    // The header wins when present, even if empty. The query form serves page navigation and
    // EventSource, neither of which can set custom headers.
    const auto donne = req.has_header ("X-Jeton") ? req.get_header_value ("X-Jeton") : req.get_param_value ("jeton");
    if (donne.empty() || ! egauxEnTempsConstant (donne, jeton))
    {
        // A missing token gives 401 and a wrong one 403. The root path answers in HTML because a
        // person reads it there; other paths answer in JSON.
        const int statut = donne.empty() ? 401 : 403;
        if (req.path == "/")
        {
            res.status = statut;
            res.set_content ("<!doctype html><meta charset=utf-8><title>Nimbra Console</title>"
                             "<p>Ouvrez l'adresse que <code>nimbra-console</code> affiche au "
                             "d&eacute;marrage : elle porte le jeton d'acc&egrave;s.</p>",
                             "text/html; charset=utf-8");
        }
        else
            erreur (res, statut, donne.empty() ? "jeton manquant" : "jeton refusé");
        return true;
    }

    // Only requests that may change something go through these checks. A client that sends no
    // Origin and no Sec-Fetch-Site, such as a command-line tool, passes them with its token alone.
    if (req.method != "GET" && req.method != "HEAD")
    {
        const auto origine = req.get_header_value ("Origin");
        const auto site = req.get_header_value ("Sec-Fetch-Site");
        const bool origineConnue =
            origine.empty() || origine == "http://127.0.0.1:" + p || origine == "http://localhost:" + p;
        if (! origineConnue || req.get_header_value_count ("Origin") > 1
            || (! site.empty() && site != "same-origin" && site != "none"))
        {
            erreur (res, 403, "origine refusée");
            return true;
        }
        // A prefix test, so "application/json; charset=utf-8" passes. A plain HTML form cannot
        // send this type.
        if (req.get_header_value ("Content-Type").rfind ("application/json", 0) != 0)
        {
            erreur (res, 415, "corps JSON attendu");
            return true;
        }
    }
    return false;
}

// POST /api/regler: {"instance": ID, "parametre": "...", "brut" or "valeur": x}.
void reglerDepuisLaPage (const Registre& registre, const httplib::Request& req, httplib::Response& res)
{
    const auto m = reseau::lireMessage (juce::MemoryBlock (req.body.data(), req.body.size()));
    int id = 0;
    if (! m.isObject() || ! entier (m["instance"], id) || ! m["parametre"].isString())
        return erreur (res, 400, "attendu : {\"instance\": ID, \"parametre\": \"…\", \"brut\" ou \"valeur\": nombre}");
    // "brut" takes precedence when both keys are present. With neither, x is void and the numeric
    // test below answers 400.
    const bool brut = m.hasProperty ("brut");
    const auto x = brut ? m["brut"] : m["valeur"];
    if (! (x.isInt() || x.isInt64() || x.isDouble()) || ! std::isfinite ((double) x))
        return erreur (res, 400, "valeur manquante ou non numérique");
    // Only normalised values are bounded here; a raw one is passed to the registry as it is, once
    // known to be finite.
    if (! brut && ((double) x < 0.0 || (double) x > 1.0))
        return erreur (res, 400, "une valeur normalisée va de 0 à 1");

    // The registry's answer sets the status: 404 for an unknown instance or parameter, 503 when
    // the plug-in could not be reached.
    switch (registre.regler (id, m["parametre"].toString(), brut, (double) x))
    {
        case Registre::Reponse::envoye:
            res.set_content (json (reseau::objet ({ { "envoye", true } })), "application/json");
            return;
        case Registre::Reponse::instanceInconnue: return erreur (res, 404, "instance inconnue");
        case Registre::Reponse::parametreInconnu: return erreur (res, 404, "paramètre inconnu");
        case Registre::Reponse::echec: return erreur (res, 503, "le plug-in ne répond pas");
    }
}

} // namespace

bool egauxEnTempsConstant (const std::string& a, const std::string& b)
{
    // Different lengths return at once, so only the length can show in the timing. For equal
    // lengths the loop visits every byte and gathers the differences, and volatile keeps the
    // compiler from cutting it short.
    if (a.size() != b.size())
        return false;
    volatile unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference = difference | (unsigned char) (a[i] ^ b[i]);
    return difference == 0;
}

std::string nouveauJeton()
{
    // getrandom may be interrupted or return fewer bytes than asked, so the loop continues from
    // lus until all 32 are filled. Any other failure returns an empty string, which the caller has
    // to check; as an expected token it would match no request.
    unsigned char octets[32];
    size_t lus = 0;
    while (lus < sizeof (octets))
    {
        const auto r = ::getrandom (octets + lus, sizeof (octets) - lus, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return {};
        lus += (size_t) r;
    }
    static const char* const hex = "0123456789abcdef";
    std::string t;
    for (auto o : octets)
    {
        // High half first: the byte 0xa7 adds "a7", so 32 bytes give 64 characters.
        t += hex[o >> 4];
        t += hex[o & 15];
    }
    return t;
}

//==============================================================================
class ServeurHttp::Serveur : public httplib::Server
{
public:
    // One request on a connection whose head has arrived; the connection closes after.
    void traiter (httplib::Stream& flux)
    {
        // The true argument tells the library that the connection closes after this response,
        // which matches servir closing the socket every time.
        bool ferme = false;
        process_request (flux, true, ferme, nullptr);
    }

    // cpp-httplib ends its streamed responses when it believes its own listening
    // socket closed: the socket is ours, and so is that signal.
    void ouvrir (int s) { svr_sock_ = s; }
    // Only resets the library's marker; the descriptor itself is closed later by arreter.
    void clore() { svr_sock_ = INVALID_SOCKET; }
    bool ouvert() const { return svr_sock_ != INVALID_SOCKET; }
};

// All handlers are registered here, before ecouter can start a thread, so workers find a complete
// routing table.
ServeurHttp::ServeurHttp (Registre& r, std::string jetonAttendu) : registre (r), serveur (std::make_unique<Serveur>())
{
    auto& s = *serveur;
    s.set_payload_max_length (CORPS_MAX);
    s.set_default_headers ({
        { "Cache-Control", "no-store" },
        { "X-Content-Type-Options", "nosniff" },
        { "Referrer-Policy", "no-referrer" },
        { "X-Frame-Options", "DENY" },
        { "Content-Security-Policy",
          "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
          "img-src data:; frame-ancestors 'none'; form-action 'none'; base-uri 'none'" },
    });

    // portEcoute is read through this at each request rather than captured by value, because the
    // port is not known until ecouter has bound the socket.
    s.set_pre_routing_handler (
        [this, jeton = std::move (jetonAttendu)] (const httplib::Request& req, httplib::Response& res)
        {
            return refuser (req, res, portEcoute, jeton) ? httplib::Server::HandlerResponse::Handled
                                                         : httplib::Server::HandlerResponse::Unhandled;
        });

    s.Get ("/", [] (const httplib::Request&, httplib::Response& res)
           { res.set_content (PAGE, "text/html; charset=utf-8"); });

    s.Get ("/api/instances", [this] (const httplib::Request& req, httplib::Response& res)
           { res.set_content (json (registre.instances (req.has_param ("historique"))), "application/json"); });

    s.Post ("/api/regler",
            [this] (const httplib::Request& req, httplib::Response& res) { reglerDepuisLaPage (registre, req, res); });
    s.Get ("/api/flux", [this] (const httplib::Request&, httplib::Response& res) { ouvrirFlux (res); });

    // Fills in only empty bodies, so the messages written by refuser and by the routes reach the
    // page unchanged.
    s.set_error_handler (
        [] (const httplib::Request&, httplib::Response& res)
        {
            if (res.body.empty())
                erreur (res, res.status, res.status == 404 ? "introuvable" : "requête refusée");
        });
}

void ServeurHttp::ouvrirFlux (httplib::Response& res)
{
    // The slot is taken before the limit is tested, so two simultaneous requests cannot both get
    // the last one; a refused request gives it back, and an accepted one does so in the releaser
    // passed last. An open stream holds its worker until it ends, so FLUX_MAX has to stay below
    // TRAVAUX_MAX for other requests to be served.
    if (flux.fetch_add (1) >= FLUX_MAX)
    {
        --flux;
        return erreur (res, 503, "trop de flux ouverts");
    }
    struct Etat
    {
        Registre::Vus vus;
        std::uint64_t generation = 0;
        Horloge::time_point dernierEnvoi = Horloge::now();
        bool premier = true;
    };
    // The provider runs after this function has returned, so its state lives in a shared pointer.
    // The socket is copied now from the worker's thread-local variable.
    auto etat = std::make_shared<Etat>();
    const int socket = socketCourant;
    res.set_chunked_content_provider (
        "text/event-stream",
        [this, etat, socket] (size_t, httplib::DataSink& sink)
        {
            std::string texte;
            // The first pass does not wait: the page gets the reconnect delay and the current
            // state at once. Later passes sleep in the registry until its generation changes or a
            // second has gone by.
            if (etat->premier)
            {
                etat->premier = false;
                texte = "retry: 1000\n\n";
            }
            else
                etat->generation = registre.attendre (etat->generation, 1000);
            // Tested after the wait, since the server may have stopped or the page may have gone
            // meanwhile. Returning false ends the stream.
            if (arret || fermeParLePair (socket))
                return false;
            texte += registre.evenements (etat->vus);
            const auto maintenant = Horloge::now();
            if (texte.empty() && maintenant - etat->dernierEnvoi > std::chrono::seconds (15))
                texte = ": ...\n\n"; // keeps a silent stream checked
            if (texte.empty())
                return true;
            etat->dernierEnvoi = maintenant;
            if (! sink.write (texte.data(), texte.size()))
                return false;
            // Changes are gathered for 50 ms: at most 20 passes a second.
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            return ! arret;
        },
        [this] (bool) { --flux; });
}


ServeurHttp::~ServeurHttp()
{
    arreter();
}

int ServeurHttp::ecouter (int port)
{
    // Stopping first makes a second call a restart, possibly on another port.
    arreter();
    ecoute = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ecoute < 0)
        return 0;
    const int un = 1;
    ::setsockopt (ecoute, SOL_SOCKET, SO_REUSEADDR, &un, sizeof (un));
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t) port);
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK); // never any other interface
    socklen_t n = sizeof (a);
    // getsockname reads the address back because port 0 lets the system choose one; the value
    // returned is the real port. Any failure closes the socket and returns 0 before a thread has
    // started.
    if (::bind (ecoute, (sockaddr*) &a, sizeof (a)) != 0 || ::listen (ecoute, 64) != 0
        || ::getsockname (ecoute, (sockaddr*) &a, &n) != 0 || ::pipe2 (reveil, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        ::close (ecoute);
        ecoute = -1;
        return 0;
    }
    portEcoute = ntohs (a.sin_port);
    // arret, portEcoute and the library's marker must be set before the threads start, or a loop
    // could see the previous stop and exit at once.
    arret = false;
    serveur->ouvrir (ecoute);
    accueil = std::thread ([this] { boucleAccueil(); });
    for (int i = 0; i < TRAVAUX_MAX; ++i)
        travaux.emplace_back ([this] { travailler(); });
    return portEcoute;
}

void ServeurHttp::arreter()
{
    // A negative ecoute means nothing is running, so repeated calls and the destructor are
    // harmless.
    if (ecoute < 0)
        return;
    // The flag is raised before any wake-up, so whoever wakes finds it set. The pipe wakes the
    // accept loop, reveiller the streams waiting in the registry, and the condition variable the
    // idle workers.
    arret = true;
    serveur->clore();
    (void) ::write (reveil[1], "x", 1);
    registre.reveiller();
    {
        // Notifying under the lock closes the gap between a worker testing its condition and going
        // to sleep; otherwise the notification could be lost and the join below would never
        // return.
        const std::lock_guard<std::mutex> l (verrouFile);
        fileNonVide.notify_all();
    }
    // The accept loop is joined first because it is the one that fills the queue. Once the workers
    // have ended too, the sockets left in file have no other owner and can be closed without the
    // lock.
    if (accueil.joinable())
        accueil.join();
    for (auto& t : travaux)
        t.join();
    travaux.clear();
    for (int s : file)
        fermer (s);
    file.clear();
    ::close (ecoute);
    ::close (reveil[0]);
    ::close (reveil[1]);
    ecoute = -1;
    reveil[0] = reveil[1] = -1;
}

bool ServeurHttp::lireTete (EnAttente& e)
{
    // Looks at what has arrived without taking it: the worker's reader starts from
    // the first byte. True once the head is complete.
    static thread_local std::vector<char> vu (TETE_MAX);
    const auto r = ::recv (e.socket, vu.data(), vu.size(), MSG_PEEK | MSG_DONTWAIT);
    if (r <= 0)
    {
        // SIZE_MAX marks a connection to be closed by boucleAccueil: the peer has ended it or the
        // read failed. When nothing has arrived yet, the previous count is kept.
        e.dejaVu = r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ? SIZE_MAX : e.dejaVu;
        return false;
    }
    const std::string_view t (vu.data(), (size_t) r);
    if (t.find ("\r\n\r\n") != std::string_view::npos || t.find ("\n\n") != std::string_view::npos)
        return true;
    // The peek buffer holds TETE_MAX bytes, so filling it without finding a blank line means the
    // head is too long.
    if ((size_t) r >= TETE_MAX)
    {
        envoyerBrut (e.socket,
                     "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        e.dejaVu = SIZE_MAX;
        return false;
    }
    // The count lets boucleAccueil tell a head that is still growing from one that has stalled.
    e.dejaVu = (size_t) r;
    return false;
}

void ServeurHttp::boucleAccueil()
{
    std::vector<EnAttente> attente;
    std::vector<pollfd> p;
    while (! arret)
    {
        // The layout is fixed: wake-up pipe at 0, listening socket at 1, and attente[i] at i + 2.
        // New connections are added only after the scan below, so the indices stay aligned.
        p.clear();
        p.push_back ({ reveil[0], POLLIN, 0 });
        p.push_back ({ ecoute, POLLIN, 0 });
        for (const auto& e : attente)
            p.push_back ({ e.socket, POLLIN, 0 });
        // The 100 ms limit makes the loop check for expired heads even when no socket stirs.
        if (::poll (p.data(), (nfds_t) p.size(), 100) < 0 && errno != EINTR)
            break;
        if (arret)
            break;

        const double maintenant = juce::Time::getMillisecondCounterHiRes();
        bool progres = false;
        std::vector<EnAttente> reste;
        for (size_t i = 0; i < attente.size(); ++i)
        {
            auto& e = attente[i];
            const auto avant = e.dejaVu;
            if ((p[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && lireTete (e))
            {
                progres = true;
                // The lock covers only the queue, and it is released before the 503 is sent so
                // that workers are not held up by the network.
                std::unique_lock<std::mutex> l (verrouFile);
                if (file.size() >= FILE_MAX)
                {
                    l.unlock();
                    envoyerBrut (e.socket,
                                 "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    fermer (e.socket);
                }
                else
                {
                    // Ownership passes to the queue here; the continue leaves the socket out of
                    // reste, so this loop will not close it.
                    file.push_back (e.socket);
                    fileNonVide.notify_one();
                }
                continue;
            }
            progres = progres || e.dejaVu != avant;
            // The age is counted from arrival and new bytes do not extend it, so a slowly growing
            // head expires as well.
            if (e.dejaVu == SIZE_MAX || maintenant - e.arrivee > DELAI_TETE_MS)
                fermer (e.socket);
            else
                reste.push_back (e);
        }
        attente.swap (reste);

        if ((p[1].revents & POLLIN) != 0)
        {
            // One connection is accepted per pass; any others stay in the listen backlog and make
            // the next poll return at once.
            const int s = ::accept4 (ecoute, nullptr, nullptr, SOCK_CLOEXEC);
            if (s >= 0)
            {
                progres = true;
                // attente keeps arrival order, so its front is the oldest.
                if (attente.size() >= ATTENTE_MAX)
                {
                    // The oldest unfinished head makes room: a flood of idle
                    // connections cannot keep a new request out.
                    fermer (attente.front().socket);
                    attente.erase (attente.begin());
                }
                attente.push_back ({ s, maintenant, 0 });
            }
        }
        // Heads that trickle in keep their sockets readable: look again shortly.
        if (! progres && ! attente.empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    // Connections whose head never completed still belong to this loop and are closed here when it
    // ends.
    for (const auto& e : attente)
        fermer (e.socket);
}

void ServeurHttp::travailler()
{
    for (;;)
    {
        int s;
        {
            std::unique_lock<std::mutex> l (verrouFile);
            // The predicate is tested again at each wake-up, which covers spurious ones and a
            // socket already taken by another worker.
            fileNonVide.wait (l, [this] { return arret || ! file.empty(); });
            // Stopping takes priority over queued sockets; those are left for arreter to close.
            if (arret)
                return;
            s = file.front();
            file.pop_front();
        }
        // Called with the lock released, since a request, and above all a stream, can last a long
        // time.
        servir (s);
    }
}

void ServeurHttp::servir (int s)
{
    // Must be set before traiter, because ouvrirFlux reads it while the request is being handled.
    socketCourant = s;
    // The byte budget covers the largest head and body plus 1024 bytes of margin. The deadline
    // starts afresh here, so time spent waiting in the queue does not count against reading the
    // request.
    Connexion c (s, TETE_MAX + CORPS_MAX + 1024, Horloge::now() + std::chrono::milliseconds (DELAI_TETE_MS));
    try
    {
        serveur->traiter (c);
    }
    catch (...)
    {
        // A request that throws loses its connection, nothing more.
    }
    socketCourant = -1;
    // Reached after a normal end and after an exception alike, so the worker closes each socket it
    // took exactly once.
    fermer (s);
}
} // namespace orvanel::console

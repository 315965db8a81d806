/*
 * Serves HTTP/1.1 on the loopback interface with one accepting loop and a fixed set of workers.
 * The loop peeks at each connection until its head is whole, parses it, asks the admission
 * callback, then answers a refusal itself or queues the request. A worker takes it from the queue,
 * reads the body, calls the service callback, writes the answer or stream and closes the socket.
 * The queue is shared under verrouFile; aFermer belongs to the loop and needs no lock; both sides
 * watch the atomic arret. ecouter starts the threads and arreter joins them, so neither may be
 * called from one of those threads.
 */
#include "console/Transport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace orvanel::console
{
namespace
{
// The monotonic clock keeps a change of the wall clock from stretching or cutting a deadline. 12 s
// and 500000000 ns give 12500.0.
double maintenantMs()
{
    timespec t {};
    ::clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

// For connections dropped without an answer; refused ones go through fermerPlusTard instead.
void fermer (int s)
{
    ::shutdown (s, SHUT_RDWR);
    ::close (s);
}

// True when the peer has closed its side (or the socket failed).
bool fermeParLePair (int s)
{
    // POLLRDHUP makes a half-close count as a departure too, and the zero timeout keeps this a
    // mere look.
    pollfd p { s, POLLIN | POLLRDHUP, 0 };
    if (::poll (&p, 1, 0) <= 0)
        return false;
    if ((p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0)
        return true;
    // Readable alone may mean stray bytes or the end of the stream. Peeking tells them apart, as
    // recv gives 0 at the end, and leaves the bytes in place.
    char c;
    return ::recv (s, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// A signal restarts the wait with the full ms. A hang-up or error that comes without the wanted
// event gives false, so callers stop instead of retrying a dead socket.
bool attendre (int s, short quoi, int ms)
{
    pollfd p { s, quoi, 0 };
    int r;
    while ((r = ::poll (&p, 1, ms)) < 0 && errno == EINTR)
    {
    }
    return r > 0 && (p.revents & quoi) != 0;
}

// Writes everything, giving up when the peer takes nothing for delaiMs.
bool ecrireTout (int s, const char* p, size_t n, int delaiMs)
{
    while (n > 0)
    {
        // Accepted sockets are in blocking mode, so MSG_DONTWAIT leaves all waiting to attendre
        // and its limit. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
        // SIGPIPE, which by default ends the process.
        const auto r = ::send (s, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0)
        {
            p += r;
            n -= (size_t) r;
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // The delay starts afresh each time the buffer is full, so it bounds one stall and not the
        // whole write.
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && attendre (s, POLLOUT, delaiMs))
            continue;
        return false;
    }
    return true;
}

// Reads exactly n bytes before the deadline (ms on the monotonic clock).
bool lireTout (int s, char* p, size_t n, double limite)
{
    while (n > 0)
    {
        // The limit is absolute, so the wait shrinks at each pass and a peer sending byte by byte
        // gains no time. Less than one millisecond left truncates to 0 and ends the read.
        const int reste = (int) std::max (0.0, limite - maintenantMs());
        if (reste == 0 || ! attendre (s, POLLIN, reste))
            return false;
        const auto r = ::recv (s, p, n, MSG_DONTWAIT);
        // A 0 here means the peer ended before all n bytes came. The three tolerated errors go
        // back to the deadline check.
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false;
        if (r > 0)
        {
            p += r;
            n -= (size_t) r;
        }
    }
    return true;
}

const char* raison (int statut)
{
    switch (statut)
    {
        case 100: return "Continue";
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 431: return "Request Header Fields Too Large";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        // A status absent from the table borrows a phrase: 409 reads as Bad Request, 502 as
        // Internal Server Error.
        default: return statut < 500 ? "Bad Request" : "Internal Server Error";
    }
}

char minuscule (char c)
{
    return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c;
}

// Folds ASCII letters alone, whatever the locale; other bytes must match exactly.
bool memeNom (std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (minuscule (a[i]) != minuscule (b[i]))
            return false;
    return true;
}

// RFC 9110's token characters (method and field names).
bool caractereDeJeton (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || std::strchr ("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool jeton (std::string_view t)
{
    // The test for 0 must come first: strchr also finds the terminator of its string, so a NUL
    // would pass as a token character.
    return ! t.empty() && std::all_of (t.begin(), t.end(), [] (char c) { return c != 0 && caractereDeJeton (c); });
}

int chiffreHexa (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Folding first leaves one range to test: 'B' becomes 'b' and gives 1 + 10 = 11. The -1 is
    // what decoder takes for a malformed escape.
    c = minuscule (c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Percent-decoding; false on a malformed escape or a NUL.
bool decoder (std::string_view t, bool plusEstEspace, std::string& sortie)
{
    sortie.clear();
    for (size_t i = 0; i < t.size(); ++i)
    {
        char c = t[i];
        if (c == '%')
        {
            // Both digits must lie inside t: in "%4", i + 2 is 2, which equals the size, so the
            // escape is refused.
            if (i + 2 >= t.size())
                return false;
            const int h = chiffreHexa (t[i + 1]), l = chiffreHexa (t[i + 2]);
            if (h < 0 || l < 0)
                return false;
            // "%2B" gives 2 * 16 + 11 = 43, a plus sign. It stays one even when plusEstEspace is
            // set, because the branch below sees raw characters only.
            c = (char) (h * 16 + l);
            i += 2;
        }
        else if (c == '+' && plusEstEspace)
            c = ' ';
        if (c == 0)
            return false;
        sortie += c;
    }
    return true;
}

std::string_view sansBlancs (std::string_view v)
{
    while (! v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix (1);
    while (! v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix (1);
    return v;
}

// Checked separately for query parameters and header fields, so one request may carry 100 of each.
constexpr size_t CHAMPS_MAX = 100;
} // namespace

//==============================================================================
std::string Requete::entete (std::string_view nom) const
{
    for (const auto& [n, v] : entetes)
        if (memeNom (n, nom))
            return v;
    return {};
}

size_t Requete::nbEntetes (std::string_view nom) const
{
    // lireTete needs the count, not just the first value, to refuse a repeated Content-Length.
    return (size_t) std::count_if (entetes.begin(), entetes.end(),
                                   [&] (const auto& e) { return memeNom (e.first, nom); });
}

std::string Requete::parametre (std::string_view nom) const
{
    // Parameter names are compared exactly, case included, unlike header names.
    for (const auto& [n, v] : parametres)
        if (n == nom)
            return v;
    return {};
}

bool Requete::aParametre (std::string_view nom) const
{
    return std::any_of (parametres.begin(), parametres.end(), [&] (const auto& p) { return p.first == nom; });
}

FinDeTete chercherFinDeTete (std::string_view t, size_t& longueur)
{
    // In "A\r\n\r\n" the first CRLF is at 1 and i jumps past it to 3. There t[1] and t[2] are the
    // previous CRLF, so the head is complete with a length of 3 + 2 = 5. The length is written in
    // that case alone.
    for (size_t i = 0; i < t.size(); ++i)
    {
        if (t[i] == '\n')
            return FinDeTete::invalide; // a LF not taken with its CR below
        if (t[i] != '\r')
            continue;
        // The LF may still be on its way, so a CR in last place is not yet an error.
        if (i + 1 == t.size())
            return FinDeTete::incomplete;
        if (t[i + 1] != '\n')
            return FinDeTete::invalide;
        // CRLF: the head ends if the line it closes is empty (the request line never is).
        if (i >= 2 && t[i - 2] == '\r' && t[i - 1] == '\n')
        {
            longueur = i + 2;
            return FinDeTete::complete;
        }
        // Steps over the LF of this pair, which the test at the top of the loop would otherwise
        // take for a bare one.
        ++i;
    }
    return FinDeTete::incomplete;
}

namespace
{
// METHOD SP target SP HTTP/1.x
int lireLigneDeRequete (std::string_view ligne, Requete& r, std::string_view& cible)
{
    // Exactly two spaces are accepted. In "GET /a?b HTTP/1.1" they are at 3 and 8, so the target
    // is the 8 - 3 - 1 = 4 characters from 4.
    const auto a = ligne.find (' ');
    const auto b = a == std::string_view::npos ? a : ligne.find (' ', a + 1);
    if (b == std::string_view::npos || ligne.find (' ', b + 1) != std::string_view::npos)
        return 400;
    const auto methode = ligne.substr (0, a), version = ligne.substr (b + 1);
    cible = ligne.substr (a + 1, b - a - 1);
    if (! jeton (methode) || cible.empty() || cible[0] != '/')
        return 400;
    if (std::any_of (cible.begin(), cible.end(), [] (char c) { return (unsigned char) c <= 0x20 || c == 0x7f; }))
        return 400;
    // "HTTP/2.0" is a version not served here, hence 505; "FTP/1.0" is not HTTP at all, hence 400.
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return version.substr (0, 5) == "HTTP/" ? 505 : 400;
    r.methode = std::string (methode);
    return 0;
}

// name=value&name=value, without the fragment.
int lireRequete (std::string_view requete, Champs& parametres)
{
    // find gives npos when there is no '#', and substr then keeps the whole text. The same holds
    // for '&' and '=' below.
    requete = requete.substr (0, requete.find ('#'));
    while (! requete.empty())
    {
        const auto et = requete.find ('&');
        const auto morceau = requete.substr (0, et);
        requete = et == std::string_view::npos ? std::string_view() : requete.substr (et + 1);
        // "a=1&&b" gives two parameters, a with "1" and b with an empty value; the empty piece
        // between the ampersands is skipped and not counted.
        if (morceau.empty())
            continue;
        const auto egal = morceau.find ('=');
        std::string nom, valeur;
        const auto texteValeur = egal == std::string_view::npos ? std::string_view() : morceau.substr (egal + 1);
        // Splitting comes before decoding, so "%26" or "%3D" inside a value cannot act as a
        // separator.
        if (! decoder (morceau.substr (0, egal), true, nom) || ! decoder (texteValeur, true, valeur))
            return 400;
        if (parametres.size() >= CHAMPS_MAX)
            return 431; // as many as header fields, at most
        parametres.emplace_back (std::move (nom), std::move (valeur));
    }
    return 0;
}

// name ":" OWS value OWS, no folding, no control characters.
int lireChamp (std::string_view champ, Champs& entetes)
{
    // A blank before the colon or at the start of the line is no token character. That one test
    // therefore also refuses folded continuation lines.
    const auto deuxPoints = champ.find (':');
    if (deuxPoints == std::string_view::npos || ! jeton (champ.substr (0, deuxPoints)))
        return 400;
    const auto valeur = sansBlancs (champ.substr (deuxPoints + 1));
    if (std::any_of (valeur.begin(), valeur.end(),
                     [] (char c) { return ((unsigned char) c < 0x20 && c != '\t') || c == 0x7f; }))
        return 400;
    if (entetes.size() >= CHAMPS_MAX)
        return 431;
    std::string nom (champ.substr (0, deuxPoints));
    std::transform (nom.begin(), nom.end(), nom.begin(), minuscule);
    entetes.emplace_back (std::move (nom), std::string (valeur));
    return 0;
}
} // namespace

int analyserTete (std::string_view tete, Requete& r)
{
    size_t fin = 0;
    // Exactly one head is expected, with nothing after its blank line. This check also proves that
    // each CR and LF comes in a pair, which the line splitting below relies on.
    if (chercherFinDeTete (tete, fin) != FinDeTete::complete || fin != tete.size())
        return 400;
    tete.remove_suffix (2); // the blank line's CRLF; every line below ends in CRLF

    auto ligneSuivante = [&tete]
    {
        // find cannot fail here: what remains of tete is not empty and ends in CRLF. With npos, k
        // + 2 would wrap around.
        const auto k = tete.find ("\r\n");
        const auto ligne = tete.substr (0, k);
        tete.remove_prefix (k + 2);
        return ligne;
    };

    std::string_view cible;
    if (const int statut = lireLigneDeRequete (ligneSuivante(), r, cible); statut != 0)
        return statut;
    // The split is made on the raw target, so "%3F" decodes to a question mark within the path. A
    // '+' in the path stays a plus.
    const auto q = cible.find ('?');
    if (! decoder (cible.substr (0, q), false, r.chemin))
        return 400;
    if (q != std::string_view::npos)
        if (const int statut = lireRequete (cible.substr (q + 1), r.parametres); statut != 0)
            return statut;
    while (! tete.empty())
        if (const int statut = lireChamp (ligneSuivante(), r.entetes); statut != 0)
            return statut;
    return 0;
}

//==============================================================================
Transport::Transport (Reglages r) : reglages (std::move (r)) {}

Transport::~Transport()
{
    arreter();
}

// A running server is stopped first, so calling this again moves it to another port. A failure
// returns 0 with ecoute back at -1, which arreter reads as nothing to stop.
int Transport::ecouter (int port)
{
    arreter();
    // Non-blocking, so that accepter can take connections until none is left without hanging the
    // loop.
    ecoute = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (ecoute < 0)
        return 0;
    // Lets the port be bound again while old connections on it are still in TIME_WAIT.
    const int un = 1;
    ::setsockopt (ecoute, SOL_SOCKET, SO_REUSEADDR, &un, sizeof (un));
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t) port);
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK); // never any other interface
    socklen_t n = sizeof (a);
    if (::bind (ecoute, (sockaddr*) &a, sizeof (a)) != 0 || ::listen (ecoute, SOMAXCONN) != 0
        || ::getsockname (ecoute, (sockaddr*) &a, &n) != 0 || ::pipe2 (reveil, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        ::close (ecoute);
        ecoute = -1;
        return 0;
    }
    // getsockname has filled in the port the system chose when 0 was asked for.
    portEcoute = ntohs (a.sin_port);
    // Cleared before the threads start, as they would leave at once on a flag still set by an
    // earlier arreter.
    arret = false;
    accueil = std::thread ([this] { boucleAccueil(); });
    for (int i = 0; i < TRAVAUX_MAX; ++i)
        travaux.emplace_back ([this] { travailler(); });
    return portEcoute;
}

// The flag is set first, then each kind of waiter is woken: the loop through the pipe, waiting
// services through the callback, idle workers through the condition. The descriptors are closed
// after the joins because the loop polls them until it ends. A second call does nothing.
void Transport::arreter()
{
    if (ecoute < 0)
        return;
    arret = true;
    (void) ::write (reveil[1], "x", 1);
    if (reglages.reveil)
        reglages.reveil();
    {
        // Taking the lock closes the gap between a worker's test of arret and its wait; a
        // notification sent in that gap would be lost and the join would hang.
        const std::lock_guard<std::mutex> l (verrouFile);
        fileNonVide.notify_all();
    }
    if (accueil.joinable())
        accueil.join();
    for (auto& t : travaux)
        t.join();
    travaux.clear();
    // Requests admitted but not yet taken by a worker are dropped without an answer.
    for (auto& t : file)
        fermer (t.socket);
    file.clear();
    ::close (ecoute);
    ::close (reveil[0]);
    ::close (reveil[1]);
    ecoute = -1;
    reveil[0] = reveil[1] = -1;
}

std::string Transport::enTete (const Reponse& r, bool avecLongueur) const
{
    std::string t = "HTTP/1.1 ";
    t += std::to_string (r.statut);
    t += ' ';
    t += raison (r.statut);
    t += "\r\n";
    const auto champ = [&t] (std::string_view nom, std::string_view valeur)
    {
        t += nom;
        t += ": ";
        t += valeur;
        t += "\r\n";
    };
    for (const auto& [nom, valeur] : reglages.entetesCommuns)
        champ (nom, valeur);
    if (! r.type.empty())
        champ ("Content-Type", r.type);
    // The body's end is marked either by its length or by chunks; a stream's length is unknown
    // when its head goes out.
    if (avecLongueur)
        champ ("Content-Length", std::to_string (r.corps.size()));
    else
        t += "Transfer-Encoding: chunked\r\n";
    t += "Connection: close\r\n\r\n";
    return t;
}

void Transport::fermerPlusTard (int s)
{
    ::shutdown (s, SHUT_WR);
    // Caps the sockets held open this way; the one refused longest ago gives up its grace period.
    if (aFermer.size() >= ATTENTE_MAX)
    {
        ::close (aFermer.front().socket);
        aFermer.erase (aFermer.begin());
    }
    aFermer.push_back ({ s, maintenantMs() + 1000.0 });
}

void Transport::refuser (int s, const Reponse& r)
{
    // From the loop: one send without waiting (a fresh socket's buffer takes a short
    // answer whole); a peer that does not read loses its answer, never the loop's time.
    const auto t = enTete (r, true) + r.corps;
    (void) ::send (s, t.data(), t.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    fermerPlusTard (s);
}

// For the loop thread alone, since it ends in aFermer; workers answer errors through the lambda in
// servir.
void Transport::refuserStatut (int s, int statut)
{
    Reponse r;
    r.statut = statut;
    if (reglages.erreur)
        reglages.erreur (statut, r);
    refuser (s, r);
}

Transport::Etat Transport::lireTete (EnAttente& e, Travail& t)
{
    // Looks at what has arrived without taking it until the head is whole.
    static thread_local std::vector<char> vu (TETE_MAX);
    const auto r = ::recv (e.socket, vu.data(), vu.size(), MSG_PEEK | MSG_DONTWAIT);
    // 0 means the peer closed before its head was whole: there is nothing to answer, and
    // suivreTetes closes the socket.
    if (r <= 0)
        return r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ? Etat::fini : Etat::attendre;

    size_t longueur = 0;
    const auto fin = chercherFinDeTete (std::string_view (vu.data(), (size_t) r), longueur);
    if (fin == FinDeTete::invalide)
    {
        refuserStatut (e.socket, 400);
        return Etat::refuse;
    }
    if (fin == FinDeTete::incomplete)
    {
        // The peek filled the whole buffer without finding the end, so the head is longer than
        // TETE_MAX allows.
        if ((size_t) r >= TETE_MAX)
        {
            refuserStatut (e.socket, 431);
            return Etat::refuse;
        }
        // The bytes stay in the socket, so this count is the only sign of progress from one look
        // to the next.
        e.dejaVu = (size_t) r;
        return Etat::attendre;
    }

    // The head is taken off the socket; the body, if any, stays for the worker.
    (void) ::recv (e.socket, vu.data(), longueur, MSG_DONTWAIT);
    // arrivee goes along because the body must arrive within the same time limit as the head.
    t = { e.socket, e.arrivee, {}, 0 };
    const int statut = analyserTete (std::string_view (vu.data(), longueur), t.requete);
    if (statut != 0)
    {
        refuserStatut (e.socket, statut);
        return Etat::refuse;
    }

    // Starts with status 200, so admettre has to set the status of its refusal. It runs before the
    // body checks and sees a request whose corps is still empty.
    Reponse refus;
    if (reglages.admettre && ! reglages.admettre (t.requete, refus))
    {
        refuser (e.socket, refus);
        return Etat::refuse;
    }

    // The body: by its length only, within the bound.
    const auto longueurs = t.requete.nbEntetes ("Content-Length");
    const auto texte = t.requete.entete ("Content-Length");
    if (t.requete.aEntete ("Transfer-Encoding"))
    {
        refuserStatut (e.socket, 501);
        return Etat::refuse;
    }
    // At most 9 digits keeps stoul from overflowing. "12a", an empty value and two fields, even
    // equal ones, are all refused with 400.
    if (longueurs > 1
        || (longueurs == 1
            && (texte.empty() || texte.size() > 9
                || ! std::all_of (texte.begin(), texte.end(), [] (char c) { return c >= '0' && c <= '9'; }))))
    {
        refuserStatut (e.socket, 400);
        return Etat::refuse;
    }
    // "5000" passes the digit test but exceeds the 4096 of CORPS_MAX and gets 413.
    t.longueurCorps = longueurs == 1 ? (size_t) std::stoul (texte) : 0;
    if (t.longueurCorps > CORPS_MAX)
    {
        refuserStatut (e.socket, 413);
        return Etat::refuse;
    }
    return Etat::pret;
}

void Transport::viderAFermer (const pollfd* p, double maintenant)
{
    // What the refused peers still send is dropped, until they close or a second has gone.
    static thread_local std::vector<char> poubelle (16384);
    std::vector<AFermer> encore;
    for (size_t i = 0; i < aFermer.size(); ++i)
    {
        // p must be aligned with aFermer as it was polled, entry for entry.
        const auto& f = aFermer[i];
        bool fini = maintenant > f.limite;
        if (! fini && (p[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            const auto r = ::recv (f.socket, poubelle.data(), poubelle.size(), MSG_DONTWAIT);
            fini = r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
        if (fini)
            ::close (f.socket);
        else
            encore.push_back (f);
    }
    aFermer.swap (encore);
}

void Transport::confier (Travail&& t)
{
    std::unique_lock<std::mutex> l (verrouFile);
    if (file.size() >= FILE_MAX)
    {
        // Released before refusing, so workers are not held up by the send; aFermer needs no lock.
        l.unlock();
        refuserStatut (t.socket, 503);
        return;
    }
    file.push_back (std::move (t));
    fileNonVide.notify_one();
}

bool Transport::suivreTetes (std::vector<EnAttente>& attente, const pollfd* p, double maintenant)
{
    bool progres = false;
    std::vector<EnAttente> reste;
    for (size_t i = 0; i < attente.size(); ++i)
    {
        auto& e = attente[i];
        const auto avant = e.dejaVu;
        Etat etat = Etat::attendre;
        Travail t;
        // Reading comes before the age test below, so a head that completes at the last moment is
        // still accepted.
        if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            etat = lireTete (e, t);
        if (etat == Etat::pret)
            confier (std::move (t));
        else if (etat == Etat::fini)
            fermer (e.socket); // a refused one is closed from aFermer
        // Ready, refused and finished connections leave the list here, their socket now in other
        // hands or closed.
        if (etat != Etat::attendre)
        {
            progres = true;
            continue;
        }
        progres = progres || e.dejaVu != avant;
        if (maintenant - e.arrivee > DELAI_TETE_MS)
            fermer (e.socket);
        else
            reste.push_back (e);
    }
    attente.swap (reste);
    return progres;
}

bool Transport::accepter (std::vector<EnAttente>& attente, double maintenant)
{
    // Every connection waiting to be accepted is taken: a full backlog would make a
    // new one wait for the system's retry, a second or more.
    bool progres = false;
    // Bounded, so that a rush of connections cannot keep the loop from the heads it already holds.
    for (int k = 0; k < 64; ++k)
    {
        const int s = ::accept4 (ecoute, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0)
            break;
        progres = true;
        if (attente.size() >= ATTENTE_MAX)
        {
            // The oldest unfinished head makes room: a flood of idle connections
            // cannot keep a new request out.
            fermer (attente.front().socket);
            // The front is the oldest because arrivals are appended and suivreTetes keeps their
            // order.
            attente.erase (attente.begin());
        }
        attente.push_back ({ s, maintenant, 0 });
    }
    return progres;
}

void Transport::boucleAccueil()
{
    std::vector<EnAttente> attente;
    std::vector<pollfd> p;
    while (! arret)
    {
        // Rebuilt at each pass in a fixed layout: the pipe at 0, the listening socket at 1, then
        // attente, then aFermer. The offsets below depend on it.
        p.clear();
        p.push_back ({ reveil[0], POLLIN, 0 });
        p.push_back ({ ecoute, POLLIN, 0 });
        for (const auto& e : attente)
            p.push_back ({ e.socket, POLLIN, 0 });
        for (const auto& f : aFermer)
            p.push_back ({ f.socket, POLLIN, 0 });
        // The 100 ms limit lets deadlines be noticed even when no socket stirs.
        if (::poll (p.data(), (nfds_t) p.size(), 100) < 0 && errno != EINTR)
            break;
        if (arret)
            break;

        const double maintenant = maintenantMs();
        // Order matters: these two calls read p by position, so aFermer is drained before
        // suivreTetes adds refusals to it, and accepter adds to attente last.
        viderAFermer (p.data() + 2 + attente.size(), maintenant);
        bool progres = suivreTetes (attente, p.data() + 2, maintenant);
        if ((p[1].revents & POLLIN) != 0)
            progres = accepter (attente, maintenant) || progres;
        // Heads that trickle in keep their sockets readable: look again shortly.
        if (! progres && ! attente.empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    for (const auto& e : attente)
        fermer (e.socket);
    for (const auto& f : aFermer)
        ::close (f.socket);
    aFermer.clear();
}

void Transport::travailler()
{
    for (;;)
    {
        Travail t;
        {
            std::unique_lock<std::mutex> l (verrouFile);
            // The predicate covers wake-ups without cause and work queued before the wait began.
            fileNonVide.wait (l, [this] { return arret || ! file.empty(); });
            if (arret)
                return;
            t = std::move (file.front());
            file.pop_front();
        }
        servir (t);
        ::shutdown (t.socket, SHUT_WR);
        ::close (t.socket);
    }
}

void Transport::servir (Travail& t)
{
    auto& req = t.requete;
    auto repondre = [&] (const Reponse& r)
    {
        auto texte = enTete (r, true);
        // HEAD gets the same fields as GET, the length of the unsent body included.
        if (req.methode != "HEAD")
            texte += r.corps;
        (void) ecrireTout (t.socket, texte.data(), texte.size(), DELAI_ECRITURE_MS);
    };
    auto erreur = [&] (int statut)
    {
        Reponse r;
        r.statut = statut;
        if (reglages.erreur)
            reglages.erreur (statut, r);
        repondre (r);
    };

    if (t.longueurCorps > 0)
    {
        // A client that sent this field may hold its body back until the interim answer arrives,
        // so it must go out before the read.
        if (memeNom (req.entete ("Expect"), "100-continue"))
            (void) ecrireTout (t.socket, "HTTP/1.1 100 Continue\r\n\r\n", 25, DELAI_ECRITURE_MS);
        req.corps.resize (t.longueurCorps);
        // The time counts from the accept, so waiting in the queue uses it up too.
        if (! lireTout (t.socket, req.corps.data(), req.corps.size(), t.arrivee + DELAI_TETE_MS))
            return erreur (408);
    }

    Reponse r;
    try
    {
        reglages.servir (req, r);
    }
    catch (...)
    {
        // Nothing of the final answer has been sent yet, so a 500 can still replace it.
        return erreur (500);
    }
    if (! r.flux)
        return repondre (r);

    // An event stream, in chunks, until it ends, the page goes or the server stops.
    const auto tete = enTete (r, false);
    if (! ecrireTout (t.socket, tete.data(), tete.size(), DELAI_ECRITURE_MS))
        return;
    const int s = t.socket;
    const Ecriture ecrire = [s] (std::string_view morceau)
    {
        // An empty piece would be written as a chunk of size 0, which marks the end of the stream.
        if (morceau.empty())
            return true;
        char taille[24];
        // The size is in hexadecimal: 26 bytes are announced as "1a".
        const int n = std::snprintf (taille, sizeof (taille), "%zx\r\n", morceau.size());
        return ecrireTout (s, taille, (size_t) n, DELAI_ECRITURE_MS)
               && ecrireTout (s, morceau.data(), morceau.size(), DELAI_ECRITURE_MS)
               && ecrireTout (s, "\r\n", 2, DELAI_ECRITURE_MS);
    };
    // arret is tested between calls only, so a flux that waits inside must be woken by
    // reglages.reveil for the stop to proceed.
    while (! arret && ! fermeParLePair (s) && r.flux (ecrire))
    {
    }
    (void) ecrireTout (s, "0\r\n\r\n", 5, DELAI_ECRITURE_MS);
    // Releases what the function holds before travailler closes the socket.
    r.flux = nullptr;
}
} // namespace orvanel::console

/*
 * Decides from a request's head whether it may reach a route, and makes the token that requests
 * must carry. admettre tests the host, then the token, then, for anything but GET and HEAD, the
 * origin and media type; the first failure fills the refusal and ends the checks. The port and the
 * expected token come in as arguments, so no state is held here.
 */
#include "console/Acces.h"

#include "console/Json.h"

#include <cerrno>

#include <sys/random.h>

namespace orvanel::console
{
namespace
{
// Ignores case, as host names and media types do.
bool memeTexte (std::string_view a, std::string_view b)
{
    return juce::String (std::string (a)).equalsIgnoreCase (juce::String (std::string (b)));
}

// The media type of a Content-Type, without its parameters and blanks.
std::string_view typeDeMedia (std::string_view v)
{
    // Without a semicolon find gives npos and the whole text is kept. "application/json ;
    // charset=utf-8" is cut to "application/json ", and the loop then drops the blank.
    v = v.substr (0, v.find (';'));
    while (! v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix (1);
    return v;
}
} // namespace

bool admettre (const Requete& req, Reponse& refus, int port, const std::string& jeton)
{
    const auto p = std::to_string (port);
    const auto hote = req.entete ("Host");
    // The port is part of the comparison, so a Host without it is refused. So is a repeated Host,
    // even if one of them is right.
    const bool hoteConnu =
        req.nbEntetes ("Host") == 1 && (hote == "127.0.0.1:" + p || memeTexte (hote, "localhost:" + p));
    if (! hoteConnu)
    {
        refus.json (403, texteErreur ("hôte refusé"));
        return false;
    }

    // A header that is present wins over the query, even when it is empty.
    const auto donne = req.aEntete ("X-Jeton") ? req.entete ("X-Jeton") : req.parametre ("jeton");
    // An empty token is refused before the comparison, so it cannot match even if the expected one
    // were empty.
    if (donne.empty() || ! egauxEnTempsConstant (donne, jeton))
    {
        const int statut = donne.empty() ? 401 : 403;
        // The root is what a person opens in a browser, so it answers with a readable page; other
        // paths answer in JSON.
        if (req.chemin == "/")
        {
            refus.statut = statut;
            refus.type = "text/html; charset=utf-8";
            refus.corps = "<!doctype html><meta charset=utf-8><title>Nimbra Console</title>"
                          "<p>Ouvrez l'adresse que <code>nimbra-console</code> affiche au "
                          "d&eacute;marrage : elle porte le jeton d'acc&egrave;s.</p>";
        }
        else
            refus.json (statut, texteErreur (donne.empty() ? "jeton manquant" : "jeton refusé"));
        return false;
    }

    if (req.methode != "GET" && req.methode != "HEAD")
    {
        // Both headers may be absent, since clients other than browsers need not send them; when
        // present, they have to name the page's own origin.
        const auto origine = req.entete ("Origin");
        const auto site = req.entete ("Sec-Fetch-Site");
        const bool origineConnue =
            origine.empty() || origine == "http://127.0.0.1:" + p || origine == "http://localhost:" + p;
        if (! origineConnue || req.nbEntetes ("Origin") > 1
            || (! site.empty() && site != "same-origin" && site != "none"))
        {
            refus.json (403, texteErreur ("origine refusée"));
            return false;
        }
        if (req.nbEntetes ("Content-Type") != 1
            || ! memeTexte (typeDeMedia (req.entete ("Content-Type")), "application/json"))
        {
            refus.json (415, texteErreur ("corps JSON attendu"));
            return false;
        }
    }
    return true;
}

bool egauxEnTempsConstant (const std::string& a, const std::string& b)
{
    // Leaving early here reveals the length alone, which is no secret: a token has 64 digits.
    if (a.size() != b.size())
        return false;
    // Differences are gathered over the whole text instead of stopping at the first one.
    // `volatile` keeps the compiler from shortening the loop.
    volatile unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference = difference | (unsigned char) (a[i] ^ b[i]);
    return difference == 0;
}

std::string nouveauJeton()
{
    unsigned char octets[32];
    size_t lus = 0;
    while (lus < sizeof (octets))
    {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // resumes after the bytes already received.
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
        // High half first: the byte 0xA7 gives "a7".
        t += hex[o >> 4];
        t += hex[o & 15];
    }
    return t;
}
} // namespace orvanel::console

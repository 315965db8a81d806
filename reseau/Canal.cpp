#include "Canal.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0 // macOS: JUCE sets SO_NOSIGPIPE on its sockets instead
#endif

namespace orvanel::reseau
{
namespace
{
// Nesting deeper than this is refused before parsing: JUCE's JSON parser
// recurses once per level and a megabyte of '[' would overflow the stack.
constexpr int PROFONDEUR_MAX = 32;

bool profondeurAcceptable (const char* p, size_t n)
{
    int profondeur = 0;
    bool dansChaine = false;
    for (size_t i = 0; i < n; ++i)
    {
        const char c = p[i];
        if (dansChaine)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                dansChaine = false;
        }
        else if (c == '"')
            dansChaine = true;
        else if (c == '[' || c == '{')
        {
            if (++profondeur > PROFONDEUR_MAX)
                return false;
        }
        else if (c == ']' || c == '}')
            --profondeur;
    }
    return true;
}

// JUCE's JSON number reading overflows on long digit runs: the integer part
// goes into a 64-bit integer and an exponent into an int, both unchecked. A run
// of more than 18 digits, or an exponent of more than 9 significant digits, is
// refused before parsing; digits after a digit and a '.' are not limited (the
// reader keeps only the first ones). Runs inside strings do not count. Strings
// are told apart as that parser does: quoted with '"' or '\'', with backslash
// escapes, and a '-' outside a string always starts a number, whatever follows
// it (the parser takes the next character as a digit even if it is a quote).
constexpr int CHIFFRES_ENTIERS_MAX = 18;
constexpr int CHIFFRES_EXPOSANT_MAX = 9;

// The part of a number a run of digits belongs to.
enum SorteDeChiffres
{
    entier,
    fraction,
    exposant
};

// The part of a number the run of digits starting at p[i] belongs to, told from
// the two characters before it.
SorteDeChiffres sorteDeLaSuite (const char* p, size_t i)
{
    const char avant = i > 0 ? p[i - 1] : ' ';
    const char avantAvant = i > 1 ? p[i - 2] : ' ';
    // ".5" with no digit before the point is read as an integer part.
    if (avant == '.' && avantAvant >= '0' && avantAvant <= '9')
        return fraction;
    if (avant == 'e' || avant == 'E' || ((avant == '+' || avant == '-') && (avantAvant == 'e' || avantAvant == 'E')))
        return exposant;
    return entier;
}

// For a '-' at p[i]: the parser skips blanks after '-' and reads the next
// character as the number's first digit. When that character is not a digit,
// moves i onto it and returns true.
bool chiffreForce (const char* p, size_t n, size_t& i)
{
    size_t j = i + 1;
    while (j < n && (p[j] == ' ' || p[j] == '\t' || p[j] == '\n' || p[j] == '\r'))
        ++j;
    if (j < n && (p[j] < '0' || p[j] > '9'))
    {
        i = j;
        return true;
    }
    return false;
}

bool nombresAcceptables (const char* p, size_t n)
{
    SorteDeChiffres sorte = entier;
    int chiffres = 0;   // digits of the current run
    int utiles = 0;     // digits of the current run from the first non-zero one
    char guillemet = 0; // the quote of the string being read, 0 outside strings
    for (size_t i = 0; i < n; ++i)
    {
        const char c = p[i];
        if (guillemet != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == guillemet)
                guillemet = 0;
            continue;
        }
        if (c == '-')
        {
            if (chiffreForce (p, n, i))
            {
                chiffres = 1;
                utiles = 1;
                sorte = entier;
                continue;
            }
            chiffres = 0;
            continue;
        }
        if (c < '0' || c > '9')
        {
            chiffres = 0;
            if (c == '"' || c == '\'')
                guillemet = c;
            continue;
        }
        if (chiffres == 0)
        {
            sorte = sorteDeLaSuite (p, i);
            utiles = 0;
        }
        ++chiffres;
        if (utiles > 0 || c != '0')
            ++utiles;
        if ((sorte == entier && chiffres > CHIFFRES_ENTIERS_MAX)
            || (sorte == exposant && utiles > CHIFFRES_EXPOSANT_MAX))
            return false;
    }
    return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no NUL.
bool utf8Valide (const unsigned char* p, size_t n)
{
    size_t i = 0;
    while (i < n)
    {
        const unsigned c = p[i];
        if (c == 0)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int suite;
        unsigned point;
        unsigned minimum;
        if ((c & 0xe0) == 0xc0)
        {
            suite = 1;
            point = c & 0x1f;
            minimum = 0x80;
        }
        else if ((c & 0xf0) == 0xe0)
        {
            suite = 2;
            point = c & 0x0f;
            minimum = 0x800;
        }
        else if ((c & 0xf8) == 0xf0)
        {
            suite = 3;
            point = c & 0x07;
            minimum = 0x10000;
        }
        else
            return false;

        if (i + (size_t) suite >= n)
            return false;
        for (int k = 1; k <= suite; ++k)
        {
            const unsigned o = p[i + (size_t) k];
            if ((o & 0xc0) != 0x80)
                return false;
            point = (point << 6) | (o & 0x3f);
        }
        if (point < minimum || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
            return false;
        i += (size_t) suite + 1;
    }
    return true;
}

juce::uint32 lireLe32 (const unsigned char* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

void ecrireLe32 (unsigned char* p, juce::uint32 v)
{
    p[0] = (unsigned char) (v & 0xff);
    p[1] = (unsigned char) ((v >> 8) & 0xff);
    p[2] = (unsigned char) ((v >> 16) & 0xff);
    p[3] = (unsigned char) ((v >> 24) & 0xff);
}
} // namespace

//==============================================================================
bool Decoupeur::ajouter (const unsigned char* d, size_t reste, const std::function<void (juce::MemoryBlock&&)>& livrer)
{
    while (reste > 0 && ! faute)
    {
        if (! enCharge)
        {
            const size_t k = juce::jmin (sizeof (entete) - recuEntete, reste);
            std::memcpy (entete + recuEntete, d, k);
            recuEntete += k;
            d += k;
            reste -= k;
            if (recuEntete < sizeof (entete))
                break;
            recuEntete = 0;

            const auto magieLue = lireLe32 (entete);
            const auto longueur = lireLe32 (entete + 4);
            if (magieLue != magie || longueur > TAILLE_MAX)
            {
                faute = true;
                break;
            }
            if (longueur == 0)
                continue;
            charge = juce::MemoryBlock ((size_t) longueur);
            attendu = longueur;
            recuCharge = 0;
            enCharge = true;
        }
        else
        {
            const size_t k = juce::jmin (attendu - recuCharge, reste);
            std::memcpy (static_cast<unsigned char*> (charge.getData()) + recuCharge, d, k);
            recuCharge += k;
            d += k;
            reste -= k;
            if (recuCharge == attendu)
            {
                enCharge = false;
                livrer (std::move (charge));
                charge = {};
            }
        }
    }
    return ! faute;
}

//==============================================================================
// Shared between the connection and the callbacks it has posted: a callback runs
// only while `canal` is set, and disconnect() clears it under the same lock.
struct Canal::Jeton
{
    explicit Jeton (Canal* c) : canal (c) {}
    std::recursive_mutex verrou;
    Canal* canal;
};

class Canal::Lecteur : public juce::Thread
{
public:
    Lecteur (Canal& c, int d) : juce::Thread ("Lecture Orvanel"), canal (c), descripteur (d) {}

    void run() override
    {
        std::vector<unsigned char> tampon (65536);
        Decoupeur decoupeur (canal.magie);
        const std::function<void (juce::MemoryBlock &&)> livrer = [this] (juce::MemoryBlock&& charge)
        { canal.livrer (std::move (charge)); };
        bool faute = false;

        while (! faute && ! threadShouldExit())
        {
            pollfd attente { descripteur, POLLIN, 0 };
            const int r = ::poll (&attente, 1, 100);
            if (r < 0)
            {
                faute = errno != EINTR;
                continue;
            }
            if (r == 0)
                continue;
            if ((attente.revents & (POLLERR | POLLNVAL)) != 0)
            {
                faute = true;
                continue;
            }

            const auto n = ::recv (descripteur, tampon.data(), tampon.size(), MSG_DONTWAIT);
            if (n == 0)
            {
                faute = true; // closed by the peer, possibly in the middle of a frame
                continue;
            }
            if (n < 0)
            {
                faute = ! (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
                continue;
            }

            faute = ! decoupeur.ajouter (tampon.data(), (size_t) n, livrer);
        }

        if (faute && ! threadShouldExit())
        {
            // Let the peer see the end too, then report it.
            ::shutdown (descripteur, SHUT_RDWR);
            canal.mort = true;
            canal.signalerPerte();
        }
    }

private:
    Canal& canal;
    const int descripteur;
};

//==============================================================================
Canal::Canal (bool surFil, juce::uint32 m) : surFilMessages (surFil), magie (m) {}

Canal::~Canal()
{
    disconnect();
}

bool Canal::connectToSocket (const juce::String& hote, int port, int delaiMs)
{
    disconnect();
    auto s = std::make_unique<juce::StreamingSocket>();
    if (! s->connect (hote, port, delaiMs))
        return false;
    return adopter (std::move (s));
}

bool Canal::adopter (std::unique_ptr<juce::StreamingSocket> s)
{
    if (s == nullptr || ! s->isConnected())
        return false;
    disconnect();

    const int d = s->getRawSocketHandle();
    const int un = 1;
    ::setsockopt (d, IPPROTO_TCP, TCP_NODELAY, &un, sizeof (un));

    {
        const std::lock_guard<std::mutex> e (verrouEnvoi);
        const std::lock_guard<std::mutex> l (verrouEtat);
        socket = std::move (s);
        descripteur = d;
        mort = false;
        jeton = std::make_shared<Jeton> (this);
        lecteur = std::make_unique<Lecteur> (*this, d);
    }

    if (surFilMessages)
    {
        auto j = jeton;
        juce::MessageManager::callAsync (
            [j]
            {
                const std::lock_guard<std::recursive_mutex> l (j->verrou);
                if (j->canal != nullptr)
                    j->canal->connectionMade();
            });
    }
    else
    {
        connectionMade();
    }

    lecteur->startThread (juce::Thread::Priority::low);
    return true;
}

void Canal::livrer (juce::MemoryBlock&& donnees)
{
    auto j = jeton;
    if (surFilMessages)
    {
        auto bloc = std::make_shared<juce::MemoryBlock> (std::move (donnees));
        juce::MessageManager::callAsync (
            [j, bloc]
            {
                const std::lock_guard<std::recursive_mutex> l (j->verrou);
                if (j->canal != nullptr)
                    j->canal->messageReceived (*bloc);
            });
    }
    else
    {
        const std::lock_guard<std::recursive_mutex> l (j->verrou);
        if (j->canal != nullptr)
            j->canal->messageReceived (donnees);
    }
}

void Canal::signalerPerte()
{
    auto j = jeton;
    if (surFilMessages)
    {
        juce::MessageManager::callAsync (
            [j]
            {
                const std::lock_guard<std::recursive_mutex> l (j->verrou);
                if (j->canal != nullptr)
                    j->canal->connectionLost();
            });
    }
    else
    {
        const std::lock_guard<std::recursive_mutex> l (j->verrou);
        if (j->canal != nullptr)
            j->canal->connectionLost();
    }
}

bool Canal::sendMessage (const juce::MemoryBlock& message)
{
    const size_t taille = message.getSize();
    if (taille > TAILLE_MAX)
        return false;

    std::vector<unsigned char> trame (8 + taille);
    ecrireLe32 (trame.data(), magie);
    ecrireLe32 (trame.data() + 4, (juce::uint32) taille);
    if (taille > 0)
        std::memcpy (trame.data() + 8, message.getData(), taille);

    const std::lock_guard<std::mutex> l (verrouEnvoi);
    if (socket == nullptr || mort)
        return false;

    const int d = socket->getRawSocketHandle();
    const auto limite = juce::Time::getMillisecondCounter() + (juce::uint32) DELAI_ENVOI_MS;
    size_t ecrit = 0;
    while (ecrit < trame.size())
    {
        const auto n = ::send (d, trame.data() + ecrit, trame.size() - ecrit, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
        {
            ecrit += (size_t) n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        {
            const auto maintenant = juce::Time::getMillisecondCounter();
            if (maintenant >= limite)
                break;
            pollfd attente { d, POLLOUT, 0 };
            ::poll (&attente, 1, (int) juce::jmin<juce::uint32> (50, limite - maintenant));
            continue;
        }
        break;
    }

    if (ecrit == trame.size())
        return true;
    if (ecrit > 0)
    {
        // Half a frame went out: the stream can no longer be read by the peer.
        ::shutdown (d, SHUT_RDWR);
        mort = true;
    }
    return false;
}

void Canal::disconnect()
{
    std::shared_ptr<Jeton> j;
    {
        const std::lock_guard<std::mutex> e (verrouEtat);
        j = jeton;
        if (lecteur != nullptr)
            lecteur->signalThreadShouldExit();
    }

    // No callback of this object may start after this point.
    if (j != nullptr)
    {
        const std::lock_guard<std::recursive_mutex> v (j->verrou);
        j->canal = nullptr;
    }

    // Wake the reader and any sender waiting on a full socket, then join.
    std::unique_ptr<Lecteur> l;
    {
        const std::lock_guard<std::mutex> e (verrouEtat);
        if (descripteur >= 0)
            ::shutdown (descripteur, SHUT_RDWR);
        mort = true;
        l = std::move (lecteur);
    }
    if (l != nullptr)
        l->stopThread (2000);

    const std::lock_guard<std::mutex> s (verrouEnvoi);
    const std::lock_guard<std::mutex> e (verrouEtat);
    socket.reset();
    descripteur = -1;
    jeton.reset();
}

bool Canal::isConnected() const
{
    const std::lock_guard<std::mutex> l (verrouEtat);
    return socket != nullptr && ! mort;
}

//==============================================================================
juce::var lireMessage (const juce::MemoryBlock& donnees)
{
    const auto* p = static_cast<const char*> (donnees.getData());
    const size_t n = donnees.getSize();
    if (n == 0 || n > TAILLE_MAX)
        return {};
    if (! utf8Valide (reinterpret_cast<const unsigned char*> (p), n) || ! profondeurAcceptable (p, n)
        || ! nombresAcceptables (p, n))
        return {};

    juce::var valeur;
    if (juce::JSON::parse (juce::String::fromUTF8 (p, (int) n), valeur).failed())
        return {};
    return valeur;
}

juce::String texteJson (const juce::var& valeur)
{
    return juce::JSON::toString (valeur, true, 15);
}
} // namespace orvanel::reseau

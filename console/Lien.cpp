#include "console/Lien.h"

#include "console/Json.h"
#include "console/Trames.h"

#include "reseau/Canal.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvanel::console
{
class Lien::Client : public reseau::Canal, public std::enable_shared_from_this<Client>
{
public:
    explicit Client (Registre& r)
        : reseau::Canal (false), registre (r), arrivee (juce::Time::getMillisecondCounterHiRes())
    {
    }
    // Closed here, while the members used by the callbacks still exist; the base destructor runs
    // after they are gone.
    ~Client() override { disconnect(); }

    void connectionLost() override
    {
        const int i = id.exchange (0);
        if (i != 0)
            registre.partir (i, connexion);
        fini = true;
    }

    void messageReceived (const juce::MemoryBlock& donnees) override
    {
        // Checked for what it may hold before anything is parsed: a parse allocates
        // many times the bytes it reads, a frame is up to a megabyte.
        std::string attendu;
        const int i = id.load();
        if (! trameAdmise (std::string_view (static_cast<const char*> (donnees.getData()), donnees.getSize()), attendu)
            || (attendu == reseau::lien::BONJOUR) != (i == 0))
            return;
        const auto message = reseau::lireMessage (donnees);
        if (! message.isObject())
            return;
        namespace lien = reseau::lien;
        const auto type = message[lien::champ::TYPE].toString();
        if (type.toStdString() != attendu)
            return;

        if (type == lien::BONJOUR && i == 0)
        {
            saluer (message);
            return;
        }
        if (i == 0)
            return;
        if (type == lien::PARAMETRES)
            registre.parametres (i, message[lien::champ::PARAMETRES]);
        else if (type == lien::MESURES)
            registre.mesures (i, message);
        else if (type == lien::PISTE)
            registre.piste (i, message[lien::champ::PISTE]);
        else if (type == lien::SUIVI)
            registre.suivi (i, message);
        else if (type == lien::REFUS)
            registre.refus (i, message);
    }

    // Sends one message as a frame; false when the connection is gone or slow.
    bool envoyer (const juce::var& message)
    {
        const auto t = texteJson (message);
        return sendMessage (juce::MemoryBlock (t.data(), t.size()));
    }

    // Applies only while no id is held: with a limit of 5000 ms, a client that arrived at 1000 is
    // late just after 6000.
    bool enRetard (double maintenant) const { return id.load() == 0 && maintenant - arrivee > DELAI_BONJOUR_MS; }

    std::atomic<bool> fini { false };

private:
    void saluer (const juce::var& bonjour)
    {
        envoyer (reseau::lien::bienvenue ("nimbra-console"));
        // The registry reaches the plug-in through a weak reference: a request sent
        // as the connection goes finds it gone instead of keeping it alive.
        std::weak_ptr<Client> faible = weak_from_this();
        const int i = registre.arriver (
            bonjour,
            [faible] (const juce::var& m)
            {
                auto c = faible.lock();
                return c != nullptr && c->envoyer (m);
            },
            &connexion);
        id = i;
        // Lost while registering: the loss found no id to remove.
        if (fini && id.exchange (0) == i)
            registre.partir (i, connexion);
    }

    Registre& registre;
    const double arrivee;
    std::atomic<int> id { 0 };
    std::uint64_t connexion = 0; // set before id, read after it
};

class Lien::Ecoute : public juce::Thread
{
public:
    Ecoute (Lien& l, std::unique_ptr<juce::StreamingSocket> s)
        : juce::Thread ("Console ecoute"), lien (l), socket (std::move (s))
    {
    }

    ~Ecoute() override { stopThread (3000); }

    void run() override
    {
        while (! threadShouldExit())
        {
            // Runs on each pass, so even with no new connection the list is cleaned about every
            // 100 ms, which is also how soon a stop request is seen.
            lien.nettoyer();
            if (socket->waitUntilReady (true, 100) != 1 || threadShouldExit())
                continue;
            std::unique_ptr<juce::StreamingSocket> client (socket->waitForNextConnection());
            if (client != nullptr)
                lien.accepter (std::move (client));
        }
        socket->close();
    }

    Lien& lien;
    std::unique_ptr<juce::StreamingSocket> socket;
};

//==============================================================================
Lien::Lien (Registre& r) : registre (r) {}

Lien::~Lien()
{
    arreter();
}

int Lien::ecouter (int port)
{
    arreter();
#if defined(__GLIBC__)
    // Frames of up to a megabyte come and go on one thread per connection. With the
    // allocator's default, the first large block freed raises its threshold for mapping
    // blocks of their own, and from then on each thread's pool keeps its last frame
    // after the connection is gone. A fixed threshold maps every large frame and
    // unmaps it when it is freed.
    ::mallopt (M_MMAP_THRESHOLD, 128 * 1024);
#endif
    int choisi = 0;
    if (auto s = reseau::ecouterAnalyseur (port, choisi))
    {
        ecoute = std::make_unique<Ecoute> (*this, std::move (s));
        ecoute->startThread();
    }
    return choisi;
}

void Lien::arreter()
{
    // The listening thread goes first, so that it cannot add a client once the list has been
    // emptied.
    ecoute.reset();
    std::vector<std::shared_ptr<Client>> anciens;
    {
        const std::lock_guard<std::mutex> l (verrou);
        anciens.swap (clients);
    }
    anciens.clear(); // outside the lock: a closing connection may be inside a callback
}

int Lien::port() const
{
    return ecoute != nullptr ? ecoute->socket->getPort() : 0;
}

int Lien::nbConnexions() const
{
    const std::lock_guard<std::mutex> l (verrou);
    return (int) clients.size();
}

void Lien::accepter (std::unique_ptr<juce::StreamingSocket> socket)
{
    std::shared_ptr<Client> client;
    {
        // The count and the insertion share one lock; with 128 clients listed, the next socket is
        // refused.
        const std::lock_guard<std::mutex> l (verrou);
        if ((int) clients.size() >= CONNEXIONS_MAX)
            return; // the socket closes as it goes out of scope
        // Must be owned by a shared_ptr before any message arrives, since saluer relies on
        // weak_from_this.
        client = std::make_shared<Client> (registre);
        clients.push_back (client);
    }
    client->adopter (std::move (socket));
}

void Lien::nettoyer()
{
    const double maintenant = juce::Time::getMillisecondCounterHiRes();
    std::vector<std::shared_ptr<Client>> finis;
    {
        const std::lock_guard<std::mutex> l (verrou);
        for (auto i = clients.begin(); i != clients.end();)
        {
            if ((*i)->fini || (*i)->enRetard (maintenant))
            {
                finis.push_back (std::move (*i));
                i = clients.erase (i);
            }
            else
                ++i;
        }
    }
    // Closed here, on the listening thread, never on a connection's own thread.
    for (auto& c : finis)
    {
        c->disconnect();
        c->connectionLost();
    }
#if defined(__GLIBC__)
    // What their frames took goes back to the system, not only to the allocator's
    // per-thread pools (where it would stay with the threads gone).
    if (! finis.empty())
        ::malloc_trim (0);
#endif
}
} // namespace orvanel::console

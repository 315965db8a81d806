#pragma once

// Shared by the link tests: a free port range for this test process, the
// message loop while waiting, a raw loopback server and frame helpers.

#include "processeur/PluginProcessor.h"
#include "outils/moniteur/Moniteur.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include <sys/socket.h>

#include "processeur/BoucleJuce.h"

namespace essai
{
// Picks six consecutive free ports and publishes the first through
// ORVANEL_PORT_ESSAI before anything reads it. Below 32768, where the system picks the
// local ports of outgoing connections (ip_local_port_range): tests run beside this one
// open thousands of those, and one could take a port of ours between the choice and
// its use.
inline int choisirPorts()
{
    std::mt19937 alea (std::random_device {}());
    for (int essai = 0; essai < 200; ++essai)
    {
        const int base = 20000 + (int) (alea() % 12700u);
        bool libres = true;
        for (int p = base; p < base + 6 && libres; ++p)
        {
            juce::StreamingSocket s;
            libres = s.createListener (p, "127.0.0.1");
        }
        if (libres)
        {
            ::setenv ("ORVANEL_PORT_ESSAI", std::to_string (base).c_str(), 1);
            return base;
        }
    }
    return 0;
}

inline const int PORT = choisirPorts();

// Runs the message loop until the condition holds or the time is up.
inline bool attendre (const std::function<bool()>& condition, int delaiMs)
{
    const auto fin = juce::Time::getMillisecondCounterHiRes() + delaiMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= fin)
            return false;
        if (! bouclejuce::traiterUnMessage (true))
            juce::Thread::sleep (1);
    }
    return true;
}

inline void pomper (int ms)
{
    attendre ([] { return false; }, ms);
}

// The message thread for the whole test program.
class Environnement : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The raw test server writes with plain send(): a peer hanging up must
        // fail the write, not kill the test program.
        std::signal (SIGPIPE, SIG_IGN);
        juce_ = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        pomper (50);
        juce_.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce_;
};

// Messages of one type received by the monitor, optionally after a time.
inline std::vector<orvanel::moniteur::Moniteur::Recu> duType (const orvanel::moniteur::Moniteur& m,
                                                             const juce::String& type, double depuisMs = 0.0)
{
    std::vector<orvanel::moniteur::Moniteur::Recu> r;
    for (auto& x : m.recus())
        if (x.message["type"].toString() == type && x.instantMs >= depuisMs)
            r.push_back (x);
    return r;
}

// Order of the keys of a JSON object as they appear in its text.
inline std::vector<juce::String> ordreDesCles (const juce::var& objet)
{
    std::vector<juce::String> cles;
    if (auto* o = objet.getDynamicObject())
        for (auto& p : o->getProperties())
            cles.push_back (p.name.toString());
    return cles;
}

inline juce::RangedAudioParameter& parametre (ReverbeProcessor& p, const char* id)
{
    auto* x = p.parametres().getParameter (id);
    EXPECT_NE (x, nullptr) << id;
    return *x;
}

inline float brut (ReverbeProcessor& p, const char* id)
{
    auto& x = parametre (p, id);
    return x.convertFrom0to1 (x.getValue());
}

// One frame as it goes on the wire.
inline juce::MemoryBlock trame (const std::string& charge, juce::uint32 magie = orvanel::reseau::MAGIE,
                                juce::int64 longueur = -1)
{
    const auto l = (juce::uint32) (longueur < 0 ? (juce::int64) charge.size() : longueur);
    juce::MemoryBlock b;
    const unsigned char entete[8] = { (unsigned char) magie, (unsigned char) (magie >> 8), (unsigned char) (magie >> 16),
                                      (unsigned char) (magie >> 24), (unsigned char) l, (unsigned char) (l >> 8),
                                      (unsigned char) (l >> 16), (unsigned char) (l >> 24) };
    b.append (entete, 8);
    b.append (charge.data(), charge.size());
    return b;
}

// A bare loopback server that speaks raw bytes, to play a misbehaving analyser.
class ServeurBrut
{
public:
    explicit ServeurBrut (int port) { ouvert = ecoute.createListener (port, "127.0.0.1"); }

    // Waits (running the message loop) for the next plug-in connection.
    bool accepter (int delaiMs)
    {
        client.reset();
        return attendre ([this]
        {
            if (ecoute.waitUntilReady (true, 0) == 1)
                client.reset (ecoute.waitForNextConnection());
            return client != nullptr;
        }, delaiMs);
    }

    // Reads one whole frame: magic, length and payload as received.
    bool lireTrame (juce::uint32& magie, juce::uint32& longueur, std::string& charge, int delaiMs)
    {
        unsigned char entete[8];
        if (! lireExactement (entete, 8, delaiMs))
            return false;
        magie = (juce::uint32) entete[0] | ((juce::uint32) entete[1] << 8) | ((juce::uint32) entete[2] << 16)
                | ((juce::uint32) entete[3] << 24);
        longueur = (juce::uint32) entete[4] | ((juce::uint32) entete[5] << 8) | ((juce::uint32) entete[6] << 16)
                   | ((juce::uint32) entete[7] << 24);
        if (longueur > (1u << 22))
            return false;
        charge.assign (longueur, '\0');
        return lireExactement (charge.data(), (int) longueur, delaiMs);
    }

    bool ecrire (const juce::MemoryBlock& b)
    {
        return client != nullptr && client->write (b.getData(), (int) b.getSize()) == (int) b.getSize();
    }

    // True once the plug-in has closed its end (everything it sent is drained).
    bool fermeParLePlugin (int delaiMs)
    {
        char poubelle[4096];
        return attendre ([&]
        {
            const int pret = client->waitUntilReady (true, 0);
            if (pret < 0)
                return true;
            if (pret == 0)
                return false;
            return ::recv (client->getRawSocketHandle(), poubelle, sizeof (poubelle), MSG_DONTWAIT) == 0;
        }, delaiMs);
    }

    void fermer() { client.reset(); }

    bool ouvert = false;
    juce::StreamingSocket ecoute;
    std::unique_ptr<juce::StreamingSocket> client;

private:
    bool lireExactement (void* destination, int n, int delaiMs)
    {
        int lu = 0;
        return attendre ([&]
        {
            if (client->waitUntilReady (true, 0) == 1)
            {
                const auto r = ::recv (client->getRawSocketHandle(), static_cast<char*> (destination) + lu,
                                       (size_t) (n - lu), MSG_DONTWAIT);
                if (r > 0)
                    lu += (int) r;
            }
            return lu == n;
        }, delaiMs);
    }
};
} // namespace essai

// A misbehaving analyser: raw bytes on a real loopback socket. Nothing it sends
// may crash the plug-in or cost it unbounded memory or time; the link stays up
// for bad payloads and is dropped, then re-established, for broken framing.
// Also the end of life of the link's threads.

#include "Commun.h"

#include <dirent.h>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NIMBRA_SOUS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NIMBRA_SOUS_ASAN 1
#endif
#if NIMBRA_SOUS_ASAN
#include <sanitizer/allocator_interface.h>
#endif

using essai::attendre;
using essai::duType;
using essai::pomper;
using essai::trame;

namespace
{
std::string regler (float mix, const std::string& extra = {})
{
    return R"({"type":"regler","parametre":"mix","brut":)" + std::to_string (mix) + extra + "}";
}

// Accepts the processor's connection and checks its first frame byte for byte.
void accueillir (essai::ServeurBrut& serveur)
{
    ASSERT_TRUE (serveur.accepter (4000));
    juce::uint32 magie = 0, longueur = 0;
    std::string charge;
    ASSERT_TRUE (serveur.lireTrame (magie, longueur, charge, 2000));
    EXPECT_EQ (magie, 0x4F525641u);
    EXPECT_EQ (longueur, charge.size());
    EXPECT_EQ (charge.rfind (R"({"type": "bonjour")", 0), 0u) << charge.substr (0, 40);
}

int compter (const char* dossier)
{
    int n = 0;
    if (auto* d = ::opendir (dossier))
    {
        while (auto* e = ::readdir (d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir (d);
    }
    return n;
}

long residentKo()
{
#if NIMBRA_SOUS_ASAN
    // AddressSanitizer holds freed blocks back in its quarantine, which would be
    // counted as resident: give them back first, so that only what is still held
    // counts.
    __sanitizer_purge_allocator();
#endif
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return resident * (long) (sysconf (_SC_PAGESIZE) / 1024);
}
} // namespace

TEST (Entrees, TramesHostiles)
{
    struct Cas
    {
        const char* nom;
        juce::MemoryBlock octets;
        bool coupe;      // the plug-in must drop the connection
        float mixApres;  // Mix once the bytes are handled (25 = untouched)
    };

    std::string imbrique (200000, '[');
    std::string imbriqueValide = regler (10.0f, R"(,"x":)" + std::string (100, '[') + std::string (100, ']'));
    std::string grand = regler (60.0f, R"(,"x":")" + std::string (900000, 'a') + "\"");
    std::string tropGrand = regler (10.0f, R"(,"x":")" + std::string (2u << 20, 'a') + "\"");
    std::string utf8 = regler (10.0f, ",\"x\":\"\xc3\x28\"");
    std::string surrogat = regler (10.0f, ",\"x\":\"\xed\xa0\x80\"");
    juce::MemoryBlock tronquee = trame (regler (10.0f), orvanel::reseau::MAGIE, 100);
    tronquee.setSize (8 + 40);

    const std::vector<Cas> cas = {
        { "pas du JSON", trame ("ceci n'est pas du JSON"), false, 25.0f },
        { "UTF-8 invalide", trame (utf8), false, 25.0f },
        { "surrogat UTF-8", trame (surrogat), false, 25.0f },
        { "200000 crochets ouverts", trame (imbrique), false, 25.0f },
        { "imbrication de 100 niveaux", trame (imbriqueValide), false, 25.0f },
        { "JSON de 900 ko", trame (grand), false, 60.0f },
        { "tableau au lieu d'objet", trame ("[1,2,3]"), false, 25.0f },
        { "charge vide", trame (""), false, 25.0f },
        { "JSON de 2 Mo", trame (tropGrand), true, 25.0f },
        { "mauvaise magie", trame (regler (10.0f), 0x12345678), true, 25.0f },
        { "longueur 0xFFFFFFFF annoncée", trame ("", orvanel::reseau::MAGIE, 0xFFFFFFFFll), true, 25.0f },
        { "longueur 0x7FFFFFFF annoncée", trame ("", orvanel::reseau::MAGIE, 0x7FFFFFFFll), true, 25.0f },
        { "trame tronquée puis fermeture", tronquee, true, 25.0f },
    };

    essai::ServeurBrut serveur (essai::PORT);
    ASSERT_TRUE (serveur.ouvert);

    for (auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        ReverbeProcessor p;
        p.demarrerLien();
        accueillir (serveur);
        ASSERT_TRUE (attendre ([&] { return p.membre().connecte.load(); }, 1000));

        // The plug-in may hang up before a long write is through.
        const bool ecrit = serveur.ecrire (c.octets);
        EXPECT_TRUE (ecrit || c.coupe);
        if (juce::String (c.nom).startsWith ("trame tronqu"))
            serveur.fermer();

        if (c.coupe)
        {
            if (serveur.client != nullptr)
            {
                EXPECT_TRUE (serveur.fermeParLePlugin (1000));
            }
            // It finds the analyser again by itself and says hello anew. The loss
            // is seen on the connection's thread and the next scan comes within
            // 250 ms, so by now `connecte` may already be true again: the new
            // connection waiting to be accepted is the proof.
            accueillir (serveur);
            EXPECT_TRUE (attendre ([&] { return p.membre().connecte.load(); }, 1000));
        }
        else
        {
            pomper (300);
            EXPECT_TRUE (p.membre().connecte);
            EXPECT_FALSE (serveur.fermeParLePlugin (0));
        }
        EXPECT_TRUE (attendre ([&] { return essai::brut (p, "mix") == c.mixApres; }, 1000))
            << essai::brut (p, "mix");

        // Whatever happened, the link works: a valid request is applied.
        ASSERT_TRUE (serveur.ecrire (trame (regler (33.0f))));
        EXPECT_TRUE (attendre ([&] { return essai::brut (p, "mix") == 33.0f; }, 1000));
        serveur.fermer();
    }
}

TEST (Entrees, TramesCoupeesEnMorceauxOuGroupees)
{
    essai::ServeurBrut serveur (essai::PORT);
    ReverbeProcessor p;
    p.demarrerLien();
    accueillir (serveur);

    // Two frames in one write, then one frame in three writes split anywhere.
    auto deux = trame (regler (40.0f));
    deux.append (trame (R"({"type":"regler","parametre":"largeur","brut":20})").getData(),
                 trame (R"({"type":"regler","parametre":"largeur","brut":20})").getSize());
    ASSERT_TRUE (serveur.ecrire (deux));
    EXPECT_TRUE (attendre ([&] { return essai::brut (p, "mix") == 40.0f && essai::brut (p, "largeur") == 20.0f; }, 1000));

    const auto une = trame (regler (70.0f));
    const auto* octets = static_cast<const char*> (une.getData());
    for (auto [debut, fin] : { std::pair<size_t, size_t> { 0, 3 }, { 3, 11 }, { 11, une.getSize() } })
    {
        ASSERT_TRUE (serveur.ecrire (juce::MemoryBlock (octets + debut, fin - debut)));
        pomper (60);
    }
    EXPECT_TRUE (attendre ([&] { return essai::brut (p, "mix") == 70.0f; }, 1000));
    EXPECT_TRUE (p.membre().connecte);
}

TEST (Vie, CinquanteProcesseursNeLaissentRienDerriereEux)
{
    orvanel::moniteur::Moniteur moniteur { nullptr };
    ASSERT_EQ (moniteur.ecouter (essai::PORT), essai::PORT);

    auto cycle = [&] (int i)
    {
        const auto bonjours = duType (moniteur, "bonjour").size();
        auto p = std::make_unique<ReverbeProcessor>();
        p->demarrerLien();
        if (i % 3 == 1)
            attendre ([&] { return duType (moniteur, "bonjour").size() > bonjours; }, 4000); // connected
        else if (i % 3 == 2)
            pomper (3); // scanning or just connected
        const double debut = juce::Time::getMillisecondCounterHiRes();
        p.reset();
        return juce::Time::getMillisecondCounterHiRes() - debut;
    };
    auto auRepos = [&] { return moniteur.nbConnectes() == 0; };

    for (int i = 0; i < 3; ++i)
        cycle (i);
    ASSERT_TRUE (attendre (auRepos, 3000));
    pomper (200);
    const int fils = compter ("/proc/self/task");
    const int descripteurs = compter ("/proc/self/fd");
    const long memoire = residentKo();

    double pire = 0.0;
    for (int i = 0; i < 50; ++i)
        pire = juce::jmax (pire, cycle (i));
    EXPECT_LT (pire, 1000.0) << "slowest destruction, ms";

    EXPECT_TRUE (attendre ([&] { return auRepos() && compter ("/proc/self/fd") <= descripteurs; }, 3000));
    EXPECT_EQ (compter ("/proc/self/task"), fils);
    EXPECT_LE (compter ("/proc/self/fd"), descripteurs);
    EXPECT_LT (residentKo() - memoire, 16 * 1024) << "kB";
}

TEST (Vie, DestructionPendantUnParcoursOuUnEnvoiBloque)
{
    // Nothing listening: the link is scanning or waiting between scans.
    for (int attente : { 0, 2, 20, 300 })
    {
        auto p = std::make_unique<ReverbeProcessor>();
        p->demarrerLien();
        pomper (attente);
        const double debut = juce::Time::getMillisecondCounterHiRes();
        p.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 600.0) << attente;
    }

    // A peer that accepts but never reads: sends end up waiting on a full socket.
    essai::ServeurBrut serveur (essai::PORT);
    ASSERT_TRUE (serveur.ouvert) << "port " << essai::PORT << " pris";
    const int petit = 4096;
    ::setsockopt (serveur.ecoute.getRawSocketHandle(), SOL_SOCKET, SO_RCVBUF, &petit, sizeof (petit));

    auto membre = std::make_unique<orvanel::reseau::Membre> ("Nimbra", "plugin", "1.0.0");
    std::atomic<int> compteur { 0 };
    membre->fournisseur = [&compteur]
    {
        // A long list that changes at every poll, so every poll sends.
        return juce::var (juce::String::repeatedString ("x", 600000) + juce::String (++compteur));
    };
    membre->demarrer();
    ASSERT_TRUE (serveur.accepter (4000));
    ASSERT_TRUE (attendre ([&] { return compteur.load() >= 2; }, 6000));

    std::atomic<bool> fini { false };
    std::thread autre ([&]
    {
        while (! fini)
            membre->envoyer (orvanel::reseau::objet ({ { "type", "mesures" }, { "sec", -6.0 } }));
    });
    pomper (100);
    const double debut = juce::Time::getMillisecondCounterHiRes();
    fini = true;
    autre.join();
    membre.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 1500.0);
}

// A local process posing as the analyser floods the link with valid "regler" frames
// as fast as a loopback socket carries them, for 10 s. The host (this process) must
// keep a bounded memory, a message thread that is idle again at once, an audio
// callback that keeps running, and a link that finds a well-behaved analyser again
// within its normal scan period. Also: a processor built outside a host joins nothing.

#include "Commun.h"

#include <dirent.h>
#include <fstream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sousAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sousAddressSanitizer = true;
#else
constexpr bool sousAddressSanitizer = false;
#endif
#else
constexpr bool sousAddressSanitizer = false;
#endif

using essai::attendre;
using essai::duType;
using essai::pomper;
using essai::trame;

namespace
{
// Resident memory of this process, in bytes.
long long memoireResidente()
{
    std::ifstream f ("/proc/self/status");
    std::string ligne;
    while (std::getline (f, ligne))
        if (ligne.rfind ("VmRSS:", 0) == 0)
            return std::stoll (ligne.substr (6)) * 1024;
    return 0;
}

// Names of this process's threads.
std::vector<std::string> fils()
{
    std::vector<std::string> noms;
    if (DIR* d = ::opendir ("/proc/self/task"))
    {
        while (auto* e = ::readdir (d))
        {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream f (std::string ("/proc/self/task/") + e->d_name + "/comm");
            std::string nom;
            std::getline (f, nom);
            noms.push_back (nom);
        }
        ::closedir (d);
    }
    return noms;
}

std::string regler (const char* id, double brut, const std::string& extra = {})
{
    return std::string (R"({"type":"regler","parametre":")") + id + R"(","brut":)" + std::to_string (brut) + extra + "}";
}
} // namespace

TEST (HorsHote, AucunLienNiFilDeMesures)
{
    orvanel::moniteur::Moniteur moniteur { nullptr };
    ASSERT_EQ (moniteur.ecouter (essai::PORT), essai::PORT);
    {
        ReverbeProcessor p;
        EXPECT_FALSE (p.lienDemarre());
        pomper (2500); // longer than a scan period
        EXPECT_TRUE (duType (moniteur, "bonjour").empty());
        for (const auto& nom : fils())
        {
            EXPECT_NE (nom, "Reseau Orvanel");
            EXPECT_NE (nom, "Nimbra mesures");
        }
    }
}

TEST (Inondation, DixSecondesDeReglerAPleineVitesse)
{
    essai::ServeurBrut inondeur (essai::PORT);
    ASSERT_TRUE (inondeur.ouvert);

    auto processeur = std::make_unique<ReverbeProcessor>();
    auto& p = *processeur;
    p.demarrerLien();
    p.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (inondeur.accepter (4000));
    ASSERT_TRUE (attendre ([&] { return p.membre().connecte.load(); }, 2000));

    // The audio callback runs all along, as in a host.
    std::atomic<bool> fini { false };
    std::atomic<long long> blocs { 0 };
    std::atomic<double> pireBlocMs { 0.0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> tampon (2, 512);
        juce::MidiBuffer midi;
        while (! fini)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    tampon.setSample (c, i, 0.1f * (float) std::sin (0.05 * i));
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            p.processBlock (tampon, midi);
            const auto duree = juce::Time::getMillisecondCounterHiRes() - t0;
            if (duree > pireBlocMs)
                pireBlocMs = duree;
            ++blocs;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // Batches of small frames over five parameters, and now and then a 1 MiB one.
    juce::MemoryBlock lot;
    const char* ids[] = { "mix", "duree", "taille", "largeur", "predelai" };
    for (int i = 0; i < 2000; ++i)
        lot.append (trame (regler (ids[i % 5], 10.0 + (i % 50))).getData(), trame (regler (ids[i % 5], 10.0 + (i % 50))).getSize());
    const auto geante = trame (regler ("mix", 40.0, R"(,"x":")" + std::string ((1u << 20) - 100, 'a') + "\""));
    ASSERT_LE (geante.getSize(), (size_t) (1u << 20) + 8);
    const auto derniere = trame (regler ("mix", 77.0));

    std::atomic<long long> trames { 0 }, octets { 0 };
    std::atomic<bool> arreter { false };
    const int socketInondeur = inondeur.client->getRawSocketHandle();
    auto ecrireTout = [&] (const juce::MemoryBlock& b)
    {
        size_t fait = 0;
        while (fait < b.getSize())
        {
            const auto n = ::send (socketInondeur, static_cast<const char*> (b.getData()) + fait, b.getSize() - fait, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            fait += (size_t) n;
        }
        octets += (long long) b.getSize();
        return true;
    };
    const long long avant = memoireResidente();
    std::thread inondation ([&]
    {
        for (int k = 0; ! arreter; ++k)
        {
            if (! ecrireTout (lot))
                return;
            trames += 2000;
            if (k % 50 == 49 && ecrireTout (geante))
                ++trames;
        }
        if (ecrireTout (derniere))
            ++trames;
    });

    // The message thread: runs as a host's does, while memory and the audio callback are watched.
    long long pire = avant;
    const auto debut = juce::Time::getMillisecondCounterHiRes();
    long long blocsAvant = blocs;
    double prochainControle = debut + 1000.0;
    int secondesSansAudio = 0;
    while (juce::Time::getMillisecondCounterHiRes() - debut < 10000.0)
    {
        if (! bouclejuce::traiterUnMessage (true))
            juce::Thread::sleep (1);
        pire = std::max (pire, memoireResidente());
        if (juce::Time::getMillisecondCounterHiRes() >= prochainControle)
        {
            secondesSansAudio += blocs == blocsAvant;
            blocsAvant = blocs;
            prochainControle += 1000.0;
        }
    }
    arreter = true;
    inondation.join();
    const auto finInondation = juce::Time::getMillisecondCounterHiRes();

    // Idle again: the queue drained.
    while (bouclejuce::traiterUnMessage (true))
        pire = std::max (pire, memoireResidente());
    const double reveilMs = juce::Time::getMillisecondCounterHiRes() - finInondation;

    // The last value sent wins.
    EXPECT_TRUE (attendre ([&] { return essai::brut (p, "mix") == 77.0f; }, 1000)) << essai::brut (p, "mix");

    // The flooder leaves; a well-behaved analyser appears on the next port.
    inondeur.fermer();
    inondeur.ecoute.close();
    orvanel::moniteur::Moniteur bon { nullptr };
    ASSERT_EQ (bon.ecouter (essai::PORT + 1), essai::PORT + 1);
    const double departBon = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (attendre ([&] { return ! duType (bon, "bonjour").empty(); }, 6000));
    const double bonjourMs = duType (bon, "bonjour").front().instantMs - departBon;

    fini = true;
    audio.join();

    const double croissanceMo = (double) (pire - avant) / (1024.0 * 1024.0);
    std::printf ("inondation : %lld trames (%.1f Mo) en 10 s, %.0f trames/s ; %llu perdues\n"
                 "mémoire : +%.1f Mo au plus ; fil des messages au repos %.0f ms après ; "
                 "bonjour au bon analyseur %.0f ms après son arrivée ; pire bloc audio %.2f ms, %lld blocs\n",
                 (long long) trames, (double) octets / 1e6, (double) trames / 10.0,
                 (unsigned long long) p.membre().perdus, croissanceMo, reveilMs, bonjourMs, (double) pireBlocMs,
                 (long long) blocs);

    EXPECT_GT (trames, 100000);
    // AddressSanitizer keeps freed blocks in quarantine (256 MB by default): the bound only
    // says something about a normal build.
    if (! sousAddressSanitizer)
    {
        EXPECT_LE (croissanceMo, 32.0);
    }
    EXPECT_LE (reveilMs, 1000.0);
    // Normal scan period: one scan every 2 s, each port given at most 250 ms.
    EXPECT_LE (bonjourMs, 2000.0 + 6 * 250.0 + 500.0);
    EXPECT_EQ (secondesSansAudio, 0);
}

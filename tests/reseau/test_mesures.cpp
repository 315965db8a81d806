// The measurement feed: 10 ms histories written by the audio callback, and the
// "mesures" summaries sent to the analyser every 0.3 s.

#include "Commun.h"

#include <thread>

using essai::attendre;
using essai::duType;
using orvanel::moniteur::Moniteur;

namespace
{
// Runs the processor on a constant stereo input, in host-sized blocks.
void jouer (ReverbeProcessor& p, int echantillons, float niveau, int bloc)
{
    juce::AudioBuffer<float> tampon (2, bloc);
    juce::MidiBuffer midi;
    while (echantillons > 0)
    {
        const int n = juce::jmin (bloc, echantillons);
        tampon.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (tampon.getWritePointer (c), niveau, n);
        p.processBlock (tampon, midi);
        echantillons -= n;
    }
}

constexpr double MOINS_6_02 = -6.020599913279624; // 10 log10 (0.25)
} // namespace

TEST (Historique, UneEntreeParDixMillisecondesQuelQueSoitLeDecoupage)
{
    struct Cas { double frequence; int blocMesure; int blocHote; };
    const Cas cas[] = { { 44100.0, 441, 512 }, { 48000.0, 480, 2500 }, { 96000.0, 960, 64 } };
    for (auto& c : cas)
    {
        SCOPED_TRACE (c.frequence);
        ReverbeProcessor p;
        p.demarrerLien();
        p.prepareToPlay (c.frequence, c.blocHote);
        jouer (p, 7 * c.blocMesure - 1, 0.5f, c.blocHote);
        EXPECT_EQ (p.mesures().compteur(), 6);
        jouer (p, 1, 0.5f, c.blocHote);
        EXPECT_EQ (p.mesures().compteur(), 7);
        for (int i = 0; i < 7; ++i)
        {
            EXPECT_NEAR (p.mesures().entree (i).entree, MOINS_6_02, 1e-3);
            EXPECT_EQ (p.mesures().entree (i).ducking, 0.0f);
        }
        EXPECT_EQ (p.mesures().entree (7).entree, -120.0f); // not written yet
    }
}

TEST (Historique, LAnneauRepartAuDebutApres1024Entrees)
{
    ReverbeProcessor p;
    p.demarrerLien();
    p.prepareToPlay (48000.0, 480);
    jouer (p, 1024 * 480, 0.5f, 480);
    EXPECT_EQ (p.mesures().compteur(), 1024);
    jouer (p, 480, 0.25f, 480); // entry 1024, 6 dB lower
    EXPECT_EQ (p.mesures().compteur(), 1025);
    EXPECT_NEAR (p.mesures().entree (0).entree, MOINS_6_02 * 2.0, 1e-3);
    EXPECT_NEAR (p.mesures().entree (1).entree, MOINS_6_02, 1e-3);

    // A new rate restarts the entry being gathered but keeps the history.
    jouer (p, 200, 0.5f, 480);
    p.prepareToPlay (96000.0, 480);
    jouer (p, 959, 0.0f, 480);
    EXPECT_EQ (p.mesures().compteur(), 1025);
    jouer (p, 1, 0.0f, 480);
    EXPECT_EQ (p.mesures().compteur(), 1026);
    EXPECT_EQ (p.mesures().entree (1).entree, -120.0f); // silence
}

TEST (Mesures, EnvoyeesToutesLes300msPendantLeSonPuisPlusApresUneSecondeDeSilence)
{
    Moniteur moniteur { nullptr };
    ASSERT_EQ (moniteur.ecouter (essai::PORT), essai::PORT);
    ReverbeProcessor p;
    p.demarrerLien();
    p.prepareToPlay (48000.0, 480);
    ASSERT_TRUE (attendre ([&] { return ! duType (moniteur, "bonjour").empty(); }, 4000));

    // A host audio thread in real time: 1.5 s of a 0.5 constant, then 2 s of silence.
    std::atomic<double> debutSilence { 0.0 };
    std::atomic<double> debutSon { 0.0 };
    std::thread audio ([&]
    {
        auto prochain = std::chrono::steady_clock::now();
        debutSon = juce::Time::getMillisecondCounterHiRes();
        for (int bloc = 0; bloc < 350; ++bloc)
        {
            if (bloc == 150)
                debutSilence = juce::Time::getMillisecondCounterHiRes();
            jouer (p, 480, bloc < 150 ? 0.5f : 0.0f, 480);
            prochain += std::chrono::milliseconds (10);
            std::this_thread::sleep_until (prochain);
        }
    });
    audio.join();
    // Watched until 300 ms past the moment where sending must have stopped, that moment
    // taken from when the silence really began (a loaded machine may start it late).
    const double finGuet = debutSilence.load() + 1000.0 + 350.0 + 300.0;
    attendre ([&] { return juce::Time::getMillisecondCounterHiRes() >= finGuet; }, 10000);

    const auto mesures = duType (moniteur, "mesures");
    std::vector<orvanel::moniteur::Moniteur::Recu> pendantLeSon;
    for (auto& m : mesures)
    {
        // Sums gathered while the input played.
        if (m.instantMs < debutSilence.load() + 50.0)
            pendantLeSon.push_back (m);
        // One second after the input fell silent nothing more is sent.
        EXPECT_LT (m.instantMs, debutSilence.load() + 1000.0 + 350.0);
    }

    ASSERT_GE (pendantLeSon.size(), 3u);
    EXPECT_LE (pendantLeSon.size(), 7u);
    // Every 0.3 s on average; a loaded machine may delay a single one.
    const double moyenne = (pendantLeSon.back().instantMs - pendantLeSon.front().instantMs)
                           / (double) (pendantLeSon.size() - 1);
    EXPECT_GT (moyenne, 250.0);
    EXPECT_LT (moyenne, 400.0);
    for (size_t i = 1; i < pendantLeSon.size(); ++i)
        EXPECT_LT (pendantLeSon[i].instantMs - pendantLeSon[i - 1].instantMs, 700.0);

    // Periods entirely inside the playing stretch.
    const auto& m = pendantLeSon[1].message;
    EXPECT_EQ (essai::ordreDesCles (m),
               (std::vector<juce::String> { "type", "entree", "sec", "reverbe", "ducking", "tempo" }));
    EXPECT_NEAR ((double) m["entree"], MOINS_6_02, 1e-3);
    EXPECT_NEAR ((double) m["sec"], MOINS_6_02, 1e-3);
    EXPECT_TRUE (m["reverbe"].isDouble() || m["reverbe"].isInt());
    EXPECT_GE ((double) m["reverbe"], -150.0);
    EXPECT_NEAR ((double) m["ducking"], 0.0, 1e-9);
    EXPECT_EQ ((double) m["tempo"], 0.0);
}

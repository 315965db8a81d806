// The whole plug-in under load at once: the audio callback at full speed (block
// sizes varying, bypass now and then), the link thread and the measurement
// thread talking to a loopback analyser that keeps sending "regler", Auto
// analyses one after another, an open editor, and the host saving and restoring
// the state from the message thread. The ThreadSanitizer build runs this test to
// look for data races; every build checks that the output stays finite and that
// each party got through.

#include "tests/reseau/Commun.h"

#include "editeur/PluginEditor.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

using essai::attendre;
using essai::duType;
using orvanel::autoreglage::Auto;
using orvanel::moniteur::Moniteur;

namespace
{
const auto* const environnement = ::testing::AddGlobalTestEnvironment (new essai::Environnement());
} // namespace

TEST (Charge, AudioLienMesuresAutoEtEditeurEnMemeTemps)
{
    Moniteur moniteur ([] (const juce::String&) {});
    ASSERT_EQ (moniteur.ecouter (essai::PORT), essai::PORT);

    ReverbeProcessor p;
    p.demarrerLien();
    p.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (attendre ([&] { return p.membre().connecte.load() && ! duType (moniteur, "bonjour").empty(); }, 10000));

    std::atomic<bool> fin { false };
    std::atomic<bool> nonFini { false };
    std::atomic<int64_t> echantillons { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> tampon (2, 256);
        juce::MidiBuffer midi;
        juce::Random alea (1);
        for (int k = 0; ! fin; ++k)
        {
            const int n = k % 8 == 0 ? 1 + k % 255 : 256;
            tampon.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    tampon.setSample (c, i, (alea.nextFloat() * 2.0f - 1.0f) * 0.5f);
            if (k % 50 == 49)
                p.processBlockBypassed (tampon, midi);
            else
                p.processBlock (tampon, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (tampon.getSample (c, i)))
                        nonFini = true;
            echantillons += n;
        }
    });

    std::thread analyseur ([&]
    {
        for (int i = 0; ! fin; ++i)
        {
            moniteur.regler ("mix", 10 + i % 80);
            moniteur.reglerNormalise ("duree", (i % 10) / 10.0);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    auto editeur = std::unique_ptr<juce::AudioProcessorEditor> (p.createEditorIfNeeded());
    ASSERT_NE (editeur, nullptr);
    editeur->setVisible (true);

    // Message thread: Auto clicked whenever it is idle or applied (which puts the
    // previous settings back), the state saved and restored, the tail asked for.
    // At least three seconds, and until two analyses have been applied.
    const double debut = juce::Time::getMillisecondCounterHiRes();
    int appliquees = 0;
    juce::MemoryBlock etat;
    while (true)
    {
        const double ecoule = juce::Time::getMillisecondCounterHiRes() - debut;
        if ((ecoule > 3000.0 && appliquees >= 2) || ecoule > 120000.0)
            break;
        essai::pomper (20);
        const auto e = p.autoReglage().etatActuel();
        if (e == Auto::applique)
            ++appliquees;
        if (e == Auto::repos || e == Auto::echec || e == Auto::applique)
            p.autoReglage().clic (p.parametres());
        p.getStateInformation (etat);
        p.setStateInformation (etat.getData(), (int) etat.getSize());
        EXPECT_GT (p.getTailLengthSeconds(), 0.0);
    }

    fin = true;
    audio.join();
    analyseur.join();

    EXPECT_FALSE (nonFini.load());
    EXPECT_GE (appliquees, 2) << p.autoReglage().messageActuel();
    EXPECT_FALSE (duType (moniteur, "mesures").empty());
    EXPECT_GT (duType (moniteur, "parametres").size(), 2u);

    // Once Auto is quiet, a request from the analyser still lands.
    ASSERT_TRUE (attendre ([&] { return p.autoReglage().etatActuel() != Auto::calcul; }, 60000));
    EXPECT_GT (moniteur.regler ("largeur", 37.0), 0);
    EXPECT_TRUE (attendre ([&] { return essai::brut (p, "largeur") == 37.0f; }, 5000));

    std::cout << "[ charge   ] " << echantillons.load() << " samples in "
              << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - debut) << " ms, "
              << appliquees << " Auto analyses applied, " << duType (moniteur, "mesures").size()
              << " \"mesures\" messages" << std::endl;
    editeur.reset();
}

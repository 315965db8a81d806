// A hundred instances, one after the other, each with its threads running, a
// connection to a loopback analyser and an editor opened then closed. None may
// hang, and none may leave a thread, a socket or a connection behind (the
// AddressSanitizer build adds LeakSanitizer's check for memory at exit).

#include "tests/reseau/Commun.h"

#include "editeur/PluginEditor.h"

#include <algorithm>
#include <iostream>
#include <vector>

using essai::attendre;
using essai::duType;
using orvanel::moniteur::Moniteur;

namespace
{
const auto* const environnement = ::testing::AddGlobalTestEnvironment (new essai::Environnement());

int entrees (const char* dossier)
{
    return juce::File (dossier).getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
}

// Creates, connects, plays, opens and closes an editor, destroys. False if the
// instance never greeted the analyser.
bool uneVie (Moniteur& moniteur, size_t bonjoursAvant)
{
    auto p = std::make_unique<ReverbeProcessor>();
    p->demarrerLien();
    p->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> tampon (2, 512);
    juce::MidiBuffer midi;
    for (int k = 0; k < 20; ++k)
    {
        for (int c = 0; c < 2; ++c)
            tampon.setSample (c, 0, 0.5f);
        p->processBlock (tampon, midi);
    }

    const bool salue = attendre ([&] { return duType (moniteur, "bonjour").size() > bonjoursAvant; }, 10000);

    std::unique_ptr<juce::AudioProcessorEditor> editeur (p->createEditorIfNeeded());
    if (editeur != nullptr)
        editeur->setVisible (true);
    essai::pomper (5);
    editeur.reset();
    p.reset();
    return salue;
}
} // namespace

TEST (DureeDeVie, CentInstancesSansFuiteNiBlocage)
{
    Moniteur moniteur ([] (const juce::String&) {});
    ASSERT_EQ (moniteur.ecouter (essai::PORT), essai::PORT);

    // One instance first: JUCE starts its shared threads and singletons once.
    ASSERT_TRUE (uneVie (moniteur, 0));
    ASSERT_TRUE (attendre ([&] { return moniteur.nbConnectes() == 0; }, 10000));
    essai::pomper (100);
    const int fils = entrees ("/proc/self/task");
    const int descripteurs = entrees ("/proc/self/fd");

    std::vector<double> durees;
    for (int i = 0; i < 100; ++i)
    {
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (uneVie (moniteur, duType (moniteur, "bonjour").size())) << "instance " << i;
        durees.push_back (juce::Time::getMillisecondCounterHiRes() - t0);
    }

    // Every connection seen closed by the analyser, no thread nor descriptor
    // left per instance (a little slack for the analyser's own bookkeeping).
    EXPECT_TRUE (attendre ([&] { return moniteur.nbConnectes() == 0; }, 10000)) << moniteur.nbConnectes();
    essai::pomper (200);
    EXPECT_LE (entrees ("/proc/self/task"), fils + 4);
    EXPECT_LE (entrees ("/proc/self/fd"), descripteurs + 4);
    EXPECT_EQ (duType (moniteur, "bonjour").size(), 101u);

    std::sort (durees.begin(), durees.end());
    std::cout << "[ vie      ] per instance: median " << juce::roundToInt (durees[50]) << " ms, max "
              << juce::roundToInt (durees.back()) << " ms" << std::endl;
}

// Every seed of the fuzzers and every input that once found a fault, replayed
// through the same entry points the fuzzers drive (fuzz/cibles).

#include "fuzz/Cibles.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
// Feeds each saved file to the entry point that matches its folder and turns any fault reported on
// the way into a test failure. The fault handler receives only a short text, so the path of the
// current file is kept in a shared variable, set before each call.
juce::String fichierCourant;

void signaler (const char* quoi)
{
    ADD_FAILURE() << quoi << " (" << fichierCourant << ")";
}

struct Cible
{
    const char* nom;
    void (*entree) (const uint8_t*, size_t);
};

// The name is also the subfolder searched under both roots, so the two must stay in step.
const Cible CIBLES[] = { { "etat", durcir::etat },
                         { "lien", durcir::lien },
                         { "auto", durcir::analyseAuto },
                         { "arguments", durcir::arguments } };
} // namespace

TEST (Rejeu, GrainesEtFautesTrouvees)
{
    durcir::surFaute (signaler);
    for (const auto& cible : CIBLES)
    {
        int nombre = 0;
        for (const char* racine : { NIMBRA_GRAINES, NIMBRA_CAS })
        {
            const juce::File dossier = juce::File (racine).getChildFile (cible.nom);
            for (const auto& f : dossier.findChildFiles (juce::File::findFiles, false))
            {
                if (f.getFileName().startsWithChar ('.'))
                    continue;
                juce::MemoryBlock octets;
                ASSERT_TRUE (f.loadFileAsData (octets)) << f.getFullPathName();
                fichierCourant = f.getFullPathName();
                cible.entree (static_cast<const uint8_t*> (octets.getData()), octets.getSize());
                ++nombre;
            }
        }
        // A wrong path yields no files and would otherwise pass unnoticed.
        EXPECT_GT (nombre, 0) << cible.nom;
    }
    durcir::surFaute (nullptr);
}

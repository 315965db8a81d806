#include "autoreglage/MotsCles.h"

#include <gtest/gtest.h>

using namespace orvanel::mixauto;

namespace
{
juce::String u (const char* s) { return juce::String::fromUTF8 (s); }

struct CasNom
{
    const char* nom;
    Issue attendu;
};

const CasNom NOMS[] = {
    { "Drum Bus", Issue::groupe },          // "bus" wins over "drum"
    { "Output 2", Issue::groupe },          // starts with "output"
    { "Vox Out", Issue::voix },             // "out" not at the start
    { "BD 01", Issue::kick },               // "bd" at the start, after lower-casing
    { "Subdrive", Issue::sub },             // "bd" not at the start
    { "Kit Snare", Issue::snare },          // snare before BATTERIE
    { "Snd FX", Issue::snare },             // starts with "sn", before EFFETS
    { "Backing Vox", Issue::choeurs },      // CHOEURS before VOIX
    { "Lead Vox Rap", Issue::voix },        // VOIX before MELODIQUES
    { "Lead Guitar", Issue::melodiques },
    { "Trim", Issue::aucune },              // "rim" after a letter
    { "Rim Shot", Issue::snare },
    { "Trim rim", Issue::snare },           // every occurrence is tried
    { "Prime", Issue::aucune },
    { "CHŒUR", Issue::aucune },             // only A..Z are lower-cased: "chŒur"
    { "CHOEUR", Issue::choeurs },
    { "chœur 2", Issue::choeurs },
    { "Sub Bass", Issue::sub },             // SUB before BASSES
    { "   ", Issue::aucune },
    { "", Issue::aucune },
    { "  Kick  ", Issue::kick },            // trimmed
    { "Out 1", Issue::groupe },             // "out " with its space
    { "Outro Pad", Issue::nappes },         // "out" without the space is no output
    { "FX Bus 3", Issue::groupe },
    { "Master", Issue::groupe },
    { "A/B", Issue::groupe },
    { "Kicker", Issue::kick },
    { "Hi-Hat", Issue::charleys },
    { "808", Issue::sub },
    { "Bss DI", Issue::basse },
    { "Riser 4", Issue::effets },
    { "Rhodes", Issue::nappes },
    { "Synth Arp", Issue::melodiques },
    { "Timbale", Issue::aucune },
    { "Audio 12", Issue::aucune },
};
} // namespace

TEST (MotsCles, nomsDePistes)
{
    for (const auto& c : NOMS)
        EXPECT_EQ (examiner (u (c.nom)), c.attendu) << c.nom;
}

TEST (MotsCles, contientCherchePartoutSansFrontiereDeMot)
{
    EXPECT_TRUE (contient ("overheads", { "head" }));
    EXPECT_TRUE (contient ("abc", { "zz", "c" }));
    EXPECT_FALSE (contient ("abc", { "abcd", "B" }));
    EXPECT_FALSE (contient ("", { "a" }));
    EXPECT_TRUE (contient ("x", { "" }));
    EXPECT_FALSE (contient ("x", {}));
}

TEST (MotsCles, normalisationAsciiSeulement)
{
    EXPECT_EQ (normaliser (u ("  BD Été\t")), u ("bd Été").toStdString());
    EXPECT_EQ (normaliser (u ("CHŒUR")), u ("chŒur").toStdString());
}

TEST (MotsCles, choixDeLaVoix)
{
    struct Cas { const char* nom; double attaques; bool rap; };
    const Cas cas[] = {
        { "Lead Vox Rap", 0.0, true },   // the name says rap
        { "RAP vox", 0.0, true },        // full case mapping this time
        { "Vox Chant", 9.0, false },     // the name says sung, whatever the sound
        { "Singing Vox", 9.0, false },
        { "Vox", 3.0, true },            // the sound decides at 3 onsets per second
        { "Vox", 2.99, false },
    };
    for (const auto& c : cas)
        EXPECT_EQ (voixRap (u (c.nom), c.attaques), c.rap) << c.nom << " " << c.attaques;
}

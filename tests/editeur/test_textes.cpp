// Value texts, fonts and palettes shared by the editor's drawings.

#include "editeur/Apparence.h"
#include "editeur/Palette.h"
#include "reverbe/Parametres.h"

#include <gtest/gtest.h>

TEST (ControlesTextes, ValeursAvecVirguleEtUnite)
{
    struct Cas { juce::String (*f) (double); double x; const char* attendu; };
    const Cas cas[] = {
        { millisecondes, 0.0, "0,0 ms" },
        { millisecondes, 4.3, "4,3 ms" },
        { millisecondes, 9.96, "10,0 ms" }, // one decimal chosen from the unrounded value
        { millisecondes, 10.0, "10 ms" },
        { millisecondes, 200.0, "200 ms" },
        { millisecondes, 12.5, "12 ms" },   // halves go to the even neighbour
        { hertz, 20.0, "20 Hz" },
        { hertz, 999.6, "1000 Hz" },
        { hertz, 1000.0, "1,0 kHz" },
        { hertz, 9000.0, "9,0 kHz" },
        { hertz, 9999.0, "10,0 kHz" },
        { hertz, 10000.0, "10 kHz" },
        { hertz, 12500.0, "12 kHz" },
        { hertz, 20000.0, "20 kHz" },
        { secondes, 0.2, "0,20 s" },
        { secondes, 0.5, "0,50 s" },
        { secondes, 0.999, "1,00 s" },
        { secondes, 1.0, "1,0 s" },
        { secondes, 1.8, "1,8 s" },
        { secondes, 10.0, "10,0 s" },
    };
    for (const auto& k : cas)
        EXPECT_EQ (k.f (k.x), juce::String (juce::CharPointer_UTF8 (k.attendu))) << "x = " << k.x;
}

// The knobs' end labels, written from the parameters' ranges.
TEST (ControlesTextes, BornesDesBoutons)
{
    struct Cas { int i; const char* debut; const char* fin; };
    const Cas cas[] = {
        { reverbe::iDuree, "0,2 s", "10 s" }, { reverbe::iPredelai, "0", "200" }, { reverbe::iAigus, "1k", "20k" },
        { reverbe::iGraves, "20", "1k" },     { reverbe::iDucking, "0", "100" },
    };
    for (const auto& k : cas)
    {
        EXPECT_STREQ (texteBorne (k.i, false), k.debut) << reverbe::PARAMETRES[k.i].id;
        EXPECT_STREQ (texteBorne (k.i, true), k.fin) << reverbe::PARAMETRES[k.i].id;
    }
}

TEST (ControlesTextes, ForceDesCouleurs)
{
    // Light palette: every strength from 0.45 up is fully opaque.
    EXPECT_EQ (CLAIR.force (CLAIR.texteDiscret, 0.7f).getARGB(), 0xff6d6a80u);
    EXPECT_EQ (CLAIR.force (CLAIR.texteDiscret, 0.45f).getAlpha(), 0xff);
    // Dark palette: the strength is the alpha, rounded to 8 bits.
    EXPECT_EQ (SOMBRE.force (SOMBRE.texteDiscret, 0.5f).getARGB(), 0x80e8f0f7u);
    EXPECT_EQ (SOMBRE.force (SOMBRE.valeur, 0.9f).getAlpha(), 230);
    // The colour itself is kept, only the alpha changes.
    EXPECT_EQ (SOMBRE.force (SOMBRE.accent, 0.45f).withAlpha ((juce::uint8) 0xff), SOMBRE.accent);
}

TEST (ControlesTextes, PalettesEtGlaces)
{
    EXPECT_EQ (paletteActuelle, &SOMBRE); // before any editor exists
    EXPECT_EQ (SOMBRE.grille.getARGB(), 0x177cc8f5u);
    EXPECT_EQ (SOMBRE.grilleForte.getARGB(), 0x307cc8f5u);
    EXPECT_EQ (SOMBRE.valeur, reverbe::glacierClair);
    EXPECT_EQ (SOMBRE.fondActif.getARGB(), 0xff0b3552u);
    EXPECT_EQ (CLAIR.choixBas.getARGB(), 0xff3a9ad9u);
    EXPECT_EQ (CLAIR.fondInfobulle.getARGB(), 0xffffffffu);
    EXPECT_FLOAT_EQ (CLAIR.intensite, 2.25f);
    EXPECT_FLOAT_EQ (SOMBRE.intensite, 1.0f);
}

TEST (ControlesTextes, Polices)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto p = police (15.0f, true);
    EXPECT_FLOAT_EQ (p.getHeight(), 15.0f);
    EXPECT_TRUE (p.isBold());
    EXPECT_FALSE (police (11.5f, false).isBold());

    const auto m = chasse (12.5f, true);
    EXPECT_EQ (m.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_EQ (m.getTypefaceStyle(), "Bold");
    EXPECT_EQ (chasse (12.5f, false).getTypefaceStyle(), "Regular");
    // Monospaced: the figures all take the same width.
    EXPECT_FLOAT_EQ (m.getStringWidthFloat ("1111"), m.getStringWidthFloat ("8888"));
}

TEST (ControlesTextes, SuiviNeRappelleQuAuChangement)
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<bool> rappels;
    orvanel::theme::Suivi suivi ([&] (bool sombre) { rappels.push_back (sombre); });
    const bool systeme = juce::Desktop::getInstance().isDarkModeActive();
    EXPECT_EQ (suivi.sombre, systeme);
    EXPECT_TRUE (rappels.empty()) << "no call at construction";

    suivi.darkModeSettingChanged(); // a notification without a change
    EXPECT_TRUE (rappels.empty());

    suivi.sombre = ! systeme; // as if the system had changed since the last look
    suivi.darkModeSettingChanged();
    ASSERT_EQ (rappels.size(), 1u);
    EXPECT_EQ (rappels[0], systeme);
    EXPECT_EQ (suivi.sombre, systeme);

    suivi.rappel = nullptr; // an unset callback is simply skipped
    suivi.sombre = ! systeme;
    suivi.darkModeSettingChanged();
    EXPECT_EQ (suivi.sombre, systeme);
}

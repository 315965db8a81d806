// Value texts and typed units keyed on each parameter's Affichage: the host's texts
// (decimal point), the French texts of the editor and the renderer (decimal comma and
// unit), and the units a typed value may carry. Each row is what the processor, the
// editor and the renderer printed with their own code before they shared this one.

#include "reverbe/Textes.h"

#include <gtest/gtest.h>

#include <string>

using reverbe::Affichage;

TEST (Textes, UneLigneParAffichage)
{
    struct Cas
    {
        Affichage affichage;
        // Held in the display's base unit, so frequencies are given in Hz even where the French
        // text shows kHz.
        double v;
        const char* hote;
        const char* fr;
    };
    // The rows cluster around the thresholds where the format changes. The threshold is tested
    // before rounding: 9.96 ms is below 10, so it keeps one decimal and prints "10.0", while 10.0
    // prints "10". Likewise 999.6 stays in Hz as "1000 Hz", but 1000.0 becomes "1,0 kHz". 9999 Hz
    // still gets a decimal ("10,0 kHz") and 10000 none. The host text never switches to kHz.
    const Cas cas[] = {
        { Affichage::secondes, 0.2, "0.20", "0,20 s" },
        { Affichage::secondes, 0.5, "0.50", "0,50 s" },
        { Affichage::secondes, 0.999, "1.00", "1,00 s" }, // decimals chosen from the unrounded value
        { Affichage::secondes, 1.0, "1.0", "1,0 s" },
        { Affichage::secondes, (double) 1.8f, "1.8", "1,8 s" }, // single-precision noise rounded away
        { Affichage::secondes, 10.0, "10.0", "10,0 s" },
        { Affichage::millisecondes, 0.0, "0.0", "0,0 ms" },
        { Affichage::millisecondes, 4.3, "4.3", "4,3 ms" },
        { Affichage::millisecondes, 9.94, "9.9", "9,9 ms" },
        { Affichage::millisecondes, 9.96, "10.0", "10,0 ms" },
        { Affichage::millisecondes, 10.0, "10", "10 ms" },
        { Affichage::millisecondes, 12.5, "12", "12 ms" }, // halves go to the even neighbour
        { Affichage::millisecondes, 200.0, "200", "200 ms" },
        { Affichage::hertz, 20.0, "20", "20 Hz" },
        { Affichage::hertz, 141.4, "141", "141 Hz" },
        { Affichage::hertz, 999.6, "1000", "1000 Hz" },
        { Affichage::hertz, 1000.0, "1000", "1,0 kHz" },
        { Affichage::hertz, 4472.4, "4472", "4,5 kHz" },
        { Affichage::hertz, 9000.0, "9000", "9,0 kHz" },
        { Affichage::hertz, 9999.0, "9999", "10,0 kHz" },
        { Affichage::hertz, 10000.0, "10000", "10 kHz" },
        { Affichage::hertz, 12500.0, "12500", "12 kHz" },
        { Affichage::hertz, 20000.0, "20000", "20 kHz" },
        { Affichage::pourcent, 0.0, "0", "0 %" },
        { Affichage::pourcent, 25.0, "25", "25 %" },
        { Affichage::pourcent, 100.0, "100", "100 %" },
    };
    for (const auto& c : cas)
    {
        EXPECT_EQ (reverbe::texteHote (c.affichage, c.v), c.hote) << c.v;
        EXPECT_EQ (reverbe::texteFr (c.affichage, c.v), c.fr) << c.v;
    }
    // The shortcuts with a fixed unit follow the same thresholds: 163.04 is above 10 ms and loses
    // its decimals, 200 is below 1000 and stays in Hz.
    EXPECT_EQ (reverbe::secondesFr (1.8), "1,8 s");
    EXPECT_EQ (reverbe::millisecondesFr (163.04), "163 ms");
    EXPECT_EQ (reverbe::hertzFr (200.0), "200 Hz");
}

TEST (Textes, UnitesSaisies)
{
    // Flattens the list into one string, so a single comparison pins the suffixes, their factors
    // and their order. A leading "=1.000000" is the empty suffix: a bare number is taken in the
    // parameter's own unit.
    const auto suffixes = [] (Affichage a)
    {
        std::string s;
        for (const auto& u : reverbe::unitesAcceptees (a))
            s += std::string (u.suffixe) + "=" + std::to_string (u.facteur) + " ";
        return s;
    };
    // The factor multiplies the typed number to reach the parameter's unit: "250 ms" gives 250 *
    // 0.001 = 0.25 s.
    EXPECT_EQ (suffixes (Affichage::secondes), "=1.000000 s=1.000000 ms=0.001000 ");
    EXPECT_EQ (suffixes (Affichage::millisecondes), "=1.000000 ms=1.000000 s=1000.000000 ");
    EXPECT_EQ (suffixes (Affichage::hertz), "=1.000000 hz=1.000000 k=1000.000000 khz=1000.000000 ");
    EXPECT_EQ (suffixes (Affichage::pourcent), "=1.000000 %=1.000000 ");
    EXPECT_EQ (suffixes (Affichage::choix), "=1.000000 ");
}

TEST (Textes, SaisieLueDansLUniteDuParametreEtSaPlage)
{
    // What the editor's field and the renderer's --set both read: the number in the
    // parameter's unit, the refusal's kind otherwise.
    using reverbe::Refus;
    struct Cas
    {
        int i;
        const char* texte;
        // Expressed in the parameter's unit, after the suffix has been applied.
        double attendu; // when refus is aucun
        Refus refus;
    };
    // The range applies after conversion: "250 ms" passes as 0.25 s although 250 exceeds the
    // maximum of 10. A known unit of another kind ("2,5 Hz" for a duration) is unreadable, not out
    // of range, and so are "nan" and "1e999", which overflows a double. The escaped bytes are
    // UTF-8 no-break spaces: alone they count as empty input, before a unit they are skipped. Case
    // is ignored, as "3.5S" shows.
    const Cas cas[] = {
        { reverbe::iDuree, "2,5 s", 2.5, Refus::aucun },
        { reverbe::iDuree, "250 ms", 0.25, Refus::aucun },
        { reverbe::iDuree, " 3.5S ", 3.5, Refus::aucun },
        { reverbe::iDuree, "0,2", 0.2, Refus::aucun }, // the minimum, in single precision
        { reverbe::iDuree, "10", 10.0, Refus::aucun },
        { reverbe::iDuree, "0.19", 0.0, Refus::horsPlage },
        { reverbe::iDuree, "10,001", 0.0, Refus::horsPlage },
        { reverbe::iDuree, "25 s", 0.0, Refus::horsPlage },
        { reverbe::iDuree, "2,5 Hz", 0.0, Refus::illisible },
        { reverbe::iDuree, "deux", 0.0, Refus::illisible },
        { reverbe::iDuree, "1,5,2", 0.0, Refus::illisible },
        { reverbe::iDuree, "nan", 0.0, Refus::illisible },
        { reverbe::iDuree, "1e999", 0.0, Refus::illisible },
        { reverbe::iDuree, " \xc2\xa0", 0.0, Refus::vide },
        { reverbe::iPredelai, "0,1 s", 100.0, Refus::aucun },
        { reverbe::iPredelai, "12,5 ms", 12.5, Refus::aucun },
        { reverbe::iAigus, "4,5k", 4500.0, Refus::aucun },
        { reverbe::iAigus, "9 kHz", 9000.0, Refus::aucun },
        { reverbe::iAigus, "800 Hz", 0.0, Refus::horsPlage },
        { reverbe::iGraves, "0,15k", 150.0, Refus::aucun },
        { reverbe::iMix, "40 %", 40.0, Refus::aucun },
        { reverbe::iMix, "40\xe2\x80\xaf%", 40.0, Refus::aucun },
        { reverbe::iMix, "+40", 40.0, Refus::aucun },
        { reverbe::iMix, "-0.5", 0.0, Refus::horsPlage },
        { reverbe::iMix, "40 ms", 0.0, Refus::illisible },
    };
    for (const auto& c : cas)
    {
        const auto s = reverbe::lireSaisie (c.i, c.texte);
        EXPECT_EQ (s.refus, c.refus) << c.texte;
        // A value is present exactly when nothing was refused, so callers may test either one.
        EXPECT_EQ (s.valeur.has_value(), c.refus == Refus::aucun) << c.texte;
        // EXPECT_EQ doesn't stop the test, and dereferencing an empty optional is undefined.
        if (s.valeur)
        {
            // Compared as floats, so that rounding in the double multiplication by a factor can't
            // fail a row.
            EXPECT_EQ ((float) *s.valeur, (float) c.attendu) << c.texte;
        }
    }
}

TEST (Textes, RefusDitPourquoiEtCeQuiEstAttendu)
{
    using reverbe::Refus;
    // Out of range, the message quotes the input and gives the limits only; unreadable input also
    // gets examples.
    EXPECT_EQ (reverbe::messageRefus (reverbe::iDuree, "25 s", Refus::horsPlage),
               "« 25 s » est hors plage : tape une valeur de 0,2 à 10 s.");
    EXPECT_EQ (reverbe::messageRefus (reverbe::iDuree, "deux", Refus::illisible),
               "Je ne lis pas « deux » : tape une valeur de 0,2 à 10 s, par exemple « 2,5 s » ou « 250 ms ».");
    // With nothing typed there is nothing to quote, so the sentence starts at the request.
    EXPECT_EQ (reverbe::messageRefus (reverbe::iAigus, "", Refus::vide),
               "Tape une valeur de 1000 à 20000 Hz, par exemple « 4,5k » ou « 12000 Hz ».");
    // Every example a message gives is itself accepted.
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
    {
        const auto& p = reverbe::PARAMETRES[i];
        if (p.affichage == Affichage::choix || p.affichage == Affichage::interrupteur)
            continue;
        const auto exemples = reverbe::exemplesSaisie (i);
        // Restarting one byte past the last match is enough to reach the next opening quote.
        for (size_t debut = exemples.find ("« "); debut != std::string::npos; debut = exemples.find ("« ", debut + 1))
        {
            const auto fin = exemples.find (" »", debut);
            // The opening quote takes two bytes in UTF-8 and its space one, hence 3. For "« 2,5 s
            // »" at 0, the closing match is at 8 and the length is 8 - 0 - 3 = 5.
            const auto exemple = exemples.substr (debut + 3, fin - debut - 3);
            EXPECT_TRUE (reverbe::lireSaisie (i, exemple).valeur) << p.id << " : " << exemple;
        }
    }
}

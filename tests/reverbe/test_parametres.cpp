// The parameter list as the rest of the code reads it: the README's table, the
// snapshot's rounding and the tempo helpers.

#include "reverbe/Parametres.h"
#include "reverbe/Synchro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace
{
using reverbe::Affichage;
using reverbe::PARAMETRES;

// The newline belongs to the marker, so the table starts right after it. A README with CRLF line
// ends would not match.
const std::string DEBUT = "<!-- parametres:debut -->\n";
const std::string FIN = "<!-- parametres:fin -->\n";

// %g drops trailing zeros and keeps six significant digits: 0.2 and 20000 print as such, while
// 1000000 would become 1e+06.
std::string nombre (double v)
{
    char texte[32];
    std::snprintf (texte, sizeof texte, "%g", v);
    return texte;
}

std::string plage (const reverbe::Parametre& p)
{
    std::string s;
    if (p.affichage == Affichage::interrupteur)
        return "off / on";
    if (p.affichage == Affichage::choix)
    {
        for (int k = 0; k < p.nbChoix; ++k)
            s += (k > 0 ? ", " : "") + std::string (p.choix[k]);
        return s;
    }
    // The en dash is given as its UTF-8 bytes, so the text does not depend on how the compiler
    // reads the source.
    s = nombre (p.min) + " \xE2\x80\x93 " + nombre (p.max);
    std::string notes;
    // A centre of 0 means none is set. It counts as geometric when its square equals min x max:
    // for 1000 to 20000 that is about 4472. With a minimum of 0 the quotient is infinite, the test
    // fails and the centre is printed as a number.
    if (p.centre != 0.0)
        notes = std::abs (p.centre * p.centre / (p.min * p.max) - 1.0) < 1e-9 ? "geometric"
                                                                              : nombre (p.centre) + " at mid-travel";
    if (p.loi != nullptr)
        notes += (notes.empty() ? "" : ", ") + std::string (p.loi);
    return notes.empty() ? s : s + " (" + notes + ")";
}

std::string defaut (const reverbe::Parametre& p)
{
    if (p.affichage == Affichage::interrupteur)
        return p.defaut != 0.0 ? "on" : "off";
    // A choice's default is an index stored as a number, so it must be a whole value below
    // nbChoix.
    if (p.affichage == Affichage::choix)
        return p.choix[(int) p.defaut];
    return nombre (p.defaut);
}

// The README's parameter table, built from the list.
std::string tableau()
{
    std::string t = "| ID | name | range | default | unit |\n|---|---|---|---|---|\n";
    for (const auto& p : PARAMETRES)
    {
        // The order here must follow the header above; nothing else ties a cell to its column.
        const std::string cellules[] = { "`" + std::string (p.id) + "`", p.nom, plage (p), defaut (p), p.unite };
        t += "|";
        // An empty cell, such as the unit of a parameter without one, gets a single space instead
        // of two.
        for (const auto& c : cellules)
            t += c.empty() ? " |" : " " + c + " |";
        t += "\n";
    }
    return t;
}
} // namespace

// The README's table is the list's. With NIMBRA_ECRIRE_README=1 the test writes the
// block instead of comparing it.
TEST (Parametres, LeTableauDuReadmeEstCeluiDuCode)
{
    // Binary mode keeps the line ends as they are, so the positions found are byte positions and a
    // rewrite leaves the rest of the file unchanged.
    std::ifstream lu (NIMBRA_README, std::ios::binary);
    ASSERT_TRUE (lu) << NIMBRA_README;
    std::stringstream tampon;
    tampon << lu.rdbuf();
    const std::string readme = tampon.str();

    const auto debut = readme.find (DEBUT);
    const auto fin = readme.find (FIN);
    ASSERT_NE (debut, std::string::npos) << "the README has no " << DEBUT;
    ASSERT_NE (fin, std::string::npos) << "the README has no " << FIN;
    // With the markers swapped, fin - contenu would wrap around as an unsigned value, and writing
    // would duplicate or drop text.
    ASSERT_LT (debut, fin);
    const auto contenu = debut + DEBUT.size();

    const char* ecrire = std::getenv ("NIMBRA_ECRIRE_README");
    if (ecrire != nullptr && std::string (ecrire) == "1")
    {
        // The whole file is already in memory, so truncating it here loses nothing. The first
        // piece ends with the opening marker and the last begins with the closing one, so both
        // remain for the next run.
        std::ofstream (NIMBRA_README, std::ios::binary)
            << readme.substr (0, contenu) << tableau() << readme.substr (fin);
        // A run that writes compares nothing; a second run without the variable is needed to check
        // the result.
        return;
    }
    EXPECT_EQ (readme.substr (contenu, fin - contenu), tableau())
        << "run the test with NIMBRA_ECRIRE_README=1 to write the README's table";
}

TEST (Parametres, ArrondiDeLInstantane)
{
    using reverbe::arrondiAuPas;
    struct Cas
    {
        int i;
        float brut, attendu;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Halves go down for the choices and the switch: 2.5 gives 2, 3.5 gives 3 and 0.5 stays off,
    // which also rules out rounding to even. Mix takes 24.5 up to 25. Out-of-range values end at
    // the nearest limit, and NaN gives 0 for Synchro.
    const Cas cas[] = {
        { reverbe::iType, 2.5f, 2.0f },       { reverbe::iType, 3.5f, 3.0f },      { reverbe::iType, 7.0f, 3.0f },
        { reverbe::iType, -0.6f, 0.0f },      { reverbe::iSynchro, 4.5f, 4.0f },   { reverbe::iSynchro, 12.0f, 5.0f },
        { reverbe::iSynchro, nan, 0.0f },     { reverbe::iToutwet, 0.5f, 0.0f },   { reverbe::iToutwet, 0.51f, 1.0f },
        { reverbe::iDuree, 0.2f, 0.2f },      { reverbe::iDuree, 1.236f, 1.24f },   { reverbe::iPredelai, 33.37f, 33.4f },
        { reverbe::iMix, 24.5f, 25.0f },      { reverbe::iAigus, 4472.4f, 4472.0f },
    };
    for (const auto& c : cas)
        EXPECT_NEAR (arrondiAuPas (c.i, c.brut), c.attendu, 1e-5) << PARAMETRES[c.i].id << " " << c.brut;

    EXPECT_EQ (reverbe::indiceDe ("graves"), reverbe::iGraves);
    EXPECT_EQ (reverbe::indiceDe ("GRAVES"), -1);
    EXPECT_EQ (reverbe::indiceDe (""), -1);
}

TEST (Synchro, TempoEtNoteSansPlafond)
{
    // NaN fails every ordered comparison, so a check for bpm <= 0 alone would let it through to
    // the note lengths.
    for (double bpm : { 0.0, -40.0, std::nan ("") })
        EXPECT_EQ (reverbe::tempoEffectif (bpm), reverbe::TEMPO_DEFAUT) << bpm;
    EXPECT_EQ (reverbe::tempoEffectif (93.5), 93.5);

    // 1/8 at 30 BPM: a second, which the pre-delay caps at 500 ms.
    EXPECT_DOUBLE_EQ (reverbe::dureeNoteLibreMs (5, 30.0), 1000.0);
    // A beat at 30 BPM lasts 60000 / 30 = 2000 ms, so the eighth is 1000 ms before the cap.
    EXPECT_DOUBLE_EQ (reverbe::dureeNoteMs (5, 30.0), reverbe::PREDELAI_MAX_MS);
    // At 120 BPM none of the notes exceeds the cap, so both functions must agree.
    for (int note = 1; note < reverbe::NB_NOTES; ++note)
        EXPECT_DOUBLE_EQ (reverbe::dureeNoteLibreMs (note, 120.0), reverbe::dureeNoteMs (note, 120.0)) << note;
    // Index 0 and the first index past the last note are not notes and give 0 ms.
    EXPECT_EQ (reverbe::dureeNoteLibreMs (0, 120.0), 0.0);
    EXPECT_EQ (reverbe::dureeNoteLibreMs (reverbe::NB_NOTES, 120.0), 0.0);
}

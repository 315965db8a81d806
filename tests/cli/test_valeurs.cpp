// Values as people write them, read against the real processor's parameters.

#include "Progression.h"
#include "Valeurs.h"
#include "processeur/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Test texts hold accents and no-break spaces as UTF-8 bytes. A juce::String built straight from a
// const char* expects plain ASCII, so such texts go through fromUTF8 here before they are parsed
// or compared.
juce::String u (const char* s) { return juce::String::fromUTF8 (s); }

class Valeurs : public ::testing::Test
{
protected:
    // Declared before the processor, so JUCE is initialised when the processor is built and still
    // is when it is destroyed: members are built in declaration order and destroyed in reverse.
    juce::ScopedJuceInitialiser_GUI juce;
    ReverbeProcessor p;

    // Gives the processor's own parameter object, not a copy, so that its address can be compared
    // with what trouverParametre returns. The id must be one the processor declares. EXPECT_NE is
    // used because gtest's ASSERT macros need a function returning void.
    juce::RangedAudioParameter& param (const char* id)
    {
        auto* r = p.parametres().getParameter (id);
        EXPECT_NE (r, nullptr) << id;
        return *r;
    }
};
} // namespace

TEST_F (Valeurs, FormesEcritesParLesGens)
{
    // The expected number is in the parameter's own unit: seconds for duree, milliseconds for
    // predelai, hertz for aigus and graves, and the index of the choice for type, synchro and
    // toutwet.
    struct Cas
    {
        const char* id;
        const char* texte;
        float attendu;
    };
    // A unit in the text converts to the parameter's unit: "800 ms" gives 0.8 for duree and "0,12
    // s" gives 120 for predelai. For synchro, "1/16" is a choice's name, fifth in Off, 1/128,
    // 1/64, 1/32, 1/16, 1/8, hence index 4, whereas "5" is already an index.
    const Cas cas[] = {
        { "mix", "50 %", 50.0f }, { "mix", "50%", 50.0f }, { "mix", "50", 50.0f }, { "mix", " 50 % ", 50.0f },
        { "mix", "0.5", 0.5f },  // a number in the parameter's unit, not a fraction
        { "mix", "50\xc2\xa0%", 50.0f }, { "mix", "50\xe2\x80\xaf%", 50.0f }, // no-break spaces
        { "duree", "3,5", 3.5f }, { "duree", "3.5", 3.5f }, { "duree", "3,5 s", 3.5f }, { "duree", "3.5s", 3.5f },
        { "duree", "800 ms", 0.8f },
        { "aigus", "9k", 9000.0f }, { "aigus", "9 kHz", 9000.0f }, { "aigus", "9000 Hz", 9000.0f },
        { "aigus", "9000", 9000.0f }, { "aigus", "9,5 KHZ", 9500.0f }, { "aigus", "12.5k", 12500.0f },
        { "graves", "200 Hz", 200.0f }, { "graves", "0,2 kHz", 200.0f },
        { "predelai", "120 ms", 120.0f }, { "predelai", "120", 120.0f }, { "predelai", "0,12 s", 120.0f },
        { "synchro", "1/16", 4.0f }, { "synchro", "off", 0.0f }, { "synchro", "Off", 0.0f }, { "synchro", "5", 5.0f },
        { "type", "Hall", 2.0f }, { "type", "hall", 2.0f }, { "type", "VOCAL", 3.0f }, { "type", "0", 0.0f },
        { "toutwet", "on", 1.0f }, { "toutwet", "off", 0.0f }, { "toutwet", "ON", 1.0f }, { "toutwet", "1", 1.0f },
        { "toutwet", "oui", 1.0f }, { "toutwet", "non", 0.0f },
    };
    for (const auto& c : cas)
    {
        const auto l = rendu::lireValeur (param (c.id), u (c.texte));
        ASSERT_TRUE (l.valeur) << c.id << "=" << c.texte << " -> " << l.erreur;
        // The tolerance is absolute up to 1 and relative above: 0.0001 for 0.8 s, but 0.9 Hz for
        // 9000 Hz, where a float conversion cannot be held to a fixed tiny gap.
        EXPECT_NEAR (*l.valeur, c.attendu, 1e-4f * std::max (1.0f, c.attendu)) << c.id << "=" << c.texte;
    }
}

TEST_F (Valeurs, BornesDocumenteesDesOnzeParametresAcceptees)
{
    // The limits as the help and --list-params write them, for every parameter.
    struct Cas
    {
        const char* id;
        const char* min;
        const char* max;
        float valeurMin, valeurMax;
    };
    const Cas cas[] = {
        { "type", "Room", "Vocal", 0, 3 },       { "duree", "0.2", "10", 0.2f, 10 },
        { "predelai", "0", "200", 0, 200 },      { "synchro", "Off", "1/8", 0, 5 },
        { "taille", "0", "100", 0, 100 },        { "aigus", "1000", "20000", 1000, 20000 },
        { "graves", "20", "1000", 20, 1000 },    { "largeur", "0", "100", 0, 100 },
        { "ducking", "0", "100", 0, 100 },       { "mix", "0", "100", 0, 100 },
        { "toutwet", "off", "on", 0, 1 },
    };
    // A parameter added to the processor without a row in the table fails here, instead of going
    // unchecked.
    ASSERT_EQ (std::size (cas), (size_t) p.getParameters().size());
    for (const auto& c : cas)
    {
        auto& r = param (c.id);
        for (const auto& [texte, valeur] : { std::pair { c.min, c.valeurMin }, std::pair { c.max, c.valeurMax } })
        {
            const auto l = rendu::lireValeur (r, texte);
            ASSERT_TRUE (l.valeur) << c.id << "=" << texte << " -> " << l.erreur;
            // The limit is carried to the 0 to 1 scale of the host and read back, so a range whose
            // conversion misses its own end fails, even if the text was read correctly.
            r.setValueNotifyingHost (r.convertTo0to1 (*l.valeur));
            EXPECT_FLOAT_EQ (rendu::valeurPlaine (r), valeur) << c.id << "=" << texte;
        }
        // The same in French, where there is a decimal.
        if (juce::String (c.min).containsChar ('.'))
        {
            // Of the lower limits only duree's "0.2" has a decimal point; it must be accepted as
            // "0,2" too.
            EXPECT_TRUE (rendu::lireValeur (r, juce::String (c.min).replaceCharacter ('.', ',')).valeur) << c.id;
        }
    }
    // Just outside is refused, even by a hair.
    EXPECT_FALSE (rendu::lireValeur (param ("duree"), "0.19").valeur);
    // 10.001 must be refused, not brought back to 10: the range is checked on the number as
    // written, before any clamping or rounding to a step could hide the excess.
    EXPECT_FALSE (rendu::lireValeur (param ("duree"), "10.001").valeur);
    EXPECT_FALSE (rendu::lireValeur (param ("aigus"), "20.1k").valeur);
    EXPECT_FALSE (rendu::lireValeur (param ("mix"), "-0.5").valeur);
}

TEST_F (Valeurs, RefusNommantLesFormesEtLaPlage)
{
    // The expected text is only a fragment searched for in the error, so a row can check the
    // opening, the range or the examples without repeating the whole message.
    struct Cas
    {
        const char* id;
        const char* texte;
        const char* attendu;
    };
    const Cas cas[] = {
        { "duree", "12", "valeur hors plage « 12 » pour duree : de 0,2 à 10 s" },
        { "duree", "12 s", "valeur hors plage « 12 s » pour duree : de 0,2 à 10 s" },
        { "aigus", "douze", "valeur invalide « douze » pour aigus : un nombre de 1000 à 20000 Hz "
                            "(exemples : 9000 ; 9000 Hz ; 9k ; 9 kHz)" },
        { "duree", "3 kHz", "un nombre de 0,2 à 10 s (exemples : 1,8 ; 1.8 ; 1,8 s ; 1800 ms)" },
        { "mix", "50 %%", "un nombre de 0 à 100 % (exemples : 25 ; 25 % ; 25%)" },
        { "mix", " ", "valeur vide pour mix : un nombre de 0 à 100 %" },
        { "predelai", "1/16", "(exemples : 20 ; 20 ms ; 0,02 s)" },
        { "type", "Cathedrale", "pour type : Room, Plate, Hall, Vocal, ou un indice de 0 à 3" },
        { "synchro", "1/4", "pour synchro : Off, 1/128, 1/64, 1/32, 1/16, 1/8" },
        { "toutwet", "peut-être", "pour toutwet : on ou off" },
    };
    for (const auto& c : cas)
    {
        const auto l = rendu::lireValeur (param (c.id), u (c.texte));
        EXPECT_FALSE (l.valeur) << c.id << "=" << c.texte;
        EXPECT_NE (l.erreur.find (c.attendu), std::string::npos) << c.id << "=" << c.texte << " -> " << l.erreur;
    }
}

TEST_F (Valeurs, ParametresParIdOuParNom)
{
    for (const char* nom : { "duree", "Decay", "decay", "DECAY" })
        EXPECT_EQ (rendu::trouverParametre (p, nom), &param ("duree")) << nom;
    // Hyphens, spaces and letter case do not count when a name is compared, so these three
    // spellings reach the same parameter.
    for (const char* nom : { "Pre-Delay", "predelay", "pre delay" })
        EXPECT_EQ (rendu::trouverParametre (p, nom), &param ("predelai")) << nom;
    EXPECT_EQ (rendu::trouverParametre (p, "High Cut"), &param ("aigus"));
    EXPECT_EQ (rendu::trouverParametre (p, "Pre-Delay Sync"), &param ("synchro"));
    EXPECT_EQ (rendu::trouverParametre (p, "100% Wet"), &param ("toutwet"));
    EXPECT_EQ (rendu::trouverParametre (p, "Mix"), &param ("mix"));
    for (const char* nom : { "durée", "Durée", "DURÉE" })
        EXPECT_EQ (rendu::trouverParametre (p, u (nom)), &param ("duree")) << nom;
    EXPECT_EQ (rendu::trouverParametre (p, u ("pré-délai")), &param ("predelai"));
    EXPECT_EQ (rendu::trouverParametre (p, "aig"), &param ("aigus"));
    // "d" begins both duree and ducking, so it designates neither, whereas "aig" above is enough
    // for aigus alone. A lone "-" leaves nothing once hyphens are ignored.
    for (const char* nom : { "longueur", "", "-", "d" })
        EXPECT_EQ (rendu::trouverParametre (p, nom), nullptr) << nom;
    // The reason is written only for callers that pass a string. "larjeur" is one letter away from
    // largeur, close enough for the message to propose it.
    std::string pourquoi;
    EXPECT_EQ (rendu::trouverParametre (p, "larjeur", &pourquoi), nullptr);
    EXPECT_NE (pourquoi.find ("paramètre inconnu « larjeur » ; voulais-tu dire « largeur » ?"), std::string::npos)
        << pourquoi;
}

TEST_F (Valeurs, TextesEnFrancais)
{
    EXPECT_EQ (rendu::texteValeur (param ("duree"), 1.8f), u ("1,8 s"));
    EXPECT_EQ (rendu::texteValeur (param ("duree"), 0.2f), u ("0,20 s"));
    EXPECT_EQ (rendu::texteValeur (param ("predelai"), 4.3f), u ("4,3 ms"));
    EXPECT_EQ (rendu::texteValeur (param ("aigus"), 9000.0f), u ("9,0 kHz"));
    EXPECT_EQ (rendu::texteValeur (param ("graves"), 200.0f), u ("200 Hz"));
    EXPECT_EQ (rendu::texteValeur (param ("mix"), 25.0f), u ("25 %"));
    EXPECT_EQ (rendu::texteValeur (param ("type"), 2.0f), u ("Hall"));
    EXPECT_EQ (rendu::texteValeur (param ("toutwet"), 1.0f), u ("on"));
    EXPECT_EQ (rendu::plageFr (param ("duree")), u ("0,2 à 10 s"));
    EXPECT_EQ (rendu::plageFr (param ("toutwet")), u ("off, on"));
    EXPECT_EQ (rendu::nombreFr (4472.136), u ("4472,136"));
}

TEST (Progression, LigneDeLaBarre)
{
    using rendu::Progression;
    // A total of one file shows no file count, and a negative remaining time shows no time. With 8
    // files and 75 seconds left, the line further down has both.
    EXPECT_EQ (Progression::ligne (0.0, 0, 1, -1.0), "[........................................] 0 %");
    // Never 100 % before the end, always 100 % at the end.
    EXPECT_NE (Progression::ligne (0.9999, 0, 1, 1.0).find ("] 99 %  reste 0:01"), std::string::npos);
    EXPECT_EQ (Progression::ligne (1.0, 8, 8, -1.0),
               "[########################################] 100 %  8/8 fichiers  terminé");
    EXPECT_NE (Progression::ligne (0.5, 3, 8, 75.0).find ("] 50 %  3/8 fichiers  reste 1:15"), std::string::npos);
    // Seconds are rounded up: 3725.2 becomes 3726, that is 1 h, 2 min and 6 s. Exactly zero stays
    // 0:00.
    EXPECT_EQ (Progression::dureeTexte (3725.2), "1:02:06");
    EXPECT_EQ (Progression::dureeTexte (0.0), "0:00");
}

// The cap is named only when the note really is longer than the pre-delay's maximum:
// every note, every whole tempo from 20 to 999 BPM.
TEST_F (Valeurs, NotePlafonneeSeulementAuDelaDuMaximum)
{
    // Indexed by the value of synchro. The 0 stands in the place of Off and is never used as a
    // divisor, as the loop starts at 1.
    const int denominateurs[] = { 0, 128, 64, 32, 16, 8 };
    int plafonnees = 0;
    for (int note = 1; note <= 5; ++note)
    {
        param ("synchro").setValueNotifyingHost (param ("synchro").convertTo0to1 ((float) note));
        for (int tempo = 20; tempo <= 999; ++tempo)
        {
            p.poserTempoHote (tempo);
            const auto d = rendu::predelaiUtilise (p);
            // A whole note lasts four beats, 240000 / tempo in milliseconds. An eighth at 60 BPM
            // gives 240000 / (8 * 60) = 500 exactly, which the strict comparison below counts as
            // not capped; at 59 BPM it is about 508 and is.
            const double longueur = 240000.0 / (denominateurs[note] * tempo);
            const bool attendu = longueur > 500.0;
            plafonnees += attendu ? 1 : 0;
            EXPECT_EQ (rendu::plafonne (d), attendu) << "1/" << denominateurs[note] << " à " << tempo;
            EXPECT_EQ (rendu::textePredelai (d).contains (u ("plafonné")), attendu)
                << rendu::textePredelai (d) << " (" << tempo << " BPM)";
        }
    }
    // The total guards against a loop that never meets a capped note: 40 tempos for 1/8 (20 to 59)
    // and 10 for 1/16 (20 to 29). A 1/32 lasts 375 ms at 20 BPM, so shorter notes add none.
    EXPECT_EQ (plafonnees, 50); // 1/8 below 60 BPM, 1/16 below 30
}

/*
 * Checks the plug-in's eleven parameters from two sides: what a host reads (ids, names, ranges,
 * texts) and the settings snapshot that reglagesActuels builds from the stored values. The first
 * tests hold their expected values by hand, so a change in the shared parameter table shows up as
 * a failure; the last one compares the host's list with that table instead. The snapshot tests
 * write a value and then take a new snapshot, because rounding, limits and tempo sync show up
 * there. The note tests call the sync functions directly, without a processor.
 */
#include "Commun.h"

#include <cmath>

namespace
{
struct Attendu
{
    const char* id;
    const char* nom;
    // In the parameter's own unit, except skew, which is log(0.5) / log((centre - debut) / (fin -
    // debut)). For duree, (1.6 - 0.2) / 9.8 is 1/7, which gives 0.3562. A skew of 1 is a linear
    // travel.
    float debut, fin, pas, skew, defaut;
    const char* label;
};

// Float parameters in host order, with the skews setSkewForCentre gives for the
// centres 1.6 s, 50 ms, sqrt(1000 * 20000) Hz and sqrt(20 * 1000) Hz.
const Attendu FLOTTANTS[] = {
    { "duree", "Decay", 0.2f, 10.0f, 0.01f, 0.35620716f, 1.8f, "s" },
    { "predelai", "Pre-Delay", 0.0f, 200.0f, 0.1f, 0.5f, 20.0f, "ms" },
    { "taille", "Size", 0.0f, 100.0f, 1.0f, 1.0f, 50.0f, "%" },
    { "aigus", "High Cut", 1000.0f, 20000.0f, 1.0f, 0.40781301f, 9000.0f, "Hz" },
    { "graves", "Low Cut", 20.0f, 1000.0f, 1.0f, 0.33192158f, 200.0f, "Hz" },
    { "largeur", "Width", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, "%" },
    { "ducking", "Ducking", 0.0f, 100.0f, 1.0f, 1.0f, 0.0f, "%" },
    { "mix", "Mix", 0.0f, 100.0f, 1.0f, 1.0f, 25.0f, "%" },
};
} // namespace

using Parametres = AvecJuce;

TEST_F (Parametres, IdsNomsEtOrdreDesHotes)
{
    // Position counts as much as spelling: ids[i] and noms[i] are compared with the host's entry
    // i, so inserting or moving a parameter fails here.
    const char* ids[] = { "type", "duree", "predelai", "synchro", "taille", "aigus",
                          "graves", "largeur", "ducking", "mix", "toutwet" };
    const char* noms[] = { "Type", "Decay", "Pre-Delay", "Pre-Delay Sync", "Size", "High Cut",
                           "Low Cut", "Width", "Ducking", "Mix", "100% Wet" };
    const auto& liste = p->getParameters();
    ASSERT_EQ (liste.size(), 11);
    for (int i = 0; i < 11; ++i)
    {
        auto* prm = dynamic_cast<juce::AudioProcessorParameterWithID*> (liste[i]);
        ASSERT_NE (prm, nullptr);
        EXPECT_EQ (prm->getParameterID(), ids[i]);
        // 100 is the maximum length asked for, well above the longest name, so no name is cut.
        EXPECT_EQ (prm->getName (100), noms[i]);
        EXPECT_EQ (prm->getVersionHint(), 1);
    }
}

TEST_F (Parametres, PlagesDefautsEtLabels)
{
    for (const auto& a : FLOTTANTS)
    {
        SCOPED_TRACE (a.id);
        auto* prm = dynamic_cast<juce::AudioParameterFloat*> (&param (a.id));
        ASSERT_NE (prm, nullptr);
        const auto& r = prm->range;
        EXPECT_FLOAT_EQ (r.start, a.debut);
        EXPECT_FLOAT_EQ (r.end, a.fin);
        EXPECT_FLOAT_EQ (r.interval, a.pas);
        // The skew comes out of logarithms, and the default goes through the normalised 0 to 1
        // value and back, so both get a tolerance.
        EXPECT_NEAR (r.skew, a.skew, 1e-6);
        EXPECT_FALSE (r.symmetricSkew);
        EXPECT_NEAR (prm->get(), a.defaut, 1e-4);
        EXPECT_EQ (prm->getLabel(), a.label);
    }

    auto* type = dynamic_cast<juce::AudioParameterChoice*> (&param ("type"));
    ASSERT_NE (type, nullptr);
    EXPECT_EQ (type->choices, juce::StringArray ({ "Room", "Plate", "Hall", "Vocal" }));
    EXPECT_EQ (type->getIndex(), 1);

    auto* synchro = dynamic_cast<juce::AudioParameterChoice*> (&param ("synchro"));
    ASSERT_NE (synchro, nullptr);
    EXPECT_EQ (synchro->choices, juce::StringArray ({ "Off", "1/128", "1/64", "1/32", "1/16", "1/8" }));
    EXPECT_EQ (synchro->getIndex(), 0);

    auto* wet = dynamic_cast<juce::AudioParameterBool*> (&param ("toutwet"));
    ASSERT_NE (wet, nullptr);
    EXPECT_FALSE (wet->get());

    // Mid-travel lands on the centres the skews were chosen for.
    EXPECT_NEAR (param ("duree").convertFrom0to1 (0.5f), 1.6f, 0.01f);
    EXPECT_NEAR (param ("aigus").convertFrom0to1 (0.5f), 4472.0f, 1.0f);
    // The exact centre is sqrt(20 * 1000) = 141.42 Hz; the tolerance of 1 leaves room for the 1 Hz
    // step.
    EXPECT_NEAR (param ("graves").convertFrom0to1 (0.5f), 141.0f, 1.0f);
}

TEST_F (Parametres, TextesDesValeurs)
{
    struct Cas { const char* id; float valeur; const char* texte; };
    // Decimals shrink as the value grows: Decay shows two at 0.5 and one at 1.8, Pre-Delay shows
    // one below 10 ms and none at 10 ms. The unit is not part of the text; the label carries it.
    const Cas cas[] = {
        { "duree", 0.2f, "0.20" },   { "duree", 0.5f, "0.50" },   { "duree", 1.8f, "1.8" },
        { "duree", 10.0f, "10.0" },  { "predelai", 7.5f, "7.5" }, { "predelai", 0.0f, "0.0" },
        { "predelai", 9.94f, "9.9" }, { "predelai", 10.0f, "10" }, { "predelai", 20.0f, "20" },
        { "aigus", 4472.4f, "4472" }, { "aigus", 9000.0f, "9000" }, { "mix", 25.0f, "25" },
        { "graves", 141.4f, "141" },
    };
    for (const auto& c : cas)
    {
        juce::AudioProcessorParameter* prm = &param (c.id);
        // getText takes a normalised value, hence the conversion first. The value therefore also
        // crosses the range and its skew before it becomes text.
        EXPECT_EQ (prm->getText (param (c.id).convertTo0to1 (c.valeur), 0), c.texte) << c.id << " " << c.valeur;
    }
    EXPECT_EQ (param ("type").getCurrentValueAsText(), "Plate");
    EXPECT_EQ (param ("synchro").getCurrentValueAsText(), "Off");
}

TEST_F (Parametres, InstantaneParDefaut)
{
    const auto r = p->reglagesActuels();
    EXPECT_EQ (r.type, 1);
    EXPECT_FLOAT_EQ (r.duree, 1.8f);
    // This is the resolved pre-delay: the free 20 ms here, because sync is Off by default.
    EXPECT_FLOAT_EQ (r.predelai, 20.0f);
    EXPECT_FLOAT_EQ (r.taille, 50.0f);
    EXPECT_FLOAT_EQ (r.aigus, 9000.0f);
    EXPECT_FLOAT_EQ (r.graves, 200.0f);
    EXPECT_FLOAT_EQ (r.largeur, 100.0f);
    EXPECT_FLOAT_EQ (r.ducking, 0.0f);
    EXPECT_FLOAT_EQ (r.mix, 25.0f);
    EXPECT_FALSE (r.toutwet);
}

TEST_F (Parametres, ReglesDeLInstantane)
{
    // The index is rounded and kept within the list: 2.6 gives 3 where truncation would give 2,
    // and -1 gives 0.
    poserBrut ("type", 2.6f);
    EXPECT_EQ (p->reglagesActuels().type, 3);
    poserBrut ("type", -1.0f);
    EXPECT_EQ (p->reglagesActuels().type, 0);

    poserBrut ("duree", 1.234f);
    EXPECT_NEAR (p->reglagesActuels().duree, 1.23f, 1e-6);

    poserBrut ("mix", 24.5f);
    poserBrut ("aigus", 4472.4f);
    EXPECT_FLOAT_EQ (p->reglagesActuels().mix, 25.0f); // half away from zero
    EXPECT_FLOAT_EQ (p->reglagesActuels().aigus, 4472.0f);

    // The switch is on strictly above one half, so exactly 0.5 is still off.
    poserBrut ("toutwet", 0.5f);
    EXPECT_FALSE (p->reglagesActuels().toutwet);
    poserBrut ("toutwet", 0.51f);
    EXPECT_TRUE (p->reglagesActuels().toutwet);
}

TEST_F (Parametres, PreDelaiSynchronise)
{
    poser ("predelai", 33.37f);
    poser ("synchro", 5.0f); // 1/8
    // An eighth is half a beat: 60000 / 120 / 2 = 250 ms. The 120 serves the calculation only;
    // tempoHote still returns 0.
    EXPECT_FLOAT_EQ (p->reglagesActuels().predelai, 250.0f) << "no tempo yet: 120 BPM";
    EXPECT_DOUBLE_EQ (p->tempoHote(), 0.0);

    p->poserTempoHote (120.0);
    EXPECT_FLOAT_EQ (p->reglagesActuels().predelai, 250.0f);
    // At 30 BPM an eighth would last 1000 ms.
    p->poserTempoHote (30.0);
    EXPECT_FLOAT_EQ (p->reglagesActuels().predelai, 500.0f) << "limited to 500 ms";
    p->poserTempoHote (120.0);
    poser ("synchro", 1.0f); // 1/128
    // A beat of 500 ms / 32 = 15.625 ms: a synced time is not rounded to the 0.1 ms step of the
    // free value.
    EXPECT_FLOAT_EQ (p->reglagesActuels().predelai, 15.625f);

    poser ("synchro", 0.0f);
    EXPECT_NEAR (p->reglagesActuels().predelai, 33.4f, 1e-4) << "back to the free value, to 0.1 ms";

    poserBrut ("synchro", 9.0f); // beyond the list: the last note
    EXPECT_FLOAT_EQ (p->reglagesActuels().predelai, 250.0f);
    // Below the list counts as Off, so the free value returns.
    poserBrut ("synchro", -3.0f);
    EXPECT_NEAR (p->reglagesActuels().predelai, 33.4f, 1e-4);
}

TEST (Notes, DureesEtNoms)
{
    // Index 1 is 1/128, and each further index doubles the length up to 1/8 at index 5.
    const double a120[] = { 15.625, 31.25, 62.5, 125.0, 250.0 };
    for (int i = 1; i <= 5; ++i)
        EXPECT_DOUBLE_EQ (reverbe::dureeNoteMs (i, 120.0), a120[i - 1]) << i;

    EXPECT_DOUBLE_EQ (reverbe::dureeNoteMs (5, 60.0), 500.0);
    // 60000 / 40 / 2 would be 750 ms, so the limit acts here; at 60 BPM the eighth is exactly 500
    // ms without it.
    EXPECT_DOUBLE_EQ (reverbe::dureeNoteMs (5, 40.0), 500.0);
    EXPECT_NEAR (reverbe::dureeNoteMs (1, 999.0), 1.877, 1e-3);
    EXPECT_DOUBLE_EQ (reverbe::dureeNoteMs (4, 0.0), 125.0) << "no tempo counts as 120";
    EXPECT_DOUBLE_EQ (reverbe::dureeNoteMs (4, -5.0), 125.0);
    // A tempo that is not finite gives 0, unlike a zero or negative one, which falls back to 120.
    EXPECT_DOUBLE_EQ (reverbe::dureeNoteMs (4, std::nan ("")), 0.0);
    EXPECT_DOUBLE_EQ (reverbe::dureeNoteMs (4, INFINITY), 0.0);
    // An index past either end gives no duration, whereas nomNote below answers with the nearest
    // name.
    EXPECT_DOUBLE_EQ (reverbe::dureeNoteMs (6, 120.0), 0.0);
    EXPECT_DOUBLE_EQ (reverbe::dureeNoteMs (-1, 120.0), 0.0);

    EXPECT_STREQ (reverbe::nomNote (7), "1/8");
    EXPECT_STREQ (reverbe::nomNote (-2), "Off");
    EXPECT_STREQ (reverbe::nomNote (3), "1/32");
    EXPECT_EQ (ReverbeProcessor::notesSynchro().size(), 6);
}

// The host's list is the parameter table, entry by entry.
TEST_F (Parametres, LaDispositionSuitLaTable)
{
    const auto& liste = p->getParameters();
    ASSERT_EQ (liste.size(), reverbe::NB_PARAMETRES);
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
    {
        const auto& t = reverbe::PARAMETRES[i];
        SCOPED_TRACE (t.id);
        auto* prm = dynamic_cast<juce::RangedAudioParameter*> (liste[i]);
        ASSERT_NE (prm, nullptr);
        EXPECT_EQ (prm->getParameterID(), t.id);
        EXPECT_EQ (reverbe::indiceDe (t.id), i);
        EXPECT_EQ (prm->getName (100), t.nom);
        const auto& r = prm->getNormalisableRange();
        // Compared exactly: the range must hold the table's values cast to float. The default
        // further down goes through the normalised value, so it is compared less strictly.
        EXPECT_EQ (r.start, (float) t.min);
        EXPECT_EQ (r.end, (float) t.max);
        EXPECT_EQ (r.interval, (float) t.pas);
        EXPECT_FLOAT_EQ (prm->convertFrom0to1 (prm->getDefaultValue()), (float) t.defaut);

        // The parameter's class decides which checks apply, and affichage in the table must agree
        // with it for choices and switches. What remains is a continuous parameter with a unit and
        // a travel.
        if (auto* choix = dynamic_cast<juce::AudioParameterChoice*> (prm))
        {
            ASSERT_EQ (t.affichage, reverbe::Affichage::choix);
            ASSERT_EQ (choix->choices.size(), t.nbChoix);
            for (int k = 0; k < t.nbChoix; ++k)
                EXPECT_EQ (choix->choices[k], t.choix[k]);
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (prm) != nullptr)
        {
            EXPECT_EQ (t.affichage, reverbe::Affichage::interrupteur);
        }
        else
        {
            EXPECT_EQ (prm->getLabel(), t.unite);
            // Mid-travel: the centre, or the middle of a linear travel, to the step.
            EXPECT_NEAR (r.convertFrom0to1 (0.5f), t.centre != 0.0 ? t.centre : (t.min + t.max) / 2.0, t.pas);
        }
    }
}

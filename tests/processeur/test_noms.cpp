/*
 * Checks how a typed name finds its entry, from the bottom up: first the normalised key alone,
 * then a lookup over lists of spellings, then a lookup among the factory presets. A lookup answers
 * with an index, or -1, and with near names to offer; a miss still has to give the right hints.
 */
#include "prereglages/Noms.h"
#include "prereglages/Prereglages.h"

#include <gtest/gtest.h>

// Keys: one name however it is typed.
TEST (Noms, Cles)
{
    // Greek comes through unchanged, capital and accent included, while digits outlive the spaces
    // and signs around them. The \xe9 escape ends at z only because z is not a hex digit; a letter
    // from a to f there would be absorbed into it.
    const std::pair<const char*, const char*> cas[] = {
        { "CHŒURS AMPLES", "choeursamples" }, { "Choeurs amples", "choeursamples" },
        { "retour d’effet", "retourdeffet" },  { "Retour d'effet", "retourdeffet" },
        { "pré-délai", "predelai" },           { "DURÉE", "duree" },
        { "Æther", "aether" },                 { "Straße", "strasse" },
        { "100 % Wet", "100wet" },             { "çà et là", "caetla" },
        { "Łódź", "lodz" },                    { "a\xe9z", "az" }, // not UTF-8: the byte is left out
        { "Ωμέγα", "Ωμέγα" },                  { "  ", "" },
    };
    for (const auto& [nom, cle] : cas)
        EXPECT_EQ (noms::cle (nom), cle) << nom;
}

TEST (Noms, RechercheEtSuggestions)
{
    const std::vector<std::vector<std::string>> candidats = {
        { "duree", "Decay" }, { "ducking", "Ducking" }, { "predelai", "Pre-Delay" }, { "synchro", "Pre-Delay Sync" },
    };
    struct Cas
    {
        const char* saisi;
        int indice;
        bool ambigu;
        // Near names are given in the first spelling of their entry: "d" also begins "Decay", yet
        // entry 0 is offered once, as "duree".
        std::vector<std::string> proches;
    };
    const Cas cas[] = {
        { "durée", 0, false, {} },
        { "DECAY", 0, false, {} },
        { "pré-délai", 2, false, {} },   // exact beats the longer "Pre-Delay Sync"
        { "pre-delay s", 3, false, {} }, // unique prefix
        { "duc", 1, false, {} },
        { "d", -1, true, { "duree", "ducking" } },
        { "durre", -1, false, { "duree" } },
        { "dcking", -1, false, { "ducking" } },
        { "longueur", -1, false, {} },
        { "", -1, false, {} },
    };
    for (const auto& c : cas)
    {
        const auto r = noms::chercher (c.saisi, candidats);
        EXPECT_EQ (r.indice, c.indice) << c.saisi;
        EXPECT_EQ (r.ambigu, c.ambigu) << c.saisi;
        EXPECT_EQ (r.proches, c.proches) << c.saisi;
    }
    EXPECT_EQ (noms::suggestion ({ "a", "b", "c" }), "voulais-tu dire « a », « b » ou « c » ?");
}

// The factory presets as people type them.
TEST (Noms, Prereglages)
{
    // A null result becomes "-", so an unknown preset fails as a readable mismatch.
    auto nom = [] (const char* saisi)
    {
        const auto* p = prereglages::trouver (juce::String::fromUTF8 (saisi));
        return p == nullptr ? std::string ("-") : std::string (p->nom);
    };
    for (const auto& p : prereglages::liste())
        EXPECT_EQ (nom (p.nom), p.nom);
    EXPECT_EQ (nom ("retour d’effet"), "Retour d'effet");
    EXPECT_EQ (nom ("RETOUR D'EFFET"), "Retour d'effet");
    EXPECT_EQ (nom ("CHŒURS AMPLES"), "Chœurs amples");
    EXPECT_EQ (nom ("Choeurs amples"), "Chœurs amples");
    EXPECT_EQ (nom ("petite piece batterie"), "Petite pièce batterie");
    EXPECT_EQ (nom ("piano"), "Piano de concert");
    // An ambiguous beginning and an unknown name look the same through trouver: both give null.
    EXPECT_EQ (nom ("voix"), "-"); // Voix rap, Voix chantée douce
    EXPECT_EQ (nom ("nimbra"), "-");
    // "dousse" is two edits from "douce" (c becomes s, one s added): near enough to be suggested,
    // but never chosen.
    const auto r = prereglages::chercher ("voix chantee dousse");
    EXPECT_EQ (r.indice, -1);
    EXPECT_EQ (r.proches, std::vector<std::string> { "Voix chantée douce" });
    // A typo in a beginning that would have been enough.
    for (const auto* saisi : { "pianno", "pino de", "basse et kik" })
        EXPECT_EQ (prereglages::chercher (saisi).proches.size(), 1u) << saisi;
    EXPECT_EQ (prereglages::chercher ("pianno").proches, std::vector<std::string> { "Piano de concert" });
    EXPECT_EQ (prereglages::chercher ("pxa").proches, std::vector<std::string> {}); // too short to guess from a beginning
}

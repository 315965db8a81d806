/*
 * Exercises a user's own presets on disk, and the applying of presets, user or factory, to a
 * processor. A processor's saved state goes through enregistrer into an XML file, comes back
 * through lister or lire as values indexed by the reverbe::i constants, and reaches the parameters
 * through appliquer. Saving, renaming and deleting answer with a string: empty means done,
 * anything else is the reason for refusal. The fixture gives each test its own temporary folder
 * path; the last test changes the process environment instead and puts it back.
 */
#include "Commun.h"

#include "prereglages/PrereglagesUtilisateur.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <map>

namespace
{
namespace pu = prereglages::utilisateur;

// The const char* constructor of juce::String expects ASCII, so accented names must go through
// fromUTF8. With a parenthesis after it, u8 is an ordinary identifier, not a literal prefix.
juce::String u8 (const char* t)
{
    return juce::String::fromUTF8 (t);
}

// Counts the gestures hosts would see, per parameter.
struct Gestes : juce::AudioProcessorParameter::Listener
{
    // Keyed by parameter index. Equal maps mean that every gesture begun on a parameter was also
    // ended.
    std::map<int, int> debuts, fins;
    void parameterValueChanged (int, float) override {}
    // The conditional picks the map itself, not a copy, and operator[] starts a new entry at 0
    // before the increment.
    void parameterGestureChanged (int i, bool debut) override { ++(debut ? debuts : fins)[i]; }
};

struct PrereglagesUtilisateur : AvecJuce
{
    // Only a path: nothing creates the folder here, so a test can tell whether a call wrote
    // anything. The unique parent keeps tests that run at the same time apart.
    juce::File dossier = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("nimbra-prereglages-" + juce::Uuid().toString())
                             .getChildFile ("Nimbra");

    // Removes the unique parent, so a file written beside the folder goes too. GoogleTest also
    // runs this after a failed ASSERT.
    void TearDown() override { dossier.getParentDirectory().deleteRecursively(); }

    juce::MemoryBlock etat (ReverbeProcessor& q)
    {
        juce::MemoryBlock m;
        q.getStateInformation (m);
        return m;
    }
};
} // namespace

// Saved, listed and read back: the same eleven values, in a readable XML file named
// after the preset; applied elsewhere, every parameter but 100 % Wet follows.
TEST_F (PrereglagesUtilisateur, AllerRetourExact)
{
    poser ("type", 2);
    poser ("duree", 4.37f);
    poser ("predelai", 33.3f);
    poser ("synchro", 3);
    poser ("aigus", 7321);
    poser ("graves", 87);
    poser ("ducking", 35);
    poser ("mix", 41);
    poser ("toutwet", 1);
    // Read back from the parameters rather than taken from the literals above, so the exact
    // comparisons below do not depend on how a range rounds 4.37 or 33.3.
    const auto attendues = prereglages::valeursActuelles (p->parametres());

    ASSERT_EQ (pu::enregistrer (dossier, u8 ("Ma voix d'été"), etat (*p), false), "");
    const auto fichier = dossier.getChildFile (u8 ("Ma voix d'été.xml"));
    ASSERT_TRUE (fichier.existsAsFile());
    const auto texte = fichier.loadFileAsString();
    EXPECT_TRUE (texte.startsWith ("<?xml")) << texte;
    EXPECT_TRUE (texte.contains ("\n  <PARAM id=\"duree\"")) << "one line per parameter: " << texte;

    const auto liste = pu::lister (dossier);
    ASSERT_EQ (liste.prereglages.size(), 1u);
    EXPECT_TRUE (liste.ignores.isEmpty());
    EXPECT_EQ (liste.prereglages[0].nom, u8 ("Ma voix d'été"));
    auto lues = liste.prereglages[0].valeurs;
    EXPECT_EQ (lues[reverbe::iToutwet], 0.0f) << "saved on a bus, a user's preset still leaves 100 % Wet alone";
    // Puts back the one value that is dropped on purpose, so that the other ten can be compared
    // exactly in one go.
    lues[reverbe::iToutwet] = attendues[reverbe::iToutwet];
    EXPECT_EQ (lues, attendues);

    ReverbeProcessor autre;
    Gestes gestes;
    for (auto* prm : autre.getParameters())
        prm->addListener (&gestes);
    prereglages::appliquer (autre.parametres(), liste.prereglages[0].valeurs);
    // The locals are destroyed in reverse order, gestes before autre, so the processor must let go
    // of the listener first.
    for (auto* prm : autre.getParameters())
        prm->removeListener (&gestes);

    auto obtenues = prereglages::valeursActuelles (autre.parametres());
    EXPECT_EQ (obtenues[reverbe::iToutwet], 0.0f) << "a preset leaves 100 % Wet as it is";
    obtenues[reverbe::iToutwet] = attendues[reverbe::iToutwet];
    EXPECT_EQ (obtenues, attendues);
    // The expected values have 100 % Wet at 1 while this processor has it at 0: the match must
    // leave that switch out.
    EXPECT_TRUE (prereglages::correspond (autre.parametres(), attendues));
    // One gesture per parameter that moved (Size and Width were already at the values).
    EXPECT_EQ (gestes.debuts, gestes.fins);
    // Eleven parameters, less Size and Width, which did not move, and less 100 % Wet, which is
    // left alone: 8.
    EXPECT_EQ (gestes.debuts.size(), 8u);
    EXPECT_EQ (gestes.debuts.count (reverbe::iToutwet), 0u);
    EXPECT_EQ (gestes.debuts.count (reverbe::iTaille), 0u);
}

// Factory presets as values: "Retour d'effet" switches 100 % Wet on as one gesture,
// every other preset leaves it as it is, on or off, and none switches it off; a moved
// knob breaks the match.
TEST_F (PrereglagesUtilisateur, UsineAllumeLeWetSansJamaisLEteindre)
{
    for (const float avant : { 0.0f, 1.0f })
        for (const auto& pr : prereglages::liste())
        {
            // A new processor for each pair, so that a switch turned on by one preset cannot carry
            // over to the next.
            ReverbeProcessor autre;
            auto* wet = autre.parametres().getParameter ("toutwet");
            wet->setValueNotifyingHost (avant);
            Gestes gestes;
            wet->addListener (&gestes);
            prereglages::appliquer (autre.parametres(), prereglages::valeurs (pr));
            wet->removeListener (&gestes);
            const bool bus = std::string (pr.nom) == "Retour d'effet";
            EXPECT_EQ (prereglages::allumeToutwet (pr), bus) << pr.nom;
            EXPECT_EQ (wet->getValue(), bus ? 1.0f : avant) << pr.nom << " from " << avant;
            // The bus preset makes a gesture only when the switch really moves: one from 0, none
            // from 1. For an absent key operator[] gives 0, which is the count wanted.
            EXPECT_EQ (gestes.debuts[reverbe::iToutwet], bus && avant == 0.0f ? 1 : 0) << pr.nom << " from " << avant;
            EXPECT_EQ (gestes.fins[reverbe::iToutwet], gestes.debuts[reverbe::iToutwet]);
            EXPECT_TRUE (prereglages::correspond (autre.parametres(), prereglages::valeurs (pr))) << pr.nom;
        }

    const auto& usine = prereglages::liste();
    const auto voixRap =
        std::find_if (usine.begin(), usine.end(), [] (const auto& pr) { return std::string (pr.nom) == "Voix rap"; });
    ASSERT_NE (voixRap, usine.end());
    prereglages::appliquer (p->parametres(), prereglages::valeurs (*voixRap));
    // The parameter holds a 0 to 1 value; converting it back gives the step of the choice, and
    // step 4 is 1/16.
    EXPECT_EQ (param ("synchro").convertFrom0to1 (param ("synchro").getValue()), 4.0f);
    EXPECT_EQ (param ("predelai").convertFrom0to1 (param ("predelai").getValue()), 20.0f) << "unlisted: default";
    poser ("mix", 26);
    EXPECT_FALSE (prereglages::correspond (p->parametres(), prereglages::valeurs (*voixRap)));
}

TEST_F (PrereglagesUtilisateur, NomsRefuses)
{
    const char* const refuses[] = {
        "",         "   ",      "a/b",      "/etc/passwd", "..",       "a..b",           "../dehors",
        ".cache",   "x\\y",     " espace",  "Voix rap",    "VOIX-RAP", "retour d’effet", "ligne\nsuite",
        "a\u2028b", "x\u202Ey", "nel\u0085"
    };
    for (const auto* nom : refuses)
    {
        EXPECT_NE (pu::refusNom (u8 (nom)), "") << nom;
        // Replacing is allowed here, so the refusal cannot come from a preset that already exists.
        EXPECT_NE (pu::enregistrer (dossier, u8 (nom), etat (*p), true), "") << nom;
    }
    EXPECT_NE (pu::refusNom (juce::String::repeatedString ("a", 101)), "");
    // Close neighbours of refused names that must pass: a single dot inside, or a factory name
    // with something added.
    for (const auto* nom : { "Mon réglage", "Voix rap 2", "l'été, 100 %", "a.b" })
        EXPECT_EQ (pu::refusNom (u8 (nom)), "") << nom;
    EXPECT_FALSE (dossier.exists()) << "nothing written for a refused name";
}

// Saving over, renaming onto and deleting: an existing preset is replaced only when
// asked, a rename never replaces, factory presets cannot be deleted.
TEST_F (PrereglagesUtilisateur, RemplacerRenommerSupprimer)
{
    // A is saved with mix at its default of 25, and mix then moves to 60, so the value read back
    // from A tells which save wrote it.
    ASSERT_EQ (pu::enregistrer (dossier, "A", etat (*p), false), "");
    poser ("mix", 60);
    ASSERT_EQ (pu::enregistrer (dossier, "B", etat (*p), false), "");
    EXPECT_NE (pu::enregistrer (dossier, "A", etat (*p), false), "");
    EXPECT_EQ (pu::lire (pu::fichier (dossier, "A")).valeurs->at (reverbe::iMix), 25.0f) << "not replaced";
    EXPECT_EQ (pu::enregistrer (dossier, "A", etat (*p), true), "");
    EXPECT_EQ (pu::lire (pu::fichier (dossier, "A")).valeurs->at (reverbe::iMix), 60.0f);

    // Refused in turn because the target is taken, is a factory name, or the source is missing. A
    // has to survive these for the rename to C to succeed.
    EXPECT_NE (pu::renommer (dossier, "A", "B"), "");
    EXPECT_NE (pu::renommer (dossier, "A", "Voix rap"), "");
    EXPECT_NE (pu::renommer (dossier, "Absent", "C"), "");
    EXPECT_EQ (pu::renommer (dossier, "A", "C"), "");
    EXPECT_FALSE (pu::fichier (dossier, "A").exists());
    EXPECT_TRUE (pu::fichier (dossier, "C").existsAsFile());

    EXPECT_NE (pu::supprimer (dossier, "Voix rap"), "");
    // This path leads back to the C that exists, so a refusal has to come from the name, not from
    // a missing file.
    EXPECT_NE (pu::supprimer (dossier, "../Nimbra/C"), "");
    EXPECT_NE (pu::supprimer (dossier, "Absent"), "");
    EXPECT_EQ (pu::supprimer (dossier, "C"), "");
    ASSERT_EQ (pu::lister (dossier).prereglages.size(), 1u);
    EXPECT_EQ (pu::lister (dossier).prereglages[0].nom, "B");
}

// Two saves of one name at once: without replacing, exactly one succeeds and the other
// is told the preset exists; no temporary file is left in the folder.
TEST_F (PrereglagesUtilisateur, EnregistrementsSimultanesExclusifs)
{
    // Taken once before the threads start: they share a block they only read, and neither touches
    // the processor.
    const auto e = etat (*p);
    // Created beforehand, so that the two threads compete for the file and not for the folder.
    ASSERT_TRUE (dossier.createDirectory());
    for (int essai = 0; essai < 50; ++essai)
    {
        std::atomic<int> prets { 0 };
        juce::String issues[2];
        auto enregistrer = [&] (int i)
        {
            // A starting gate: each thread counts itself in, then yields until both have arrived,
            // which makes the two saves likely to overlap.
            for (++prets; prets.load() < 2;)
                std::this_thread::yield();
            // Each thread writes only its own slot, and both are read after the joins, so no lock
            // is needed.
            issues[i] = pu::enregistrer (dossier, "Duo", e, false);
        };
        std::thread a (enregistrer, 0), b (enregistrer, 1);
        a.join();
        b.join();
        EXPECT_EQ ((int) issues[0].isEmpty() + (int) issues[1].isEmpty(), 1) << issues[0] << " / " << issues[1];
        // One of the two is empty, so joining them gives the loser's message whichever thread
        // lost.
        EXPECT_TRUE ((issues[0] + issues[1]).endsWith (u8 ("existe déjà"))) << issues[0] << " / " << issues[1];
        // Frees the name, or both saves of the next round would be refused.
        ASSERT_TRUE (pu::fichier (dossier, "Duo").deleteFile());
    }
    EXPECT_TRUE (dossier.findChildFiles (juce::File::findFiles, false, "*").isEmpty());
}

// Files that are not presets are skipped, each named with its reason; the good ones
// are still listed. Missing parameters take their defaults, values out of range are
// brought into it.
TEST_F (PrereglagesUtilisateur, FichiersIllisiblesIgnores)
{
    ASSERT_EQ (pu::enregistrer (dossier, "Bon", etat (*p), false), "");
    dossier.getChildFile ("Vide.xml").create();
    dossier.getChildFile ("Texte.xml").replaceWithText ("pas du XML");
    dossier.getChildFile ("Autre.xml").replaceWithText ("<?xml version=\"1.0\"?>\n<AUTRE/>");
    dossier.getChildFile ("Doctype.xml")
        .replaceWithText ("<!DOCTYPE x [<!ENTITY a \"b\">]>\n<NIMBRA><PARAM id=\"mix\" value=\"&a;\"/></NIMBRA>");
    dossier.getChildFile ("Dossier.xml").createDirectory(); // not a file: not a preset
    {
        // The inner block closes the stream, so the whole file is on disk before the folder is
        // listed.
        juce::FileOutputStream gros (dossier.getChildFile ("Gros.xml"));
        gros.writeRepeatedByte (' ', (size_t) etat::TAILLE_MAX + 10);
    }
    dossier.getChildFile ("Partiel.xml")
        .replaceWithText ("<NIMBRA>\n  <PARAM id=\"mix\" value=\"400\"/>\n  <PARAM id=\"inconnu\" value=\"1\"/>\n"
                          "  <PARAM id=\"duree\" value=\"nan\"/>\n</NIMBRA>\n");
    dossier.getChildFile ("notes.txt").replaceWithText ("pas un préréglage");
    // A pipe with no writer would block a plain read, and the menu with it.
    ASSERT_EQ (::mkfifo (dossier.getChildFile ("Tube.xml").getFullPathName().toRawUTF8(), 0600), 0);

    const auto liste = pu::lister (dossier);
    ASSERT_EQ (liste.prereglages.size(), 2u);
    EXPECT_EQ (liste.prereglages[0].nom, "Bon");
    EXPECT_EQ (liste.prereglages[1].nom, "Partiel");
    const auto& partiel = liste.prereglages[1].valeurs;
    EXPECT_EQ (partiel[reverbe::iMix], 100.0f);
    EXPECT_EQ (partiel[reverbe::iDuree], 1.8f) << "unreadable value: default";
    EXPECT_EQ (partiel[reverbe::iType], 1.0f);

    // Of the ten entries in the folder, two are listed and six reported. The directory and
    // notes.txt are passed over without a word.
    ASSERT_EQ (liste.ignores.size(), 6) << liste.ignores.joinIntoString ("\n");
    for (const auto* nom : { "Vide.xml", "Texte.xml", "Autre.xml", "Doctype.xml", "Gros.xml", "Tube.xml" })
        EXPECT_TRUE (liste.ignores.joinIntoString ("\n").contains (nom)) << nom;
    // A folder that does not exist gives an empty list, as before a first save.
    EXPECT_TRUE (pu::lister (dossier.getChildFile ("absent")).prereglages.empty());
}

TEST_F (PrereglagesUtilisateur, DossierXdg)
{
    const auto* ancien = std::getenv ("XDG_DATA_HOME");
    // Copied at once, because setenv may invalidate the pointer getenv returned; afterwards that
    // pointer only serves to tell whether the variable was set.
    const std::string sauve = ancien != nullptr ? ancien : "";
    ::setenv ("XDG_DATA_HOME", "/tmp/donnees", 1);
    EXPECT_EQ (pu::dossier().getFullPathName(), "/tmp/donnees/Nimbra");
    ::setenv ("XDG_DATA_HOME", "relatif", 1);
    const auto maison = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The XDG rules want an absolute path, so a relative one is ignored and the default under the
    // home folder applies, as when the variable is unset.
    EXPECT_EQ (pu::dossier(), maison.getChildFile (".local/share/Nimbra"));
    ::unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (pu::dossier(), maison.getChildFile (".local/share/Nimbra"));
    // If the variable was not set at first, the unsetenv above has already restored that. The
    // checks are EXPECT, not ASSERT, so a failure still reaches this line.
    if (ancien != nullptr)
        ::setenv ("XDG_DATA_HOME", sauve.c_str(), 1);
}

// Every seed of the fuzzers and every input that once found a fault, replayed
// through the same entry points the fuzzers drive (fuzz/cibles).

#include "fuzz/Cibles.h"
#include "fuzz/cibles/Commun.h"
#include "fuzz/cibles/Hostiles.h"

#include "reseau/Canal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{
// Replays saved and generated inputs through the fuzz entry points, then checks directly that
// certain inputs are refused. During a replay, a handler registered with surFaute turns each fault
// into a test failure and adds the name held in fichierCourant, which must be set before the entry
// point runs. The direct checks need no handler: they look at what the message reader returns and
// at a parameter's value after a state is restored.
juce::String fichierCourant;

void signaler (const char* quoi)
{
    // Records the failure without leaving the test, so the remaining inputs are still replayed.
    ADD_FAILURE() << quoi << " (" << fichierCourant << ")";
}

struct Cible
{
    const char* nom;
    void (*entree) (const uint8_t*, size_t);
};

const Cible CIBLES[] = { { "etat", durcir::etat },
                         { "lien", durcir::lien },
                         { "auto", durcir::analyseAuto },
                         { "arguments", durcir::arguments },
                         { "console", durcir::console } };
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
                // Hidden files are neither replayed nor counted, so a folder holding nothing else
                // still fails the count below.
                if (f.getFileName().startsWithChar ('.'))
                    continue;
                juce::MemoryBlock octets;
                ASSERT_TRUE (f.loadFileAsData (octets)) << f.getFullPathName();
                fichierCourant = f.getFullPathName();
                cible.entree (static_cast<const uint8_t*> (octets.getData()), octets.getSize());
                ++nombre;
            }
        }
        EXPECT_GT (nombre, 0) << cible.nom;
    }
    durcir::surFaute (nullptr);
}

// The generated hostile audio files, and any saved input that once found a fault in
// the file reader, through the file fuzzer's entry point. No such input is kept today:
// cas/fichiers/ is where the first one goes (the folder need not exist), so the
// generated files alone must be there, each with a name of its own.
TEST (Rejeu, FichiersAudioHostiles)
{
    durcir::surFaute (signaler);
    const auto hostiles = durcir::hostiles::tous();
    ASSERT_FALSE (hostiles.empty()) << "aucun fichier hostile généré";
    std::set<std::string> noms;
    for (const auto& f : hostiles)
    {
        EXPECT_TRUE (noms.insert (f.nom).second) << "deux fichiers hostiles nommés " << f.nom;
        EXPECT_FALSE (f.octets.empty()) << f.nom;
        fichierCourant = f.nom;
        durcir::fichierAudio (f.octets.data(), f.octets.size());
    }
    for (const auto& f : juce::File (NIMBRA_CAS).getChildFile ("fichiers").findChildFiles (juce::File::findFiles, false))
    {
        juce::MemoryBlock octets;
        ASSERT_TRUE (f.loadFileAsData (octets));
        fichierCourant = f.getFullPathName();
        durcir::fichierAudio (static_cast<const uint8_t*> (octets.getData()), octets.getSize());
    }
    durcir::surFaute (nullptr);
}

// What the faults above had in common, checked directly: input that would take
// JUCE's parsers out of bounds is refused before it reaches them.
TEST (Refus, MessagesQueLeParseurJsonNeSaitPasLire)
{
    struct Cas { const char* texte; bool lu; };
    // Digits before the decimal point may number 18 but not 19, while a long fraction after "0."
    // is accepted. An exponent may have 9 digits once leading zeros are dropped:
    // 000000000000123456789 passes and 4000019927, with 10, does not. Digits inside a quoted
    // string do not count, whichever quote is used.
    const Cas cas[] = {
        { R"({"type":"regler","parametre":"mix","brut":999999999999999999})", true },   // 18 digits
        { R"({"type":"regler","parametre":"mix","brut":9999999999999999999})", false }, // 19 digits
        { R"({"type":"regler","parametre":"mix","brut":-12345678901234567890.5})", false },
        { R"({"type":"regler","parametre":"mix","brut":0.12345678901234567890123})", true },
        { R"({"type":"regler","parametre":"mix","brut":-.1234567890123456789})", false },
        { R"({"type":"regler","parametre":"mix","brut":1e+123456789})", true },
        { R"({"type":"regler","parametre":"mix","brut":1e-0000000000001234567890})", false },
        { R"({"type":"regler","parametre":"mix","brut":1.5E4000019927})", false },
        { R"({"type":"regler","parametre":"mix","brut":1e-000000000000123456789})", true },
        { R"({"type":"bonjour","id":"3fe12345678901234567890a"})", true }, // inside a string
        { R"({"type":"bonjour","id":'31234567890123456789012'})", true },
        { R"({"type":"regler","parametre":"mix","brut":-"0, "x":12345678901234567890})", false },
    };
    for (const auto& c : cas)
    {
        // The block holds the text without its terminating zero, as a frame from the link would.
        const juce::MemoryBlock bloc (c.texte, std::strlen (c.texte));
        EXPECT_EQ (orvanel::reseau::lireMessage (bloc).isObject(), c.lu) << c.texte;
    }
}

TEST (Refus, EtatDontLeTexteSArreteAuMilieuDUnCaractere)
{
    auto& p = durcir::processeurPartage();
    auto* mix = p.parametres().getParameter ("mix");
    // Builds a saved state by hand: two integers, the second being the XML's length in bytes, then
    // the text with no terminator. flush trims the block to what was written before it is
    // returned.
    auto etat = [] (const std::string& xml)
    {
        juce::MemoryBlock b;
        juce::MemoryOutputStream sortie (b, false);
        sortie.writeInt (0x21324356);
        sortie.writeInt ((int) xml.size());
        sortie.write (xml.data(), xml.size());
        sortie.flush();
        return b;
    };
    const auto valide = etat ("<NIMBRA><PARAM id=\"mix\" value=\"40\"/></NIMBRA>");
    // The two extra bytes begin a three-byte UTF-8 character whose last byte is absent. They are
    // counted in the length, so the size field still agrees with the data and only the text is at
    // fault.
    const auto tronque = etat ("<NIMBRA><PARAM id=\"mix\" value=\"60\"/></NIMBRA>\xe2\x82");

    p.setStateInformation (valide.getData(), (int) valide.getSize());
    // Shows first that a hand-built state is accepted, so the refusal that follows cannot be
    // blamed on its layout.
    EXPECT_FLOAT_EQ (mix->convertFrom0to1 (mix->getValue()), 40.0f);
    p.setStateInformation (tronque.getData(), (int) tronque.getSize());
    // A restored state would give 60, so a value still at 40 means the truncated one changed
    // nothing here.
    EXPECT_FLOAT_EQ (mix->convertFrom0to1 (mix->getValue()), 40.0f);
}

#include "Commun.h"

#include <cstring>
#include <set>

#include "processeur/BoucleJuce.h"

namespace
{
juce::MemoryBlock enveloppe (const juce::String& xml)
{
    juce::MemoryBlock m;
    const auto texte = xml.toStdString();
    const juce::uint32 magie = 0x21324356, longueur = (juce::uint32) texte.size();
    m.append (&magie, 4);
    m.append (&longueur, 4);
    m.append (texte.data(), texte.size());
    m.append ("", 1);
    return m;
}

juce::String etatAvec (const juce::String& balise, const juce::String& enfants)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + balise + ">" + enfants + "</" + balise + ">";
}
} // namespace

using Etat = AvecJuce;

TEST_F (Etat, EnveloppeBinaireEtDefauts)
{
    juce::MemoryBlock m;
    p->getStateInformation (m);
    ASSERT_GT (m.getSize(), 9u);
    const auto* octets = static_cast<const char*> (m.getData());
    EXPECT_EQ (std::memcmp (octets, "VC2!", 4), 0);
    juce::uint32 longueur = 0;
    std::memcpy (&longueur, octets + 4, 4);
    EXPECT_EQ (longueur, m.getSize() - 9);
    EXPECT_EQ (octets[m.getSize() - 1], 0);

    const juce::String texte (juce::CharPointer_UTF8 (octets + 8), (size_t) longueur);
    EXPECT_FALSE (texte.containsChar ('\n'));
    auto xml = juce::parseXML (texte);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "NIMBRA");

    const std::map<juce::String, double> defauts = {
        { "type", 1 }, { "duree", 1.8 }, { "predelai", 20 }, { "synchro", 0 }, { "taille", 50 }, { "aigus", 9000 },
        { "graves", 200 }, { "largeur", 100 }, { "ducking", 0 }, { "mix", 25 }, { "toutwet", 0 },
    };
    int vus = 0;
    for (auto* e : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = e->getStringAttribute ("id");
        ASSERT_TRUE (defauts.count (id)) << id;
        EXPECT_NEAR (e->getDoubleAttribute ("value"), defauts.at (id), 1e-5) << id;
        ++vus;
    }
    EXPECT_EQ (vus, 11);
}

TEST_F (Etat, AllerRetour)
{
    poser ("type", 2.0f);
    poser ("duree", 4.2f);
    poser ("predelai", 47.3f);
    poser ("synchro", 4.0f); // 1/16
    poser ("toutwet", 1.0f);
    juce::MemoryBlock m;
    p->getStateInformation (m);

    ReverbeProcessor autre;
    autre.setStateInformation (m.getData(), (int) m.getSize());
    auto brut = [&] (const char* id) { return autre.parametres().getRawParameterValue (id)->load(); };
    EXPECT_EQ (brut ("type"), 2.0f);
    EXPECT_NEAR (brut ("duree"), 4.2f, 1e-4);
    EXPECT_NEAR (brut ("predelai"), 47.3f, 1e-4) << "the free value survives while Sync is on";
    EXPECT_EQ (brut ("synchro"), 4.0f);
    EXPECT_EQ (brut ("toutwet"), 1.0f);
    EXPECT_EQ (autre.parametres().getParameter ("synchro")->getCurrentValueAsText(), "1/16");
}

TEST_F (Etat, BaliseRacineSansCasse)
{
    poser ("duree", 3.0f);
    const auto m = enveloppe (etatAvec ("nimbra", "<PARAM id=\"mix\" value=\"70\"/>"));
    p->setStateInformation (m.getData(), (int) m.getSize());
    EXPECT_EQ (p->parametres().getRawParameterValue ("mix")->load(), 70.0f);
    EXPECT_EQ (p->parametres().getRawParameterValue ("duree")->load(), 3.0f) << "absent PARAM keeps its value";
}

TEST_F (Etat, EtatsEtrangersOuAbimesIgnores)
{
    poser ("mix", 40.0f);
    const auto bon = enveloppe (etatAvec ("NIMBRA", "<PARAM id=\"mix\" value=\"70\"/>"));

    std::vector<juce::MemoryBlock> mauvais;
    mauvais.push_back (enveloppe (etatAvec ("AUTRE", "<PARAM id=\"mix\" value=\"70\"/>")));
    mauvais.push_back (enveloppe ("<NIMBRA><PARAM id=\"mix\" value=\"70\"/>")); // not well-formed
    mauvais.push_back (juce::MemoryBlock (bon.getData(), 8));                    // envelope only
    {
        auto magieFausse = bon;
        static_cast<char*> (magieFausse.getData())[0] = 'X';
        mauvais.push_back (magieFausse);
    }
    {
        juce::MemoryBlock bruit (4096);
        juce::Random alea (7);
        for (size_t i = 0; i < bruit.getSize(); ++i)
            bruit[i] = (char) alea.nextInt (256);
        mauvais.push_back (bruit);
    }
    for (const auto& m : mauvais)
    {
        p->setStateInformation (m.getData(), (int) m.getSize());
        EXPECT_EQ (p->parametres().getRawParameterValue ("mix")->load(), 40.0f);
    }
    p->setStateInformation (nullptr, 0);
    p->setStateInformation (bon.getData(), -5);
    EXPECT_EQ (p->parametres().getRawParameterValue ("mix")->load(), 40.0f);

    // Stored length larger than the block: only what is there is read.
    auto tronque = enveloppe (etatAvec ("NIMBRA", "<PARAM id=\"mix\" value=\"70\"/>"));
    p->setStateInformation (tronque.getData(), (int) tronque.getSize() - 20);
    EXPECT_EQ (p->parametres().getRawParameterValue ("mix")->load(), 40.0f);
}

TEST_F (Etat, ValeursIllisiblesNeCassentRien)
{
    poser ("mix", 40.0f);
    poser ("duree", 3.0f);
    const auto m = enveloppe (etatAvec ("NIMBRA",
                                        "<PARAM id=\"mix\" value=\"nan\"/>"
                                        "<PARAM id=\"duree\" value=\"abc\"/>"
                                        "<PARAM id=\"taille\" value=\"1e30\"/>"
                                        "<PARAM id=\"inconnu\" value=\"3\"/>"
                                        "<PARAM id=\"largeur\" value=\"60\"/>"));
    p->setStateInformation (m.getData(), (int) m.getSize());
    auto brut = [&] (const char* id) { return p->parametres().getRawParameterValue (id)->load(); };
    EXPECT_EQ (brut ("mix"), 40.0f);
    EXPECT_EQ (brut ("duree"), 3.0f);
    EXPECT_EQ (brut ("taille"), 100.0f) << "out of range is limited to the range";
    EXPECT_EQ (brut ("largeur"), 60.0f);
    for (auto* prm : p->getParameters())
        EXPECT_TRUE (std::isfinite (prm->getValue()));
}

// A host may leave a switch or a choice between its steps (pluginval does): after a
// restore, every parameter reports exactly the normalised form of its stored value,
// and the host hears of each one that moved.
TEST_F (Etat, RestaurationExacteDesValeursNormalisees)
{
    juce::MemoryBlock sauve;
    p->getStateInformation (sauve); // defaults: switch off, Plate, Sync Off

    struct Ecoute : juce::AudioProcessorListener
    {
        std::set<int> changes;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes.insert (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } ecoute;

    struct Cas { const char* id; float normalise; };
    const Cas cas[] = { { "toutwet", 0.290597f }, { "type", 0.38f }, { "synchro", 0.07f }, { "duree", 0.4321f } };
    for (const auto& c : cas)
        param (c.id).setValueNotifyingHost (c.normalise);
    // The switch at 0.29 reads "off", as stored: the tree sees no change there.
    ASSERT_EQ (p->parametres().getRawParameterValue ("toutwet")->load(), 0.0f);

    std::map<juce::String, float> avant;
    for (const auto& c : cas)
        avant[c.id] = param (c.id).getValue();
    EXPECT_NE (avant["toutwet"], param ("toutwet").getDefaultValue()) << "the switch keeps the raw number";

    p->addListener (&ecoute);
    p->setStateInformation (sauve.getData(), (int) sauve.getSize());
    p->removeListener (&ecoute);

    for (const auto& c : cas)
    {
        auto& prm = param (c.id);
        EXPECT_EQ (prm.getValue(), prm.getDefaultValue()) << c.id;
        if (avant[c.id] != prm.getDefaultValue())
        {
            EXPECT_TRUE (ecoute.changes.count (prm.getParameterIndex())) << c.id << ": host not told";
        }
    }
}

// A host that sets a choice or the switch between two steps hears back the exact
// step (from the message thread), and the state it then saves holds that step.
TEST_F (Etat, PasIntermediaireRenvoyeExactAuHote)
{
    struct Ecoute : juce::AudioProcessorListener
    {
        std::map<int, float> derniere;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { derniere[index] = v; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } ecoute;
    p->addListener (&ecoute);
    struct Cas { const char* id; float envoye; float exact; };
    const Cas cas[] = { { "toutwet", 0.29f, 0.0f }, { "toutwet", 0.71f, 1.0f }, { "type", 0.564921f, 2.0f / 3.0f },
                        { "synchro", 0.33f, 0.4f } };
    for (const auto& c : cas)
    {
        auto& prm = param (c.id);
        prm.setValueNotifyingHost (c.envoye);
        EXPECT_EQ (ecoute.derniere[prm.getParameterIndex()], c.envoye);
        for (const auto fin = juce::Time::getMillisecondCounterHiRes() + 300; juce::Time::getMillisecondCounterHiRes() < fin;)
            if (! bouclejuce::traiterUnMessage (true))
                juce::Thread::sleep (1);
        EXPECT_FLOAT_EQ (ecoute.derniere[prm.getParameterIndex()], c.exact) << c.id;
        EXPECT_FLOAT_EQ (prm.getValue(), c.exact) << c.id;
    }
    p->removeListener (&ecoute);
}

// Hostile state texts: each is refused before JUCE's parser sees it (the first would
// overflow its stack: one recursion per level), for the reason given, and leaves the
// parameters as they were. The last ones are legal forms that must still be read.
TEST_F (Etat, TextesHostilesRefusesAvantLeParseur)
{
    using etat::Refus;
    auto repete = [] (const char* motif, int n) { return juce::String::repeatedString (motif, n); };
    const juce::String param70 = "<PARAM id=\"mix\" value=\"70\"/>";
    struct Cas
    {
        const char* nom;
        juce::String texte;
        Refus attendu;
    };
    const Cas cas[] = {
        { "30 000 levels", etatAvec ("NIMBRA", repete ("<a>", 30000) + repete ("</a>", 30000)), Refus::profondeur },
        { "33 levels", etatAvec ("NIMBRA", repete ("<a>", 32) + repete ("</a>", 32)), Refus::profondeur },
        // Hiding levels from a naive count: "/>" inside a value, an entity whose ';' lies
        // past the closing quote (JUCE's reader would swallow the quote), a quote
        // outside any attribute, a comment inside a tag.
        { "/> in a value", etatAvec ("NIMBRA", repete ("<a x=\"/>\">", 40)), Refus::profondeur },
        { "entity past the quote", etatAvec ("NIMBRA", repete ("<a x=\"&q\"/>;\">", 40)), Refus::xml },
        { "stray quote", etatAvec ("NIMBRA", "<a \"" + repete ("<a>", 40)), Refus::xml },
        { "comment in a tag", etatAvec ("NIMBRA", repete ("<a <!--/>-->>", 40)), Refus::xml },
        { "doctype", "<?xml version=\"1.0\"?><!DOCTYPE NIMBRA [<!ENTITY e \"x\">]><NIMBRA>" + param70 + "</NIMBRA>",
          Refus::doctype },
        { "cdata", etatAvec ("NIMBRA", "<![CDATA[<PARAM>]]>" + param70), Refus::doctype },
        { "two roots", etatAvec ("NIMBRA", param70) + "<NIMBRA/>", Refus::xml },
        { "unclosed", "<NIMBRA>" + param70, Refus::xml },
        { "other root", etatAvec ("AUTRE", param70), Refus::racine },
    };
    poser ("mix", 40.0f);
    for (const auto& c : cas)
    {
        const auto m = enveloppe (c.texte);
        EXPECT_EQ (ReverbeProcessor::lireEtatVerifie (m.getData(), (int) m.getSize()).refus, c.attendu) << c.nom;
        p->setStateInformation (m.getData(), (int) m.getSize());
        EXPECT_EQ (p->parametres().getRawParameterValue ("mix")->load(), 40.0f) << c.nom;
    }

    // Over 1 MiB: refused on its size, even when well formed.
    const auto grand = enveloppe (etatAvec ("NIMBRA", param70 + repete ("<X/>", 300000)));
    EXPECT_EQ (ReverbeProcessor::lireEtatVerifie (grand.getData(), (int) grand.getSize()).refus, Refus::tropGrand);

    const juce::String acceptes[] = {
        etatAvec ("NIMBRA", "<!-- note --> " + param70 + " texte &amp; &#233;&#xE9;"),
        etatAvec ("nimbra", "<PARAM id='mix' value = \"70\" note=\"a &lt;b&gt; &QUOT;\"/>"),
        etatAvec ("NIMBRA", repete ("<a>", 30) + repete ("</a>", 30) + param70),
    };
    for (const auto& t : acceptes)
    {
        poser ("mix", 40.0f);
        const auto m = enveloppe (t);
        EXPECT_EQ (ReverbeProcessor::lireEtatVerifie (m.getData(), (int) m.getSize()).refus, Refus::aucun) << t;
        p->setStateInformation (m.getData(), (int) m.getSize());
        EXPECT_EQ (p->parametres().getRawParameterValue ("mix")->load(), 70.0f) << t;
    }
}

// A value is a number only when all of it is one; anything else leaves the parameter
// as it was (it used to read as 0, which the range then raised to the minimum).
TEST_F (Etat, ValeursQuiNeSontPasDesNombres)
{
    const char* refuses[] = { "-", ".", "e", "+-", "+-5", "--5", "1.2.3", "5e", "e5", "0x10", "1,5", "inf", "nan", "" };
    for (const char* v : refuses)
    {
        poser ("mix", 40.0f);
        const auto m = enveloppe (etatAvec ("NIMBRA", juce::String ("<PARAM id=\"mix\" value=\"") + v + "\"/>"));
        p->setStateInformation (m.getData(), (int) m.getSize());
        EXPECT_EQ (p->parametres().getRawParameterValue ("mix")->load(), 40.0f) << "\"" << v << "\"";
    }
    const std::pair<const char*, float> lus[] = { { "+60", 60.0f }, { " 55 ", 55.0f }, { "5e1", 50.0f },
                                                  { "-3", 0.0f },   { ".5e2", 50.0f }, { "1e300", 100.0f } };
    for (const auto& [v, attendu] : lus)
    {
        poser ("mix", 40.0f);
        const auto m = enveloppe (etatAvec ("NIMBRA", juce::String ("<PARAM id=\"mix\" value=\"") + v + "\"/>"));
        p->setStateInformation (m.getData(), (int) m.getSize());
        EXPECT_EQ (p->parametres().getRawParameterValue ("mix")->load(), attendu) << "\"" << v << "\"";
    }
}

// What is not a parameter does not survive a restore: a junk attribute on the root
// used to be carried into every state saved after it.
TEST_F (Etat, AttributsInconnusNonGardes)
{
    const auto m = enveloppe ("<?xml version=\"1.0\"?><NIMBRA junk=\"" + juce::String::repeatedString ("x", 200000)
                              + "\" autre=\"1\"><PARAM id=\"mix\" value=\"70\" extra=\"y\"/></NIMBRA>");
    p->setStateInformation (m.getData(), (int) m.getSize());
    ASSERT_EQ (p->parametres().getRawParameterValue ("mix")->load(), 70.0f);
    juce::MemoryBlock sauve;
    p->getStateInformation (sauve);
    EXPECT_LT (sauve.getSize(), 2000u);
    const auto xml = ReverbeProcessor::lireEtat (sauve.getData(), (int) sauve.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 0);
    for (auto* e : xml->getChildIterator())
        EXPECT_EQ (e->getNumAttributes(), 2) << e->toString();
}

// The base64 form hosts carry states in (LV2 state strings, the Standalone's settings):
// the announced size is checked before anything is allocated.
TEST (EtatBase64, TailleAnnonceeVerifieeAvantAllocation)
{
    using etat::Refus;
    juce::MemoryBlock vrai;
    vrai.append ("VC2!abcdefgh", 12);
    const auto bon = vrai.toBase64Encoding().toStdString();
    const std::pair<std::string, Refus> cas[] = {
        { "-5.", Refus::base64 }, // JUCE's reader would ask for 2^64 - 5 bytes
        { "-5." + bon.substr (3), Refus::base64 },
        { "99999999." + bon.substr (3), Refus::tropGrand },
        { "4294967297.AAAA", Refus::tropGrand },
        { "abc.", Refus::base64 },
        { "12", Refus::base64 },
        { "12.AB", Refus::base64 }, // fewer characters than announced
        { bon + "AAAAAAAA", Refus::base64 },
        { "0.", Refus::vide },
        { "", Refus::vide },
        { bon, Refus::aucun },
    };
    for (const auto& [texte, attendu] : cas)
    {
        juce::MemoryBlock bloc;
        EXPECT_EQ (etat::depuisBase64 (texte.data(), texte.size(), bloc), attendu) << texte;
        if (attendu == Refus::aucun)
            EXPECT_EQ (bloc, vrai);
        else
            EXPECT_EQ (bloc.getSize(), 0u) << texte;
    }
    // Carried with its terminating zero, as LV2 hosts give strings.
    juce::MemoryBlock bloc;
    EXPECT_EQ (etat::depuisBase64 (bon.c_str(), bon.size() + 1, bloc), Refus::aucun);
}

// State files are read with a bound: a device or a file over the limit is refused
// without being read whole.
TEST (EtatFichier, LectureBornee)
{
    using etat::Refus;
    const auto dossier = juce::File::createTempFile ("etat");
    ASSERT_TRUE (dossier.createDirectory());
    const auto gros = dossier.getChildFile ("gros.etat");
    {
        juce::FileOutputStream f (gros);
        ASSERT_TRUE (f.openedOk());
        f.writeRepeatedByte ('x', etat::TAILLE_MAX + 1);
    }
    const auto petit = dossier.getChildFile ("petit.etat");
    ASSERT_TRUE (petit.replaceWithText ("VC2!"));
    juce::MemoryBlock bloc;
    EXPECT_EQ (etat::lireFichier (gros, bloc), Refus::tropGrand);
    EXPECT_EQ (etat::lireFichier (juce::File ("/dev/zero"), bloc), Refus::pasUnFichier);
    EXPECT_EQ (etat::lireFichier (dossier, bloc), Refus::pasUnFichier);
    EXPECT_EQ (etat::lireFichier (dossier.getChildFile ("absent"), bloc), Refus::illisible);
    EXPECT_EQ (etat::lireFichier (petit, bloc), Refus::aucun);
    EXPECT_EQ (bloc.getSize(), 4u);
    dossier.deleteRecursively();
}

#include "Commun.h"

#include <cstring>
#include <set>

namespace juce
{
// The message loop's single step (runDispatchLoopUntil is compiled out: the plug-in
// forbids modal loops).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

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
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        EXPECT_FLOAT_EQ (ecoute.derniere[prm.getParameterIndex()], c.exact) << c.id;
        EXPECT_FLOAT_EQ (prm.getValue(), c.exact) << c.id;
    }
    p->removeListener (&ecoute);
}

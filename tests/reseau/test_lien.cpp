// The analyser link end to end: a real processor talks over loopback TCP to the
// link monitor's code playing the analyser.

#include "Commun.h"

using essai::attendre;
using essai::duType;
using essai::pomper;
using orvanel::moniteur::Moniteur;

namespace
{
// Initialising this constant registers the environment before main runs, early enough for
// RUN_ALL_TESTS to set it up. GoogleTest takes ownership of the object, so nothing here deletes
// it.
const auto* const environnement = ::testing::AddGlobalTestEnvironment (new essai::Environnement());

// The order matters as much as the names: the tests match entry i of a received list against
// IDS[i] and address entries by position, so 9 is "mix" and 10 is "toutwet".
const char* const IDS[11] = { "type", "duree", "predelai", "synchro", "taille", "aigus",
                              "graves", "largeur", "ducking", "mix", "toutwet" };

// Each test gets its own monitor, already listening when the body starts. Processors are locals of
// the test body, so they are destroyed before the monitor they talk to.
struct Lien : ::testing::Test
{
    Moniteur moniteur { nullptr };

    // A fatal failure here makes GoogleTest skip the test body, so no test waits for hellos on a
    // port that could not be opened.
    void SetUp() override { ASSERT_EQ (moniteur.ecouter (essai::PORT), essai::PORT); }

    // Counts every hello the monitor still holds, including those from earlier connections. After
    // a reconnection an old hello would satisfy it, which is why the reconnection test filters by
    // time instead.
    bool attendreBonjours (size_t n, int delaiMs = 4000)
    {
        return attendre ([&] { return duType (moniteur, "bonjour").size() >= n; }, delaiMs);
    }
};
} // namespace

TEST (Port, RegleDeLaVariable)
{
    struct Cas { const char* texte; int port; };
    // Accepted ports run from 1025 to 65530, and everything else falls back to 47860. Trailing
    // text is ignored ("50000abc" gives 50000), but text without leading digits is not a port. The
    // twenty-digit case checks that an overflowing number does not turn into some valid port.
    const Cas cas[] = { { nullptr, 47860 }, { "", 47860 }, { "80", 47860 }, { "1024", 47860 }, { "1025", 1025 },
                        { "50000", 50000 }, { "50000abc", 50000 }, { "abc", 47860 }, { "-50000", 47860 },
                        { "65530", 65530 }, { "65531", 47860 }, { "99999999999999999999", 47860 } };
    for (auto& c : cas)
        EXPECT_EQ (orvanel::reseau::premierPortDepuis (c.texte), c.port) << (c.texte ? c.texte : "(absent)");
    // The processors in these tests look for the analyser from this port on, so it has to agree
    // with the one the monitor opens.
    EXPECT_EQ (orvanel::reseau::premierPort(), essai::PORT);
}

TEST (Objet, MembresDansLOrdre)
{
    // The keys are deliberately out of alphabetical order, so a container that sorts its members
    // would fail. The values cover an integer, a string and a nested array holding a double and a
    // boolean.
    const auto o = orvanel::reseau::objet ({ { "z", 1 }, { "a", "x" }, { "m", juce::var (juce::Array<juce::var> { 1.5, true }) } });
    EXPECT_EQ (orvanel::reseau::texteJson (o), R"({"z": 1, "a": "x", "m": [1.5, true]})");
}

// Each message as its builder writes it: the members, their order and their JSON types
// are what analysers read on the wire.
TEST (Messages, ChacunTelQuIlPasseSurLeFil)
{
    namespace lien = orvanel::reseau::lien;
    // The position and the raw value are written as given, neither computed from the other: a mix
    // at 0.5 would be 50 raw, yet 40.0 is expected beside it.
    const auto entree = lien::parametre ("mix", "Mix", 0.5f, 40.0f, "40 %", 0);
    const juce::var liste (juce::Array<juce::var> { entree });
    // Text is compared, so 40.0 must keep its decimal and "pas" must stay an integer. Two cases
    // derive a member: suivi is true exactly when the reason is empty, and the last argument of
    // regler selects "brut" (true) or "valeur" (false). The fractions used are exact in binary, so
    // no rounding digits appear.
    const std::pair<juce::var, const char*> cas[] = {
        { lien::bonjour ("u", "Nimbra", "plugin", "1.0", "Voix", "Ardour", "LV2", liste, false, "ferme"),
          R"({"type": "bonjour", "id": "u", "plugin": "Nimbra", "role": "plugin", "version": "1.0", "piste": "Voix", )"
          R"("logiciel": "Ardour", "format": "LV2", "parametres": [{"id": "mix", "nom": "Mix", "valeur": 0.5, )"
          R"("brut": 40.0, "texte": "40 %", "pas": 0}], "suivi": false, "raisonSuivi": "ferme"})" },
        { lien::bienvenue ("nimbra-console"), R"({"type": "bienvenue", "analyseur": "nimbra-console"})" },
        { lien::parametres (juce::Array<juce::var>()), R"({"type": "parametres", "parametres": []})" },
        { lien::mesures (-6.0f, -12.5, -150.0, 0.25, 0.0),
          R"({"type": "mesures", "entree": -6.0, "sec": -12.5, "reverbe": -150.0, "ducking": 0.25, "tempo": 0.0})" },
        { lien::piste ("Voix"), R"({"type": "piste", "piste": "Voix"})" },
        { lien::suivi (""), R"({"type": "suivi", "suivi": true, "raisonSuivi": ""})" },
        { lien::suivi ("ferme"), R"({"type": "suivi", "suivi": false, "raisonSuivi": "ferme"})" },
        { lien::refus ("taille", "non"), R"({"type": "refus", "parametre": "taille", "raison": "non"})" },
        { lien::regler ("mix", 40.0, true), R"({"type": "regler", "parametre": "mix", "brut": 40.0})" },
        { lien::regler ("mix", 0.5, false), R"({"type": "regler", "parametre": "mix", "valeur": 0.5})" },
    };
    for (const auto& [message, texte] : cas)
        EXPECT_EQ (orvanel::reseau::texteJson (message), juce::String::fromUTF8 (texte));
}

TEST_F (Lien, BonjourDecritLInstanceEtSesOnzeParametres)
{
    // Two instances in one process show that the identifier belongs to the instance, not to the
    // process. Either may connect first, so the checks below take whichever hello arrived first.
    ReverbeProcessor p1, p2;
    p1.demarrerLien();
    p2.demarrerLien();
    ASSERT_TRUE (attendreBonjours (2));

    // This local copy keeps the references and the array pointer taken below valid while the
    // monitor goes on receiving.
    const auto bonjours = duType (moniteur, "bonjour");
    // The hello is the first frame of each connection.
    for (auto& r : moniteur.recus())
        if (r.client == bonjours[0].client)
        {
            EXPECT_EQ (r.message["type"].toString(), "bonjour");
            break;
        }

    const auto& b = bonjours[0].message;
    EXPECT_EQ (essai::ordreDesCles (b), (std::vector<juce::String> { "type", "id", "plugin", "role", "version", "piste",
                                                               "logiciel", "format", "parametres", "suivi", "raisonSuivi" }));
    // Outside an LV2 host nothing keeps the link's changes from the host.
    EXPECT_TRUE ((bool) b["suivi"]);
    EXPECT_EQ (b["raisonSuivi"].toString(), "");
    // The raw text is checked as well as the parsed message, because parsing would hide a change
    // of spacing or a line break inside the frame.
    EXPECT_TRUE (bonjours[0].texte.startsWith (R"({"type": "bonjour", "id": ")")) << bonjours[0].texte;
    EXPECT_FALSE (bonjours[0].texte.containsChar ('\n'));
    EXPECT_EQ (b["plugin"].toString(), "Nimbra");
    EXPECT_EQ (b["role"].toString(), "plugin");
    EXPECT_EQ (b["version"].toString(), "1.0.0");
    EXPECT_EQ (b["piste"].toString(), "");
    // The host description depends on the executable running the tests, so it is asked of JUCE
    // rather than written out.
    EXPECT_EQ (b["logiciel"].toString(), juce::PluginHostType().getHostDescription());
    EXPECT_EQ (b["format"].toString(), "nimbra-render"); // built outside a wrapper, as nimbra-render builds it

    for (auto& x : bonjours)
    {
        const auto id = x.message["id"].toString();
        EXPECT_EQ (id.length(), 32);
        EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
    }
    EXPECT_NE (bonjours[0].message["id"].toString(), bonjours[1].message["id"].toString());

    auto* liste = b["parametres"].getArray();
    // Both assertions must stop the test: getArray returns null for anything but an array, and the
    // loops below index eleven entries without checking.
    ASSERT_NE (liste, nullptr);
    ASSERT_EQ (liste->size(), 11);
    for (int i = 0; i < 11; ++i)
    {
        const auto& e = liste->getReference (i);
        EXPECT_EQ (e["id"].toString(), IDS[i]);
        EXPECT_EQ (essai::ordreDesCles (e), (std::vector<juce::String> { "id", "nom", "valeur", "brut", "texte", "pas" }));
    }

    auto entree = [liste] (int i) { return liste->getReference (i); };
    EXPECT_EQ (entree (0)["nom"].toString(), "Type");
    // Four choices lie evenly on 0 to 1, so raw index 1 sits at 1 / (4 - 1) = 0.333. The tolerance
    // absorbs float rounding.
    EXPECT_NEAR ((double) entree (0)["valeur"], 1.0 / 3.0, 1e-6);
    EXPECT_EQ ((double) entree (0)["brut"], 1.0);
    EXPECT_EQ (entree (0)["texte"].toString(), "Plate");
    EXPECT_EQ ((int) entree (0)["pas"], 4);
    // The cast above would also accept 4.0; this requires the number to have travelled as an
    // integer.
    EXPECT_TRUE (entree (0)["pas"].isInt());
    EXPECT_EQ (entree (1)["texte"].toString(), "1.8 s");
    EXPECT_NEAR ((double) entree (1)["brut"], 1.8, 1e-5);
    EXPECT_EQ ((double) entree (3)["brut"], 0.0);
    EXPECT_EQ (entree (3)["texte"].toString(), "Off");
    EXPECT_EQ ((int) entree (3)["pas"], 6);
    EXPECT_EQ (entree (9)["texte"].toString(), "25 %");
    EXPECT_EQ (entree (9)["nom"].toString(), "Mix");
    EXPECT_EQ ((int) entree (10)["pas"], 2);
}

TEST_F (Lien, UnMessageParametresParChangementEtAucunSansChangement)
{
    ReverbeProcessor p;
    p.demarrerLien();
    ASSERT_TRUE (attendreBonjours (1));
    EXPECT_TRUE (p.membre().connecte);

    // 800 ms spans three polls of 250 ms, enough for a poll that resends an unchanged list to show
    // up.
    pomper (800);
    EXPECT_TRUE (duType (moniteur, "parametres").empty());

    // Taken before the change, so the delay measured below covers the poll, the sending and the
    // reception.
    const double avant = juce::Time::getMillisecondCounterHiRes();
    auto& mix = essai::parametre (p, "mix");
    mix.setValueNotifyingHost (mix.convertTo0to1 (40.0f));
    // The wait is longer than the limit checked below, so a late message is told apart from one
    // that never came.
    ASSERT_TRUE (attendre ([&] { return ! duType (moniteur, "parametres").empty(); }, 1500));
    const auto recu = duType (moniteur, "parametres")[0];
    // Polled every 250 ms; allow for a loaded machine.
    EXPECT_LT (recu.instantMs - avant, 600.0);
    // The message carries the whole list, not only what changed, so the mix is found at its usual
    // position 9.
    EXPECT_EQ (recu.message["parametres"][9]["texte"].toString(), "40 %");
    EXPECT_EQ (essai::ordreDesCles (recu.message), (std::vector<juce::String> { "type", "parametres" }));

    pomper (800);
    EXPECT_EQ (duType (moniteur, "parametres").size(), 1u);
}

namespace
{
// Counts host gestures and value changes per parameter index.
struct Gestes : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { ++changements[i]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { ++debuts[i]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ++fins[i]; }
    // An index gets an entry only when it is first counted or read, so a map still empty after a
    // reset means no such callback came for any parameter.
    std::map<int, int> debuts, fins, changements;
};
} // namespace

TEST_F (Lien, ReglerAppliqueUneValeurEnUnGeste)
{
    struct Cas
    {
        const char* json;
        const char* id;
        float attendu;
    };
    // The cases run in order on one processor, each starting from what the previous ones left;
    // attendu is a raw value. Out-of-range requests are clamped: brut 150 gives 100 and type 7
    // gives 3, the last choice. When both members are present, brut wins over valeur: 0.3 with 70
    // gives 70, not 30.
    const Cas cas[] = {
        { R"({"type":"regler","parametre":"mix","brut":150})", "mix", 100.0f },
        { R"({"type":"regler","parametre":"mix","valeur":0.5})", "mix", 50.0f },
        { R"({"type":"regler","parametre":"mix","valeur":0.3,"brut":70})", "mix", 70.0f },
        { R"({"type":"regler","parametre":"duree"})", "duree", 0.2f },
        { R"({"type":"regler","parametre":"type","brut":2})", "type", 2.0f },
        { R"({"type":"regler","parametre":"type","brut":7})", "type", 3.0f },
        { R"({"type":"regler","parametre":"aigus","brut":500})", "aigus", 1000.0f },
        { R"({"type":"regler","parametre":"taille","valeur":-4})", "taille", 0.0f },
        { R"({"type":"regler","parametre":"predelai","brut":1e30})", "predelai", 200.0f },
        { R"({"type":"regler","parametre":"largeur","brut":-1e30})", "largeur", 0.0f },
        { R"({"type":"regler","parametre":"graves","brut":"nan"})", "graves", 200.0f },
    };

    ReverbeProcessor p;
    p.demarrerLien();
    Gestes gestes;
    p.addListener (&gestes);
    ASSERT_TRUE (attendreBonjours (1));

    for (auto& c : cas)
    {
        SCOPED_TRACE (c.json);
        gestes = {};
        // The list count and the old value must be read before sending, or a quick answer could
        // already be included in them.
        const auto nbListes = duType (moniteur, "parametres").size();
        const float avant = essai::brut (p, c.id);
        ASSERT_EQ (moniteur.envoyer (juce::JSON::parse (c.json)), 1);
        // A case may ask for the value already in place. There is then no change to wait for, so
        // the other branch lets time pass and checks that the value stayed.
        const bool change = c.attendu != avant;
        if (change)
        {
            ASSERT_TRUE (attendre ([&] { return essai::brut (p, c.id) != avant; }, 2000));
            EXPECT_NEAR (essai::brut (p, c.id), c.attendu, 1e-4);
            // The listener reports parameters by index, so the index is found by comparing
            // addresses. The loop has no bound of its own and relies on the parameter belonging to
            // this processor.
            int index = 0;
            while (p.getParameters()[index] != &essai::parametre (p, c.id))
                ++index;
            // Exactly one begin and one end, so the host sees one complete gesture per message.
            EXPECT_EQ (gestes.debuts[index], 1);
            EXPECT_EQ (gestes.fins[index], 1);
            // The analyser then sees the new value in the next list.
            ASSERT_TRUE (attendre ([&] { return duType (moniteur, "parametres").size() > nbListes; }, 1500));
        }
        else
        {
            pomper (400);
            EXPECT_EQ (essai::brut (p, c.id), avant);
        }
    }

    // Unknown IDs and other types change nothing and send nothing back.
    pomper (400);
    // Counted only after the pause, so that a list still on its way from the last case is not
    // mistaken for an answer to the messages below.
    const auto nbListes = duType (moniteur, "parametres").size();
    juce::Array<float> avant;
    for (auto* id : IDS)
        avant.add (essai::brut (p, id));
    gestes = {};
    // Each message fails in its own way: an unknown parameter, no parameter at all, a known type
    // that sets nothing, and an unknown type with otherwise valid members.
    moniteur.envoyer (juce::JSON::parse (R"({"type":"regler","parametre":"volume","brut":3})"));
    moniteur.envoyer (juce::JSON::parse (R"({"type":"regler","brut":3})"));
    moniteur.envoyer (juce::JSON::parse (R"({"type":"bienvenue"})"));
    moniteur.envoyer (juce::JSON::parse (R"({"type":"autre","parametre":"mix","brut":3})"));
    pomper (700);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (essai::brut (p, IDS[i]), avant[i]) << IDS[i];
    EXPECT_TRUE (gestes.debuts.empty());
    EXPECT_EQ (duType (moniteur, "parametres").size(), nbListes);
    // An ignored message must not cost the connection either.
    EXPECT_TRUE (p.membre().connecte);
    // The listener was declared after the processor and is destroyed first, so it is detached
    // while both still exist.
    p.removeListener (&gestes);
}

// JUCE 8 tells a name the host knows to be empty from one it does not know: a track
// renamed to nothing is passed on, a colour-only update still is not. JUCE 7 gives
// both as an empty name, so there is nothing to test there (the test exists only on 8).
#if JUCE_MAJOR_VERSION >= 8
TEST_F (Lien, PisteVideeConnueSurJuce8)
{
    ReverbeProcessor p;
    p.demarrerLien();
    ASSERT_TRUE (attendreBonjours (1));
    juce::AudioProcessor::TrackProperties proprietes;
    proprietes.name = "Voix lead";
    p.updateTrackProperties (proprietes);
    // Assigning an empty string still counts as giving a name, unlike the colour-only properties
    // below, whose name is never assigned.
    proprietes.name = juce::String();
    p.updateTrackProperties (proprietes);
    juce::AudioProcessor::TrackProperties couleurSeule;
    couleurSeule.colour = juce::Colours::red;
    p.updateTrackProperties (couleurSeule);
    ASSERT_TRUE (attendre ([&] { return duType (moniteur, "piste").size() >= 2; }, 1000));
    // The wait above ends at the second message; this pause leaves time for a third, which the
    // colour-only update would cause if it were passed on.
    pomper (300);
    const auto pistes = duType (moniteur, "piste");
    ASSERT_EQ (pistes.size(), 2u);
    EXPECT_EQ (pistes[1].texte, R"({"type": "piste", "piste": ""})");
}
#endif

TEST_F (Lien, PisteEtReconnexion)
{
    ReverbeProcessor p;
    p.demarrerLien();
    ASSERT_TRUE (attendreBonjours (1));
    // Kept to check that the greeting after the reconnection carries the same identifier.
    const auto id = duType (moniteur, "bonjour")[0].message["id"].toString();

    juce::AudioProcessor::TrackProperties proprietes;
    proprietes.name = "Voix lead";
    p.updateTrackProperties (proprietes);
    p.updateTrackProperties (proprietes); // repeat: nothing
    juce::AudioProcessor::TrackProperties couleurSeule;
    couleurSeule.colour = juce::Colours::red;
    p.updateTrackProperties (couleurSeule); // no name: nothing
    ASSERT_TRUE (attendre ([&] { return ! duType (moniteur, "piste").empty(); }, 1000));
    pomper (300);
    const auto pistes = duType (moniteur, "piste");
    ASSERT_EQ (pistes.size(), 1u);
    EXPECT_EQ (pistes[0].texte, R"({"type": "piste", "piste": "Voix lead"})");

    // The analyser goes away: the link notices, and a rename is not queued.
    moniteur.arreter();
    ASSERT_TRUE (attendre ([&] { return ! p.membre().connecte; }, 1500));
    proprietes.name = "Basse";
    p.updateTrackProperties (proprietes);
    {
        // The name is shared state guarded by this mutex. The inner block releases it before the
        // waits below, so the link is not held up while it reconnects.
        const std::lock_guard<std::mutex> l (p.membre().verrou);
        EXPECT_EQ (p.membre().piste, "Basse");
    }

    // It comes back: the instance finds it again by itself and greets it anew.
    const auto avant = moniteur.recus().size();
    // Taken before listening again, so the filter below excludes the first hello and cannot miss
    // the new one.
    const double retour = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (moniteur.ecouter (essai::PORT), essai::PORT);
    ASSERT_TRUE (attendre ([&] { return ! duType (moniteur, "bonjour", retour).empty(); }, 4000));
    EXPECT_TRUE (p.membre().connecte);
    const auto recus = moniteur.recus();
    ASSERT_GT (recus.size(), avant);
    EXPECT_EQ (recus[avant].message["type"].toString(), "bonjour");
    const auto& b = recus[avant].message;
    EXPECT_EQ (b["piste"].toString(), "Basse");
    EXPECT_EQ (b["id"].toString(), id);
    EXPECT_EQ (b["parametres"].size(), 11);
    pomper (300);
    // Still the single message from before the cut: "Basse" travelled in the new hello, not in a
    // message of its own.
    EXPECT_EQ (duType (moniteur, "piste").size(), 1u);
}

TEST (Moniteur, DecritChaqueMessageSurUneLigne)
{
    // Only the mix text varies; "type" stays the same in both lists, so a description that names
    // it would be reporting an unchanged parameter.
    auto liste = [] (const char* mix) { return juce::JSON::parse (juce::String (R"([{"id":"type","texte":"Plate"},{"id":"mix","texte":")") + mix + "\"}]"); };
    struct Cas { juce::var message; juce::var precedente; const char* ligne; };
    // Levels are rounded to one decimal, so -6.02 reads -6.0. A parameter list is described by its
    // differences from the previous one, and an unknown type falls back to its name followed by
    // the whole JSON.
    const Cas cas[] = {
        { juce::JSON::parse (R"({"type":"mesures","entree":-6.02,"sec":-9.03,"reverbe":-150,"ducking":1.3,"tempo":120})"), {},
          "mesures : entrée -6.0 dBFS, sec -9.0 dB, réverbe -150.0 dB, ducking 1.3 dB, tempo 120.0 BPM" },
        { orvanel::reseau::objet ({ { "type", "parametres" }, { "parametres", liste ("40 %") } }), liste ("25 %"),
          "parametres : mix 25 % → 40 %" },
        { orvanel::reseau::objet ({ { "type", "parametres" }, { "parametres", liste ("25 %") } }), liste ("25 %"),
          "parametres : (inchangés)" },
        { juce::JSON::parse (juce::String::fromUTF8 (R"({"type":"piste","piste":"Cordes élevées"})")), {},
          "piste : « Cordes élevées »" },
        { juce::JSON::parse (R"({"type":"inconnu","x":1})"), {}, R"(inconnu : {"type": "inconnu", "x": 1})" },
    };
    // The expected lines hold accents, guillemets and an arrow, so they are decoded explicitly as
    // UTF-8; a plain juce::String built from a char pointer expects ASCII.
    for (auto& c : cas)
        EXPECT_EQ (Moniteur::decrire (c.message, c.precedente), juce::String::fromUTF8 (c.ligne));
}

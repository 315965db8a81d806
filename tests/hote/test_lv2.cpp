// The LV2 plug-in driven through lilv as a host drives it: control ports read at each
// run, state saved and restored through the state interface (a state saved by the
// earlier bundle included), a host that offers no feature at all, and one that offers
// to change its ports at the plug-in's request, with the analyser's side of the link
// played on the loopback address.

#include "processeur/PluginProcessor.h"
#include "formats/lv2/PortsLv2.h"
#include "tests/reseau/Commun.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/forge.h>
#pragma GCC diagnostic pop
#include <lv2/urid/urid.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace
{
// The plug-ins' link scans from this test's own free ports (set before any instance).
const int portEssai = essai::PORT;

// The host's URID map: one id per URI for the whole process.
struct Carte
{
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris { "" };
    LV2_URID_Map lv2 { this, [] (LV2_URID_Map_Handle h, const char* uri) -> LV2_URID
                       {
                           auto* c = static_cast<Carte*> (h);
                           auto [it, nouveau] = c->ids.emplace (uri, (LV2_URID) c->uris.size());
                           if (nouveau)
                               c->uris.push_back (uri);
                           return it->second;
                       } };
    LV2_URID_Unmap inverse { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) -> const char*
                             {
                                 auto* c = static_cast<Carte*> (h);
                                 return id < c->uris.size() ? c->uris[id].c_str() : nullptr;
                             } };
    LV2_Feature fCarte { LV2_URID__map, &lv2 };
    LV2_Feature fInverse { LV2_URID__unmap, &inverse };
    const LV2_Feature* fonctions[3] { &fCarte, &fInverse, nullptr };
};

struct Monde
{
    LilvWorld* monde = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    Carte carte;

    Monde()
    {
        auto* chemin = lilv_new_file_uri (monde, nullptr, NIMBRA_LV2_BUNDLE "/");
        lilv_world_load_bundle (monde, chemin);
        lilv_node_free (chemin);
        auto* uri = lilv_new_uri (monde, portslv2::URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (monde), uri);
        lilv_node_free (uri);
    }
    ~Monde() { lilv_world_free (monde); }
};

// One instance with its port buffers.
struct Instance
{
    static constexpr uint32_t BLOC = 8192;
    LilvInstance* i = nullptr;
    float audio[4][BLOC] {};
    float reglages[reverbe::NB_PARAMETRES] {};
    float actif = 1.0f;
    LV2_Atom_Sequence* controle = nullptr;

    Instance (Monde& m, const LV2_Feature* const* fonctions, double taux = 48000.0)
    {
        i = lilv_plugin_instantiate (m.plugin, taux, fonctions);
        if (i == nullptr)
            return;
        for (uint32_t p = 0; p < 4; ++p)
            lilv_instance_connect_port (i, p, audio[p]);
        for (int k = 0; k < reverbe::NB_PARAMETRES; ++k)
        {
            reglages[k] = (float) reverbe::PARAMETRES[k].defaut;
            lilv_instance_connect_port (i, portslv2::PREMIER_REGLAGE + (uint32_t) k, &reglages[k]);
        }
        lilv_instance_connect_port (i, portslv2::ACTIF, &actif);
        lilv_instance_connect_port (i, portslv2::CONTROLE, controle);
        lilv_instance_activate (i);
    }
    ~Instance()
    {
        if (i != nullptr)
        {
            lilv_instance_deactivate (i);
            lilv_instance_free (i);
        }
    }

    float& reglage (const char* id) { return reglages[reverbe::indiceDe (id)]; }

    // An impulse, then n frames.
    void lancer (uint32_t n)
    {
        for (auto& canal : audio)
            std::fill (canal, canal + n, 0.0f);
        audio[0][0] = audio[1][0] = 1.0f;
        lilv_instance_run (i, n);
    }
};

const void* valeurPort (const char*, void*, uint32_t*, uint32_t*)
{
    return nullptr;
}

// The state the instance saves, as Turtle (no port values: as a host keeps them apart).
juce::String etatTtl (Monde& m, Instance& inst)
{
    auto* etat = lilv_state_new_from_instance (m.plugin, inst.i, &m.carte.lv2, nullptr, nullptr, nullptr, nullptr,
                                               valeurPort, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    if (etat == nullptr)
        return {};
    auto* texte = lilv_state_to_string (m.monde, &m.carte.lv2, &m.carte.inverse, etat, "urn:essai", nullptr);
    const auto ttl = juce::String::fromUTF8 (texte);
    lilv_free (texte);
    lilv_state_free (etat);
    return ttl;
}

// The parameters of a state string, by ID.
std::map<juce::String, float> parametresDe (const juce::String& chaineEtat)
{
    juce::MemoryBlock bloc;
    bloc.fromBase64Encoding (chaineEtat);
    std::map<juce::String, float> r;
    auto xml = ReverbeProcessor::lireEtat (bloc.getData(), (int) bloc.getSize());
    if (xml != nullptr)
        for (auto* e : xml->getChildWithTagNameIterator ("PARAM"))
            r[e->getStringAttribute ("id")] = (float) e->getDoubleAttribute ("value");
    return r;
}

// The parameters of the state the instance saves, by ID.
std::map<juce::String, float> etatSauve (Monde& m, Instance& inst)
{
    const auto ttl = etatTtl (m, inst);
    return parametresDe (ttl.fromFirstOccurrenceOf ("StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false));
}

void restaurerTtl (Monde& m, Instance& inst, const juce::String& ttl)
{
    auto* etat = lilv_state_new_from_string (m.monde, &m.carte.lv2, ttl.toRawUTF8());
    ASSERT_NE (etat, nullptr);
    lilv_state_restore (etat, inst.i, nullptr, nullptr, 0, nullptr);
    lilv_state_free (etat);
}

void restaurer (Monde& m, Instance& inst, const juce::String& chaineEtat)
{
    const juce::String ttl = juce::String ("@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                           "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                           "<urn:essai> a pset:Preset ; lv2:appliesTo <")
                             + portslv2::URI + "> ;\n state:state [ <" + portslv2::URI_ETAT + "> \"" + chaineEtat
                             + "\" ] .\n";
    restaurerTtl (m, inst, ttl);
}

// A state the earlier bundle (JUCE's LV2 wrapper) saved for the factory preset "Grande
// salle nappes": Hall, Decay 5.5 s, Size 90 %, High Cut 7 kHz…
const char* const ETAT_ANCIEN =
    "440.VMjLg7Z....O+fWarAhckI2bo8la8HRLt.iHfTlai8FYo41Y8HRUTYTK3HxO9.BONkTSBIUP9vCTAIUPMARZj0iHgk1Y0MmHfXWXrUWY8HxM"
    "v.CLt.iHu3COPEjTA0DHoQVOhPVcisVZtclHfXWXrUWY8HBLt.iHu3COPEjTA0DHoQVOhPVcxUVYh.hcgwVck0iH03BM4jSN4jSMxLSL1HCNzHiH"
    "u3COPEjTA0DHoQVOhblbgYWYyIBH1EFa0UVOhDiLv3BLh7hO7.UPRETSfjFY8HBagI2YkUmbh.hcgwVck0iHw.CLt.iHu3COPEjTA0DHoQVOhzVZ"
    "3IBH1EFa0UVOhLSMt.iHu3COPEjTA0DHoQVOh.mbkQVYrEVZh.hcgwVck0iHz.iKvHxK9vCTAIUPMARZj0iHykmaiglbuIBH1EFa0UVOh.iKvHxK"
    "9vCTAIUPMARZj0iHzEVZrwVYh.hcgwVck0iH4.iKvHxK9vCTAIUPMARZj0iHz8VczcWYzIBH1EFa0UVOh.iKvHxK9vCTAIUPMARZj0iHzkGbkIBH"
    "1EFa0UVOhHiKvHxK9vyKNkTSBIUP9..";
} // namespace

// Each test on a world holding the fresh bundle, JUCE's message machinery around it.
class Lv2 : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE (m.plugin, nullptr); }

    juce::ScopedJuceInitialiser_GUI juce;
    Monde m;
};

// A state saved by the earlier bundle restores identically, the next run takes the
// ports as they stand (not back to the defaults they hold), and a port moved later
// reaches the parameter within its run. A state saved since comes back with the
// ports the host sets beside it when they held its settings.
TEST_F (Lv2, EtatAncienRestaureEtPortsSuivis)
{
    Instance inst (m, m.carte.fonctions);
    ASSERT_NE (inst.i, nullptr);

    const auto attendu = parametresDe (ETAT_ANCIEN);
    ASSERT_EQ (attendu.size(), (size_t) reverbe::NB_PARAMETRES);
    EXPECT_EQ (attendu.at ("type"), 2.0f);
    restaurer (m, inst, ETAT_ANCIEN);
    inst.lancer (256);
    EXPECT_EQ (etatSauve (m, inst), attendu);

    inst.reglage ("mix") = 40.0f;
    inst.reglage ("type") = 3.0f;
    inst.lancer (64);
    auto apres = attendu;
    apres["mix"] = 40.0f;
    apres["type"] = 3.0f;
    EXPECT_EQ (etatSauve (m, inst), apres);

    // Saved while the ports lag the settings (they still hold the defaults the old
    // state was restored over): the state stays the whole truth when restored.
    const auto enRetard = etatTtl (m, inst);
    EXPECT_FALSE (enRetard.contains (":ports>")) << enRetard;
    restaurerTtl (m, inst, enRetard);
    inst.lancer (16);
    EXPECT_EQ (etatSauve (m, inst), apres);

    // Saved while the ports hold the settings: the ports the host sets back beside it
    // are what it shows (newer, if it saved without running the plug-in), applied at
    // the next run.
    for (const auto& [id, v] : apres)
        inst.reglage (id.toRawUTF8()) = v;
    inst.lancer (16);
    const auto aJour = etatTtl (m, inst);
    EXPECT_TRUE (aJour.contains (":ports>")) << aJour;
    inst.reglage ("mix") = 70.0f;
    restaurerTtl (m, inst, aJour);
    inst.lancer (16);
    apres["mix"] = 70.0f;
    EXPECT_EQ (etatSauve (m, inst), apres);

    // Out-of-range and non-finite port values: clamped, or ignored.
    inst.reglage ("mix") = 250.0f;
    inst.reglage ("duree") = std::nanf ("");
    inst.lancer (1);
    apres["mix"] = 100.0f;
    EXPECT_EQ (etatSauve (m, inst), apres);
}

// The state folder a host saves through lilv (manifest.ttl, state.ttl), given to
// nimbra-render --state-in: the renderer takes the settings the plug-in saved.
TEST_F (Lv2, EtatDeLHoteLuParLeRendu)
{
    Instance inst (m, m.carte.fonctions);
    ASSERT_NE (inst.i, nullptr);
    inst.reglage ("mix") = 40.0f;
    inst.reglage ("type") = 3.0f;
    inst.reglage ("duree") = 4.2f;
    inst.lancer (64);

    const auto dossier = juce::File::createTempFile ("nimbra-etat-lv2");
    auto* etat = lilv_state_new_from_instance (m.plugin, inst.i, &m.carte.lv2, nullptr, nullptr, nullptr, nullptr,
                                               valeurPort, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    ASSERT_NE (etat, nullptr);
    EXPECT_EQ (lilv_state_save (m.monde, &m.carte.lv2, &m.carte.inverse, etat, nullptr,
                                dossier.getFullPathName().toRawUTF8(), "state.ttl"),
               0);
    lilv_state_free (etat);

    const auto sortie = dossier.getSiblingFile (dossier.getFileName() + ".json");
    const auto commande = "'" NIMBRA_RENDER "' --state-in '" + dossier.getFullPathName()
                          + "' --list-params --json > '" + sortie.getFullPathName() + "'";
    EXPECT_EQ (std::system (commande.toRawUTF8()), 0) << dossier.getChildFile ("state.ttl").loadFileAsString();
    const auto liste = juce::JSON::parse (sortie.loadFileAsString())["parametres"];
    std::map<juce::String, double> valeurs;
    for (int k = 0; k < liste.size(); ++k)
        valeurs[liste[k]["id"].toString()] = (double) liste[k]["valeur"];
    EXPECT_EQ (valeurs["mix"], 40.0);
    EXPECT_EQ (valeurs["type"], 3.0);
    EXPECT_NEAR (valeurs["duree"], 4.2, 1e-4);
    dossier.deleteRecursively();
    sortie.deleteFile();
}

// Refused states leave the instance as it was; the host's call returns.
TEST_F (Lv2, EtatsRefusesSansEffet)
{
    Instance inst (m, m.carte.fonctions);
    ASSERT_NE (inst.i, nullptr);
    inst.reglage ("mix") = 60.0f;
    inst.lancer (32);
    const auto avant = etatSauve (m, inst);
    EXPECT_EQ (avant.at ("mix"), 60.0f);
    const auto profond = "<NIMBRA>" + juce::String::repeatedString ("<a>", 30000) + "</NIMBRA>";
    juce::MemoryOutputStream bloc;
    bloc.writeInt (0x21324356);
    bloc.writeInt ((int) profond.getNumBytesAsUTF8());
    bloc << profond;
    for (const auto& chaine : { juce::String ("-5.AAAAAAAA"), juce::String ("12.AAAA"),
                                bloc.getMemoryBlock().toBase64Encoding() })
    {
        restaurer (m, inst, chaine);
        inst.lancer (32);
        EXPECT_EQ (etatSauve (m, inst), avant) << chaine.substring (0, 20);
    }
}

// lv2apply's case: no feature at all, blocks of any length, any rate the engine takes.
TEST_F (Lv2, HoteSansAucuneFonction)
{
    const LV2_Feature* aucune[] = { nullptr };
    for (const double taux : { 22050.0, 44100.0, 192000.0 })
    {
        Instance inst (m, aucune, taux);
        ASSERT_NE (inst.i, nullptr) << taux;
        inst.reglage ("toutwet") = 1.0f;
        double energie = 0.0;
        for (const uint32_t n : { 1u, 7u, 512u, 5000u, Instance::BLOC })
        {
            inst.lancer (n);
            for (uint32_t k = 0; k < n; ++k)
            {
                ASSERT_TRUE (std::isfinite (inst.audio[2][k]) && std::isfinite (inst.audio[3][k])) << n;
                energie += inst.audio[2][k] * inst.audio[2][k];
            }
        }
        EXPECT_GT (energie, 0.0) << taux;
        // Without urid:map there is no state to save: the call fails cleanly.
        EXPECT_TRUE (etatSauve (m, inst).empty());
    }
}

// The host's tempo reaches the play head through the time:Position input: with the
// pre-delay on an eighth note, the reverb starts 333 ms after an impulse at 90 BPM
// where it starts 250 ms after it without a tempo (120 BPM assumed).
TEST_F (Lv2, TempoDeLHote)
{
    auto attaque = [&] (float bpm)
    {
        alignas (8) uint8_t tampon[512] {};
        Instance inst (m, m.carte.fonctions);
        inst.reglage ("toutwet") = 1.0f;
        inst.reglage ("synchro") = 5.0f; // 1/8
        if (bpm > 0.0f)
        {
            LV2_Atom_Forge forge;
            lv2_atom_forge_init (&forge, &m.carte.lv2);
            lv2_atom_forge_set_buffer (&forge, tampon, sizeof (tampon));
            LV2_Atom_Forge_Frame sequence, objet;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objet, 0, m.carte.lv2.map (m.carte.lv2.handle, LV2_TIME__Position));
            lv2_atom_forge_key (&forge, m.carte.lv2.map (m.carte.lv2.handle, LV2_TIME__beatsPerMinute));
            lv2_atom_forge_float (&forge, bpm);
            lv2_atom_forge_key (&forge, m.carte.lv2.map (m.carte.lv2.handle, LV2_TIME__speed));
            lv2_atom_forge_float (&forge, 1.0f);
            lv2_atom_forge_pop (&forge, &objet);
            lv2_atom_forge_pop (&forge, &sequence);
            lilv_instance_connect_port (inst.i, portslv2::CONTROLE, tampon);
        }
        // The impulse in a first block that also carries the tempo; the reverb then
        // starts in the second.
        inst.lancer (Instance::BLOC);
        for (auto& canal : inst.audio)
            std::fill (std::begin (canal), std::end (canal), 0.0f);
        lilv_instance_run (inst.i, Instance::BLOC);
        for (uint32_t k = 0; k < Instance::BLOC; ++k)
            if (std::abs (inst.audio[2][k]) > 1.0e-6f)
                return (int) (Instance::BLOC + k);
        return -1;
    };
    const int sansTempo = attaque (0.0f), lent = attaque (90.0f);
    EXPECT_NEAR (sansTempo, 12000, 100);
    EXPECT_NEAR (lent, 16000, 100);
}

namespace
{
// A host that offers to change its control input ports at the plug-in's request,
// written from the extension's public interface: a handle and one function returning
// 0 (done), 1 (unknown error) or 2 (invalid index). It records each request and the
// thread it came from; the test then sets the port, as such a host does between runs.
struct HoteQuiSuit
{
    struct Demande
    {
        uint32_t index;
        float valeur;
        std::thread::id fil;
    };
    struct Interface
    {
        void* handle;
        int (*request_change) (void* handle, uint32_t index, float value);
    };

    std::mutex verrou;
    std::vector<Demande> demandes;
    std::atomic<int> statut { 0 };
    Interface interface { this, [] (void* h, uint32_t index, float valeur) -> int
                          {
                              auto* hote = static_cast<HoteQuiSuit*> (h);
                              const std::lock_guard<std::mutex> l (hote->verrou);
                              hote->demandes.push_back ({ index, valeur, std::this_thread::get_id() });
                              return hote->statut.load();
                          } };
    LV2_Feature fonction { "http://kxstudio.sf.net/ns/lv2ext/control-input-port-change-request", &interface };

    std::vector<Demande> prendre()
    {
        const std::lock_guard<std::mutex> l (verrou);
        return std::exchange (demandes, {});
    }
};

// Polls until the condition holds or the time is up.
bool attendreQue (const std::function<bool()>& condition, int delaiMs = 10000)
{
    const auto fin = juce::Time::getMillisecondCounterHiRes() + delaiMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= fin)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

// The analyser's side: listens on the test's first port and waits for one hello.
struct Analyseur
{
    orvanel::moniteur::Moniteur moniteur { [] (const juce::String&) {} };
    Analyseur() { EXPECT_EQ (moniteur.ecouter (portEssai), portEssai); }

    juce::var bonjour()
    {
        juce::var b;
        attendreQue ([&] {
            const auto r = essai::duType (moniteur, "bonjour");
            if (! r.empty())
                b = r.back().message;
            return ! r.empty();
        });
        return b;
    }

    std::vector<juce::var> refus()
    {
        std::vector<juce::var> r;
        for (const auto& x : essai::duType (moniteur, "refus"))
            r.push_back (x.message);
        return r;
    }
};

const uint32_t PORT_TAILLE = portslv2::PREMIER_REGLAGE + (uint32_t) reverbe::indiceDe ("taille");
} // namespace

// A "regler" from the analyser, with the plug-in's UI closed, reaches a host that
// offers the port change request: the request names the Size port and the value, comes
// from the plug-in's message thread (not the thread that runs it), and once the host
// has set its port the saved state and the ports agree (the ports' mark is saved).
// A state restored without that mark has the host told all its settings.
TEST_F (Lv2, DemandeDeChangementDePortDepuisLeLien)
{
    HoteQuiSuit hote;
    const LV2_Feature* fonctions[] = { &m.carte.fCarte, &m.carte.fInverse, &hote.fonction, nullptr };
    Analyseur a;
    Instance inst (m, fonctions);
    ASSERT_NE (inst.i, nullptr);
    inst.reglage ("taille") = 60.0f;
    inst.lancer (64);

    const auto bonjour = a.bonjour();
    ASSERT_TRUE (bonjour.isObject());
    EXPECT_TRUE ((bool) bonjour["suivi"]);
    EXPECT_EQ (bonjour["raisonSuivi"].toString(), "");

    ASSERT_EQ (a.moniteur.regler ("taille", 80.0), 1);
    std::vector<HoteQuiSuit::Demande> d;
    ASSERT_TRUE (attendreQue ([&] {
        for (auto& x : hote.prendre())
            d.push_back (x);
        return ! d.empty();
    }));
    ASSERT_EQ (d.size(), 1u);
    EXPECT_EQ (d[0].index, PORT_TAILLE);
    EXPECT_NEAR (d[0].valeur, 80.0f, 1.0e-3f);
    EXPECT_NE (d[0].fil, std::this_thread::get_id());
    inst.reglages[PORT_TAILLE - portslv2::PREMIER_REGLAGE] = d[0].valeur;
    inst.lancer (64);
    EXPECT_NEAR (etatSauve (m, inst).at ("taille"), 80.0f, 1.0e-3f);
    EXPECT_TRUE (etatTtl (m, inst).contains (":ports>"));
    EXPECT_TRUE (a.refus().empty());

    // The earlier bundle's state carries no ports' mark: it plays, and the host is
    // asked for each of its values.
    restaurer (m, inst, ETAT_ANCIEN);
    const auto ancien = parametresDe (ETAT_ANCIEN);
    std::map<uint32_t, float> demandes;
    ASSERT_TRUE (attendreQue ([&] {
        for (auto& x : hote.prendre())
            demandes[x.index] = x.valeur;
        return demandes.size() == (size_t) reverbe::NB_PARAMETRES;
    })) << demandes.size();
    for (const auto& [id, v] : ancien)
        EXPECT_NEAR (demandes[portslv2::PREMIER_REGLAGE + (uint32_t) reverbe::indiceDe (id.toRawUTF8())], v,
                     1.0e-3f * std::max (1.0f, std::abs (v)))
            << id;
}

// Where the host cannot be told, nothing plays that it does not show: a host that
// refuses the request gets its port's value back in the plug-in, one that offers no
// way at all has the analyser told why in "bonjour" and each "regler" answered with
// "refus" instead of applied.
TEST_F (Lv2, HoteQuiNeSuitPas)
{
    {
        HoteQuiSuit hote;
        hote.statut = 1;
        const LV2_Feature* fonctions[] = { &m.carte.fCarte, &m.carte.fInverse, &hote.fonction, nullptr };
        Analyseur a;
        Instance inst (m, fonctions);
        ASSERT_NE (inst.i, nullptr);
        inst.reglage ("taille") = 60.0f;
        inst.lancer (64);
        ASSERT_TRUE (a.bonjour().isObject());
        ASSERT_EQ (a.moniteur.regler ("taille", 80.0), 1);
        ASSERT_TRUE (attendreQue ([&] { return ! a.refus().empty(); }));
        EXPECT_EQ (a.refus()[0]["parametre"].toString(), "taille");
        EXPECT_EQ (hote.prendre().size(), 1u);
        inst.lancer (64);
        EXPECT_EQ (etatSauve (m, inst).at ("taille"), 60.0f);
        EXPECT_TRUE (etatTtl (m, inst).contains (":ports>"));
    }
    {
        Analyseur a;
        Instance inst (m, m.carte.fonctions);
        ASSERT_NE (inst.i, nullptr);
        inst.reglage ("taille") = 60.0f;
        inst.lancer (64);
        const auto bonjour = a.bonjour();
        ASSERT_TRUE (bonjour.isObject());
        EXPECT_FALSE ((bool) bonjour["suivi"]);
        EXPECT_TRUE (bonjour["raisonSuivi"].toString().contains (juce::String::fromUTF8 ("fenêtre de Nimbra")))
            << bonjour["raisonSuivi"].toString();
        ASSERT_EQ (a.moniteur.regler ("taille", 80.0), 1);
        ASSERT_TRUE (attendreQue ([&] { return ! a.refus().empty(); }));
        EXPECT_EQ (a.refus()[0]["parametre"].toString(), "taille");
        EXPECT_EQ (a.refus()[0]["raison"].toString(), bonjour["raisonSuivi"].toString());
        inst.lancer (64);
        EXPECT_EQ (etatSauve (m, inst).at ("taille"), 60.0f);
        EXPECT_TRUE (etatTtl (m, inst).contains (":ports>"));
    }
}

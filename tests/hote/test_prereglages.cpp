// The LV2 description read back with lilv, and the factory presets loaded in real
// hosts: the LV2 bundle's presets through JUCE's LV2 hosting (as its programs), the
// .vstpreset files written by nimbra-prereglages through JUCE's VST3 hosting.

#include "outils/hote/Hote.h"
#include "processeur/PluginProcessor.h"
#include "prereglages/Prereglages.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <map>

namespace
{
juce::String u8s (const char* s) { return juce::String::fromUTF8 (s); }

// The plain value and its text a preset gives each parameter, by parameter name:
// the preset's own, the defaults elsewhere.
struct Attendue
{
    float valeur;
    juce::String texte;
};
std::map<juce::String, Attendue> valeursAttendues (const prereglages::Prereglage& p)
{
    ReverbeProcessor ref;
    std::map<juce::String, Attendue> v;
    for (auto* prm : ref.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (prm);
        float valeur = r->convertFrom0to1 (r->getDefaultValue());
        for (const auto& [id, x] : p.valeurs)
            if (r->paramID == id)
                valeur = x;
        v[r->getName (64)] = { valeur, r->getText (r->convertTo0to1 (valeur), 64) };
    }
    return v;
}

// sansToutwet: the preset leaves 100 % Wet as it is (its preset files carry no value for
// it); otherwise the preset's own value is checked.
void verifierParametres (juce::AudioPluginInstance& hote, const prereglages::Prereglage& p, bool sansToutwet = false)
{
    // JUCE's LV2 host refreshes its parameter values when a block is processed.
    juce::AudioBuffer<float> b (2, 256);
    b.clear();
    juce::MidiBuffer midi;
    hote.processBlock (b, midi);

    // Hosts order and normalise the parameters their own way (JUCE's LV2 host sorts
    // them by URI and normalises linearly): compared by name, as the value the host
    // shows, which is the plug-in's text or the plain number.
    int vus = 0;
    for (const auto& [nom, attendue] : valeursAttendues (p))
    {
        auto* prm = hote::parametre (hote, nom);
        ASSERT_NE (prm, nullptr) << nom;
        ++vus;
        if (sansToutwet && nom == "100% Wet")
            continue;
        const auto lu = prm->getText (prm->getValue(), 64);
        // An LV2 host shows a menu's values by the description's labels ("au tempo :
        // 1/16", "Off (en ms)").
        const bool etiquette = lu.endsWith (" " + attendue.texte) || lu.startsWith (attendue.texte + " (");
        if (lu != attendue.texte && ! etiquette)
        {
            EXPECT_NEAR (lu.getFloatValue(), attendue.valeur, 1e-3f * std::max (1.0f, std::abs (attendue.valeur)))
                << p.nom << " : " << nom << " lit " << lu << ", attendu " << attendue.texte;
        }
    }
    EXPECT_EQ (vus, 11);
}

struct Lilv
{
    LilvWorld* monde = lilv_world_new();
    ~Lilv() { lilv_world_free (monde); }
    LilvNode* uri (const char* u) { return noeuds.emplace_back (lilv_new_uri (monde, u)); }
    std::vector<LilvNode*> noeuds;
    void liberer()
    {
        for (auto* n : noeuds)
            lilv_node_free (n);
    }
};

juce::String texte (const LilvNode* n) { return n == nullptr ? juce::String() : u8s (lilv_node_as_string (n)); }
} // namespace

// The bundle as hosts read it through lilv: class, version, the ports from the
// parameter table (ranges, units, hints, menus' labels, the toggle, the bypass), and
// the twelve presets as port values for every control but 100 % Wet.
TEST (DescriptionLv2, CeQueLesHotesLisent)
{
    Lilv l;
    // The LV2 schemas too: the plug-in's class is known by them.
    lilv_world_load_all (l.monde);
    auto* chemin = lilv_new_file_uri (l.monde, nullptr, NIMBRA_LV2_BUNDLE "/");
    lilv_world_load_bundle (l.monde, chemin);
    lilv_node_free (chemin);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (l.monde), l.uri (JucePlugin_LV2URI));
    ASSERT_NE (plugin, nullptr);
    const std::string LV2 = "http://lv2plug.in/ns/lv2core#";
    const std::string UNITS = "http://lv2plug.in/ns/extensions/units#";
    auto n = [&] (const std::string& u) { return l.uri (u.c_str()); };

    EXPECT_EQ (texte (lilv_plugin_class_get_uri (lilv_plugin_get_class (plugin))), u8s ((LV2 + "ReverbPlugin").c_str()));
    auto valeur = [&] (const char* predicat)
    {
        auto* v = lilv_world_get (l.monde, lilv_plugin_get_uri (plugin), n (LV2 + predicat), nullptr);
        const auto t = texte (v);
        lilv_node_free (v);
        return t;
    };
    // Release 1.0.0: an even minor number (a release), the full number in doap:revision.
    EXPECT_EQ (valeur ("minorVersion"), "2");
    EXPECT_EQ (valeur ("microVersion"), "0");

    // Four audio ports, the eleven controls, the bypass, the optional time input.
    EXPECT_EQ (lilv_plugin_get_num_ports (plugin), 4u + reverbe::NB_PARAMETRES + 2u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, n (LV2 + "ControlPort"), n (LV2 + "InputPort"), nullptr),
               (uint32_t) reverbe::NB_PARAMETRES + 1u);
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
    {
        const auto& d = reverbe::PARAMETRES[i];
        const auto* port = lilv_plugin_get_port_by_index (plugin, 4u + (uint32_t) i);
        ASSERT_NE (port, nullptr);
        EXPECT_EQ (texte (lilv_port_get_symbol (plugin, port)), d.id);
        auto* nom = lilv_port_get_name (plugin, port);
        EXPECT_EQ (texte (nom), d.nom);
        lilv_node_free (nom);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, port, &def, &min, &max);
        EXPECT_FLOAT_EQ (lilv_node_as_float (def), (float) d.defaut) << d.id;
        EXPECT_FLOAT_EQ (lilv_node_as_float (min), (float) d.min) << d.id;
        EXPECT_FLOAT_EQ (lilv_node_as_float (max), (float) d.max) << d.id;
        for (auto* x : { def, min, max })
            lilv_node_free (x);
        auto propriete = [&] (const std::string& u) { return lilv_port_has_property (plugin, port, n (u)); };
        const bool choix = d.affichage == reverbe::Affichage::choix;
        EXPECT_EQ (propriete (LV2 + "enumeration"), choix) << d.id;
        EXPECT_EQ (propriete (LV2 + "integer"), choix) << d.id;
        EXPECT_EQ (propriete (LV2 + "toggled"), d.affichage == reverbe::Affichage::interrupteur) << d.id;
        const juce::String id (d.id);
        EXPECT_EQ (propriete ("http://lv2plug.in/ns/ext/port-props#logarithmic"),
                   id == "duree" || id == "aigus" || id == "graves") << d.id;
        auto* unites = lilv_port_get_value (plugin, port, n (UNITS + "unit"));
        const auto unite = unites != nullptr && lilv_nodes_size (unites) > 0 ? texte (lilv_nodes_get_first (unites)) : juce::String();
        lilv_nodes_free (unites);
        const std::map<juce::String, juce::String> attendues { { "s", "s" }, { "ms", "ms" }, { "Hz", "hz" }, { "%", "pc" } };
        const auto it = attendues.find (d.unite);
        EXPECT_EQ (unite, it == attendues.end() ? juce::String() : u8s ((UNITS + it->second.toStdString()).c_str())) << d.id;
    }
    auto etiquettes = [&] (const char* symbole)
    {
        auto* sym = lilv_new_string (l.monde, symbole);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, sym);
        lilv_node_free (sym);
        std::map<int, juce::String> r;
        auto* points = lilv_port_get_scale_points (plugin, port);
        LILV_FOREACH (scale_points, i, points)
        {
            const auto* pt = lilv_scale_points_get (points, i);
            r[(int) lilv_node_as_float (lilv_scale_point_get_value (pt))] = texte (lilv_scale_point_get_label (pt));
        }
        lilv_scale_points_free (points);
        juce::StringArray a;
        for (const auto& [k, t] : r)
            a.add (juce::String (k) + "=" + t);
        return a.joinIntoString (",");
    };
    EXPECT_EQ (etiquettes ("type"), "0=Room,1=Plate,2=Hall,3=Vocal");
    EXPECT_EQ (etiquettes ("synchro"),
               "0=Off (en ms),1=au tempo : 1/128,2=au tempo : 1/64,3=au tempo : 1/32,4=au tempo : 1/16,5=au tempo : 1/8");
    const auto* actif = lilv_plugin_get_port_by_designation (plugin, n (LV2 + "InputPort"), n (LV2 + "enabled"));
    ASSERT_NE (actif, nullptr);
    EXPECT_EQ (lilv_port_get_index (plugin, actif), 4u + reverbe::NB_PARAMETRES);

    // The presets: their names, and a value for every control but 100 % Wet.
    auto* presets = lilv_plugin_get_related (plugin, n ("http://lv2plug.in/ns/ext/presets#Preset"));
    juce::StringArray noms;
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* pr = lilv_nodes_get (presets, i);
        lilv_world_load_resource (l.monde, pr);
        auto* e = lilv_world_get (l.monde, pr, n ("http://www.w3.org/2000/01/rdf-schema#label"), nullptr);
        noms.add (texte (e));
        lilv_node_free (e);
        const auto* p = prereglages::trouver (noms[noms.size() - 1]);
        ASSERT_NE (p, nullptr) << noms[noms.size() - 1];
        std::map<juce::String, float> lus;
        auto* ports = lilv_world_find_nodes (l.monde, pr, n (LV2 + "port"), nullptr);
        LILV_FOREACH (nodes, k, ports)
        {
            const auto* port = lilv_nodes_get (ports, k);
            auto* sym = lilv_world_get (l.monde, port, n (LV2 + "symbol"), nullptr);
            auto* val = lilv_world_get (l.monde, port, n ("http://lv2plug.in/ns/ext/presets#value"), nullptr);
            lus[texte (sym)] = lilv_node_as_float (val);
            lilv_node_free (sym);
            lilv_node_free (val);
        }
        lilv_nodes_free (ports);
        // 100 % Wet only where the preset switches it on: the others leave it as it is.
        const bool wet = prereglages::allumeToutwet (*p);
        EXPECT_EQ (wet, std::string (p->nom) == "Retour d'effet");
        EXPECT_EQ (lus.size(), (size_t) reverbe::NB_PARAMETRES - (wet ? 0 : 1)) << p->nom;
        EXPECT_EQ (lus.count ("toutwet"), wet ? 1u : 0u) << p->nom;
        for (int k = 0; k < reverbe::NB_PARAMETRES; ++k)
        {
            if (k == reverbe::iToutwet && ! wet)
                continue;
            float attendue = (float) reverbe::PARAMETRES[k].defaut;
            for (const auto& [id, x] : p->valeurs)
                if (juce::String (id) == reverbe::PARAMETRES[k].id)
                    attendue = x;
            EXPECT_FLOAT_EQ (lus[reverbe::PARAMETRES[k].id], attendue) << p->nom << " : " << reverbe::PARAMETRES[k].id;
        }
    }
    lilv_nodes_free (presets);
    juce::StringArray attendus;
    for (const auto& pr : prereglages::liste())
        attendus.add (u8s (pr.nom));
    noms.sort (false);
    attendus.sort (false);
    EXPECT_EQ (noms.joinIntoString ("|"), attendus.joinIntoString ("|"));
    l.liberer();
}

// Every LV2 preset applied by JUCE's LV2 host (its programs) sets the parameters it
// names; "Retour d'effet" switches 100 % Wet on, the others leave it as it is.
TEST (Prereglages, Lv2DansLeHoteDeJuce)
{
    juce::ScopedJuceInitialiser_GUI juce;
    hote::Chargeur chargeur;
    juce::String erreur;
    const auto bundle = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2/Nimbra.lv2");
    auto instance = chargeur.charger (bundle, 48000.0, 256, erreur);
    ASSERT_NE (instance, nullptr) << erreur;
    instance->prepareToPlay (48000.0, 256);
    ASSERT_EQ (instance->getNumPrograms(), (int) prereglages::liste().size());
    int vus = 0;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
    {
        const auto* p = prereglages::trouver (instance->getProgramName (i));
        ASSERT_NE (p, nullptr) << instance->getProgramName (i);
        instance->setCurrentProgram (i);
        verifierParametres (*instance, *p, ! prereglages::allumeToutwet (*p));
        ++vus;
    }
    EXPECT_EQ (vus, 12);
    auto* wet = hote::parametre (*instance, "100% Wet");
    ASSERT_NE (wet, nullptr);
    for (const float avant : { 1.0f, 0.0f })
        for (int i = 0; i < instance->getNumPrograms(); ++i)
        {
            const auto* p = prereglages::trouver (instance->getProgramName (i));
            // The host hands a parameter's value to the plug-in at the next block.
            const auto bloc = [&]
            {
                juce::AudioBuffer<float> b (2, 64);
                b.clear();
                juce::MidiBuffer midi;
                instance->processBlock (b, midi);
            };
            wet->setValueNotifyingHost (avant);
            bloc();
            ASSERT_EQ (wet->getValue(), avant);
            instance->setCurrentProgram (i);
            bloc();
            EXPECT_EQ (wet->getValue(), prereglages::allumeToutwet (*p) ? 1.0f : avant) << p->nom << " from " << avant;
        }
    instance->releaseResources();
}

// The .vstpreset files nimbra-prereglages writes load in JUCE's VST3 host (which
// checks the class ID) and set the parameters; "Retour d'effet" switches 100 % Wet on,
// the others leave it as it is.
TEST (Prereglages, Vst3DansLeHoteDeJuce)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile dossier;
    juce::ChildProcess outil;
    ASSERT_TRUE (outil.start (juce::StringArray { NIMBRA_PREREGLAGES, "--vst3", dossier.getFile().getFullPathName() }));
    outil.waitForProcessToFinish (60000);
    ASSERT_EQ (outil.getExitCode(), 0u) << outil.readAllProcessOutput();

    hote::Chargeur chargeur;
    juce::String erreur;
    auto instance = chargeur.charger (juce::File (NIMBRA_VST3_BUNDLE), 48000.0, 256, erreur);
    ASSERT_NE (instance, nullptr) << erreur;
    instance->prepareToPlay (48000.0, 256);
    for (const auto& p : prereglages::liste())
    {
        const auto f = dossier.getFile().getChildFile (prereglages::nomDeFichier (p) + ".vstpreset");
        juce::MemoryBlock donnees;
        ASSERT_TRUE (f.loadFileAsData (donnees)) << f.getFullPathName();
        ASSERT_TRUE (juce::VST3PluginFormat::setStateFromVSTPresetFile (instance.get(), donnees)) << p.nom;
        verifierParametres (*instance, p, ! prereglages::allumeToutwet (p));
    }
    // A preset switches 100 % Wet on ("Retour d'effet") or leaves it as it is, never off.
    auto* wet = hote::parametre (*instance, "100% Wet");
    ASSERT_NE (wet, nullptr);
    for (const float avant : { 1.0f, 0.0f })
        for (const auto& p : prereglages::liste())
        {
            wet->setValueNotifyingHost (avant);
            juce::MemoryBlock donnees;
            ASSERT_TRUE (dossier.getFile().getChildFile (prereglages::nomDeFichier (p) + ".vstpreset").loadFileAsData (donnees));
            ASSERT_TRUE (juce::VST3PluginFormat::setStateFromVSTPresetFile (instance.get(), donnees));
            juce::AudioBuffer<float> b (2, 64);
            b.clear();
            juce::MidiBuffer midi;
            instance->processBlock (b, midi);
            EXPECT_EQ (wet->getValue(), prereglages::allumeToutwet (p) ? 1.0f : avant) << p.nom;
        }
    // A preset for another plug-in class is refused and changes nothing.
    const auto etranger = prereglages::fichierVst3 (prereglages::etat (prereglages::liste().front()),
                                                    "ABCDEF019182FAEB4E6D62724E6D6232");
    EXPECT_FALSE (juce::VST3PluginFormat::setStateFromVSTPresetFile (instance.get(), etranger));
    verifierParametres (*instance, prereglages::liste().back());
    instance->releaseResources();
    dossier.getFile().deleteRecursively();
}

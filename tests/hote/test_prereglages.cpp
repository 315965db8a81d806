// The LV2 description read back with lilv, and the factory presets loaded in real
// hosts: the LV2 bundle's presets through JUCE's LV2 hosting (as its programs), the
// .vstpreset files written by nimbra-prereglages through JUCE's VST3 hosting.

#include "outils/hote/Hote.h"
#include "processeur/PluginProcessor.h"
#include "processeur/Prereglages.h"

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

void verifierParametres (juce::AudioPluginInstance& hote, const prereglages::Prereglage& p)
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
        const auto lu = prm->getText (prm->getValue(), 64);
        if (lu != attendue.texte)
            EXPECT_NEAR (lu.getFloatValue(), attendue.valeur, 1e-3f * std::max (1.0f, std::abs (attendue.valeur)))
                << p.nom << " : " << nom << " lit " << lu << ", attendu " << attendue.texte;
        ++vus;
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

// Units, hints, labels, version, groups and presets of the bundle as lilv reads them.
TEST (DescriptionLv2, CeQueLesHotesLisent)
{
    Lilv l;
    auto* chemin = lilv_new_file_uri (l.monde, nullptr, NIMBRA_LV2_BUNDLE "/");
    lilv_world_load_bundle (l.monde, chemin);
    lilv_node_free (chemin);
    lilv_world_load_resource (l.monde, l.uri (JucePlugin_LV2URI));

    const auto* plugins = lilv_world_get_all_plugins (l.monde);
    const auto* plugin = lilv_plugins_get_by_uri (plugins, l.uri (JucePlugin_LV2URI));
    ASSERT_NE (plugin, nullptr);

    auto valeur = [&] (const char* sujet, const char* predicat)
    {
        auto* n = lilv_world_get (l.monde, l.uri (sujet), l.uri (predicat), nullptr);
        const auto t = texte (n);
        lilv_node_free (n);
        return t;
    };
    auto tous = [&] (const char* sujet, const char* predicat)
    {
        juce::StringArray r;
        auto* ns = lilv_world_find_nodes (l.monde, l.uri (sujet), l.uri (predicat), nullptr);
        LILV_FOREACH (nodes, i, ns)
            r.add (texte (lilv_nodes_get (ns, i)));
        lilv_nodes_free (ns);
        return r;
    };
    const juce::String p = JucePlugin_LV2URI ":";
    const char* const LV2 = "http://lv2plug.in/ns/lv2core#";
    const juce::String UNITS = "http://lv2plug.in/ns/extensions/units#";
    auto ns = [] (const juce::String& a, const char* b) { return (a + b).toStdString(); };

    // Version: a release (even minor number) and the full number as doap:revision.
    EXPECT_EQ (valeur (JucePlugin_LV2URI, ns (LV2, "minorVersion").c_str()), "2");
    EXPECT_EQ (valeur (JucePlugin_LV2URI, ns (LV2, "microVersion").c_str()), "0");

    struct Cas { const char* id; const char* unite; bool log; };
    const Cas cas[] = { { "duree", "s", true },     { "predelai", "ms", false }, { "taille", "pc", false },
                        { "aigus", "hz", true },    { "graves", "hz", true },    { "largeur", "pc", false },
                        { "ducking", "pc", false }, { "mix", "pc", false } };
    for (const auto& c : cas)
    {
        const auto sujet = (p + c.id).toStdString();
        EXPECT_EQ (valeur (sujet.c_str(), ns (UNITS, "unit").c_str()), UNITS + c.unite) << c.id;
        const auto proprietes = tous (sujet.c_str(), ns (LV2, "portProperty").c_str());
        EXPECT_EQ (proprietes.contains ("http://lv2plug.in/ns/ext/port-props#logarithmic"), c.log) << c.id;
    }

    // Menus with their labels in order; a toggle for 100 % Wet.
    auto etiquettes = [&] (const char* id)
    {
        std::map<int, juce::String> r;
        const auto sujet = (p + id).toStdString();
        auto* points = lilv_world_find_nodes (l.monde, l.uri (sujet.c_str()), l.uri (ns (LV2, "scalePoint").c_str()), nullptr);
        LILV_FOREACH (nodes, i, points)
        {
            const auto* pt = lilv_nodes_get (points, i);
            auto* v = lilv_world_get (l.monde, pt, l.uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#value"), nullptr);
            auto* e = lilv_world_get (l.monde, pt, l.uri ("http://www.w3.org/2000/01/rdf-schema#label"), nullptr);
            r[(int) lilv_node_as_float (v)] = texte (e);
            lilv_node_free (v);
            lilv_node_free (e);
        }
        lilv_nodes_free (points);
        juce::StringArray a;
        for (const auto& [k, t] : r)
            a.add (juce::String (k) + "=" + t);
        return a.joinIntoString (",");
    };
    EXPECT_EQ (etiquettes ("type"), "0=Room,1=Plate,2=Hall,3=Vocal");
    EXPECT_EQ (etiquettes ("synchro"), "0=Off,1=1/128,2=1/64,3=1/32,4=1/16,5=1/8");
    for (const char* id : { "type", "synchro" })
        EXPECT_TRUE (tous ((p + id).toRawUTF8(), ns (LV2, "portProperty").c_str()).contains (ns (LV2, "enumeration")));
    const auto wet = tous ((p + "toutwet").toRawUTF8(), ns (LV2, "portProperty").c_str());
    EXPECT_TRUE (wet.contains (ns (LV2, "toggled")));
    EXPECT_FALSE (wet.contains (ns (LV2, "enumeration")));

    // Port groups named as the processor's buses, in French.
    EXPECT_EQ (valeur ((p + "input_group_1").toRawUTF8(), ns (LV2, "name").c_str()), u8s ("Entrée"));
    EXPECT_EQ (valeur ((p + "output_group_1").toRawUTF8(), ns (LV2, "name").c_str()), "Sortie");

    // The factory presets, each with its name; no empty one.
    auto* presets = lilv_plugin_get_related (plugin, l.uri ("http://lv2plug.in/ns/ext/presets#Preset"));
    juce::StringArray noms;
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* pr = lilv_nodes_get (presets, i);
        lilv_world_load_resource (l.monde, pr);
        auto* e = lilv_world_get (l.monde, pr, l.uri ("http://www.w3.org/2000/01/rdf-schema#label"), nullptr);
        noms.add (texte (e));
        lilv_node_free (e);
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

// Every LV2 preset applied by JUCE's LV2 host (its programs) sets the parameters it names.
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
        verifierParametres (*instance, *p);
        ++vus;
    }
    EXPECT_EQ (vus, 12);
    instance->releaseResources();
}

// The .vstpreset files nimbra-prereglages writes load in JUCE's VST3 host (which
// checks the class ID) and set the parameters.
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
        verifierParametres (*instance, p);
    }
    // A preset for another plug-in class is refused and changes nothing.
    const auto etranger = prereglages::fichierVst3 (prereglages::etat (prereglages::liste().front()),
                                                    "ABCDEF019182FAEB4E6D62724E6D6232");
    EXPECT_FALSE (juce::VST3PluginFormat::setStateFromVSTPresetFile (instance.get(), etranger));
    verifierParametres (*instance, prereglages::liste().back());
    instance->releaseResources();
    dossier.getFile().deleteRecursively();
}

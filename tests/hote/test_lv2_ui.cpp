// The LV2 UI as a host embeds it: the bundle's module loaded by lilv (DSP) and by
// dlopen (UI), the editor placed in a window of ours (ui:parent), reaching its instance
// through instance-access, run from our idle calls. Clicks and a drag made with
// xdotool on the real editor reach the host through the write function on the right
// control ports, framed by ui:touch. While the UI is open the analyser link's requests
// are applied and written to the host the same way (the link monitor plays the
// analyser); with it closed, the plug-in says the host cannot follow. Needs a display
// (run under tests/outils/ecran_virtuel.sh) and xdotool; skipped without them.

#include "processeur/PluginProcessor.h"
#include "formats/lv2/PortsLv2.h"
#include "tests/reseau/Commun.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// The plug-in's link scans from this test's own free ports (set before any instance).
const int portEssai = essai::PORT;

struct Ecriture
{
    uint32_t port;
    float valeur;
};

// What the UI tells the host.
struct Hote
{
    std::vector<Ecriture> ecritures;
    std::vector<std::pair<uint32_t, bool>> touches;
};

void ecrire (LV2UI_Controller c, uint32_t port, uint32_t taille, uint32_t protocole, const void* donnees)
{
    if (protocole == 0 && taille == sizeof (float))
        static_cast<Hote*> (c)->ecritures.push_back ({ port, *static_cast<const float*> (donnees) });
}

void toucher (LV2UI_Feature_Handle h, uint32_t port, bool debut)
{
    static_cast<Hote*> (h)->touches.emplace_back (port, debut);
}

LV2_URID associer (LV2_URID_Map_Handle h, const char* uri)
{
    auto* ids = static_cast<std::map<std::string, LV2_URID>*> (h);
    return ids->emplace (uri, (LV2_URID) ids->size() + 1).first->second;
}

bool xdotool (const juce::String& args)
{
    return std::system (("xdotool " + args + " >/dev/null 2>&1").toRawUTF8()) == 0;
}

} // namespace

TEST (Lv2Ui, LesGestesDeLEditeurVontAuxPortsDeLHote)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "pas d'affichage : lancer sous tests/outils/ecran_virtuel.sh";
    if (! xdotool ("version"))
        GTEST_SKIP() << "xdotool absent (paquet xdotool)";

    orvanel::moniteur::Moniteur analyseur { [] (const juce::String&) {} };
    ASSERT_EQ (analyseur.ecouter (portEssai), portEssai);
    // The analyser's messages of one type so far.
    auto recus = [&] (const char* type)
    {
        std::vector<juce::var> r;
        for (const auto& x : essai::duType (analyseur, type))
            r.push_back (x.message);
        return r;
    };

    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map carte { &ids, associer };
    LV2_Feature fCarte { LV2_URID__map, &carte };
    const LV2_Feature* fonctionsDsp[] = { &fCarte, nullptr };

    auto* monde = lilv_world_new();
    auto* chemin = lilv_new_file_uri (monde, nullptr, NIMBRA_LV2_BUNDLE "/");
    lilv_world_load_bundle (monde, chemin);
    lilv_node_free (chemin);
    auto* uri = lilv_new_uri (monde, portslv2::URI);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (monde), uri);
    lilv_node_free (uri);
    ASSERT_NE (plugin, nullptr);
    auto* instance = lilv_plugin_instantiate (plugin, 48000.0, fonctionsDsp);
    ASSERT_NE (instance, nullptr);
    float audio[4][256] {};
    float reglages[reverbe::NB_PARAMETRES];
    for (int k = 0; k < reverbe::NB_PARAMETRES; ++k)
    {
        reglages[k] = (float) reverbe::PARAMETRES[k].defaut;
        lilv_instance_connect_port (instance, portslv2::PREMIER_REGLAGE + (uint32_t) k, &reglages[k]);
    }
    for (uint32_t p = 0; p < 4; ++p)
        lilv_instance_connect_port (instance, p, audio[p]);
    lilv_instance_activate (instance);
    lilv_instance_run (instance, 256);

    // The host's window, a plain X window at the screen's corner (no window manager
    // moves it).
    auto* ecran = XOpenDisplay (nullptr);
    ASSERT_NE (ecran, nullptr);
    // The window-manager atoms a host's toolkit creates on any display (JUCE only
    // looks these up): a bare virtual screen has none yet.
    for (const char* nom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                             "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (ecran, nom, False);
    const auto fenetre = XCreateSimpleWindow (ecran, DefaultRootWindow (ecran), 0, 0, 1000, 720, 0, 0, 0);
    XMapWindow (ecran, fenetre);
    XSync (ecran, False);

    auto* module = dlopen (NIMBRA_LV2_BUNDLE "/Nimbra.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    const auto descripteur = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (module, "lv2ui_descriptor"));
    ASSERT_NE (descripteur, nullptr);
    const auto* d = descripteur (0);
    ASSERT_NE (d, nullptr);
    EXPECT_STREQ (d->URI, portslv2::URI_UI);

    // A state restored without the ports' mark (as the earlier bundle saved them): Size
    // 80 plays where the host's port still holds 50, until the UI opens and tells it.
    {
        ReverbeProcessor p;
        auto* taille = p.parametres().getParameter ("taille");
        taille->setValueNotifyingHost (taille->convertTo0to1 (80.0f));
        juce::MemoryBlock bloc;
        p.getStateInformation (bloc);
        const juce::String ttl = juce::String ("@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                               "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                               "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                               "<urn:essai> a pset:Preset ; lv2:appliesTo <")
                                 + portslv2::URI + "> ;\n state:state [ <" + portslv2::URI_ETAT + "> \""
                                 + bloc.toBase64Encoding() + "\" ] .\n";
        auto* etat = lilv_state_new_from_string (monde, &carte, ttl.toRawUTF8());
        ASSERT_NE (etat, nullptr);
        lilv_state_restore (etat, instance, nullptr, nullptr, 0, fonctionsDsp);
        lilv_state_free (etat);
        lilv_instance_run (instance, 256);
    }

    // The hello, before the UI opens: the DSP half alone cannot tell this host.
    for (int k = 0; k < 1000 && recus ("bonjour").empty(); ++k)
        juce::Thread::sleep (10);
    ASSERT_FALSE (recus ("bonjour").empty());
    EXPECT_FALSE ((bool) recus ("bonjour")[0]["suivi"]);

    Hote hote;
    LV2UI_Touch touche { &hote, toucher };
    LV2_Feature fAcces { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance) };
    LV2_Feature fParent { LV2_UI__parent, (void*) fenetre };
    LV2_Feature fTouche { LV2_UI__touch, &touche };
    const LV2_Feature* fonctionsUi[] = { &fCarte, &fAcces, &fParent, &fTouche, nullptr };
    LV2UI_Widget widget = nullptr;
    auto* ui = d->instantiate (d, portslv2::URI, NIMBRA_LV2_BUNDLE, ecrire, &hote, &widget, fonctionsUi);
    ASSERT_NE (ui, nullptr);
    EXPECT_NE (widget, nullptr);
    const auto* inactif = static_cast<const LV2UI_Idle_Interface*> (d->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (inactif, nullptr);

    // The host's loop: idle calls, its own JUCE messages, and a run now and then.
    auto tourner = [&] (int ms)
    {
        const auto fin = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < fin)
        {
            inactif->idle (ui);
            while (XPending (ecran) > 0)
            {
                XEvent e;
                XNextEvent (ecran, &e);
            }
            juce::Thread::sleep (10);
            lilv_instance_run (instance, 256);
        }
    };
    const uint32_t portTaille = portslv2::PREMIER_REGLAGE + (uint32_t) reverbe::indiceDe ("taille");
    auto ecrit = [&] (uint32_t port, float v)
    {
        for (const auto& e : hote.ecritures)
            if (e.port == port && std::abs (e.valeur - v) < 1.0e-3f)
                return true;
        return false;
    };
    tourner (1500);
    EXPECT_TRUE (ecrit (portTaille, 80.0f)) << "l'état restauré n'a pas été écrit à l'hôte";
    reglages[reverbe::indiceDe ("taille")] = 80.0f;

    // The UI's opening says the host follows now.
    for (int k = 0; k < 100 && recus ("suivi").empty(); ++k)
        tourner (50);
    ASSERT_FALSE (recus ("suivi").empty());
    EXPECT_TRUE ((bool) recus ("suivi").back()["suivi"]);

    // With the UI open, a "regler" from the analyser is applied and written to the
    // host's Size port, like an edit.
    hote.ecritures.clear();
    ASSERT_EQ (analyseur.regler ("taille", 70.0), 1);
    for (int k = 0; k < 100 && ! ecrit (portTaille, 70.0f); ++k)
        tourner (50);
    EXPECT_TRUE (ecrit (portTaille, 70.0f)) << hote.ecritures.size() << " écriture(s)";
    EXPECT_TRUE (recus ("refus").empty());
    reglages[reverbe::indiceDe ("taille")] = 70.0f;

    // A click on HALL (the type selector's third button).
    hote.ecritures.clear();
    xdotool ("mousemove 620 85 click 1");
    tourner (700);
    const uint32_t portType = portslv2::PREMIER_REGLAGE + reverbe::iType;
    bool hall = false;
    for (const auto& e : hote.ecritures)
        hall = hall || (e.port == portType && e.valeur == 2.0f);
    EXPECT_TRUE (hall) << hote.ecritures.size() << " écriture(s)";
    EXPECT_NE (std::find (hote.touches.begin(), hote.touches.end(), std::make_pair (portType, true)), hote.touches.end());
    EXPECT_NE (std::find (hote.touches.begin(), hote.touches.end(), std::make_pair (portType, false)), hote.touches.end());

    // A drag up on the Mix knob: increasing values on the Mix port, inside one gesture.
    hote.ecritures.clear();
    hote.touches.clear();
    xdotool ("mousemove 715 565 mousedown 1");
    tourner (200);
    xdotool ("mousemove 715 545");
    tourner (200);
    xdotool ("mousemove 715 525 mouseup 1");
    tourner (700);
    const uint32_t portMix = portslv2::PREMIER_REGLAGE + reverbe::iMix;
    std::vector<float> mix;
    for (const auto& e : hote.ecritures)
        if (e.port == portMix)
            mix.push_back (e.valeur);
    ASSERT_FALSE (mix.empty());
    EXPECT_GT (mix.back(), 25.0f);
    EXPECT_TRUE (std::is_sorted (mix.begin(), mix.end()));
    ASSERT_GE (hote.touches.size(), 2u);
    EXPECT_EQ (hote.touches.front(), std::make_pair (portMix, true));
    EXPECT_EQ (hote.touches.back(), std::make_pair (portMix, false));

    // A value the host sets on a port is not written back as an edit of the UI's.
    hote.ecritures.clear();
    reglages[reverbe::iDuree] = 4.0f;
    tourner (500);
    for (const auto& e : hote.ecritures)
        EXPECT_NE (e.port, portslv2::PREMIER_REGLAGE + reverbe::iDuree) << e.valeur;

    // Closed, the UI leaves a host that cannot follow.
    const auto avant = recus ("suivi").size();
    d->cleanup (ui);
    for (int k = 0; k < 200 && recus ("suivi").size() == avant; ++k)
        juce::Thread::sleep (10);
    ASSERT_GT (recus ("suivi").size(), avant);
    EXPECT_FALSE ((bool) recus ("suivi").back()["suivi"]);

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    lilv_world_free (monde);
    dlclose (module);
    XDestroyWindow (ecran, fenetre);
    XCloseDisplay (ecran);
}

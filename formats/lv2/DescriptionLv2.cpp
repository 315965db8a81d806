// nimbra-lv2-ttl: writes the LV2 bundle's description from the parameter table and
// the factory presets.
//
//   nimbra-lv2-ttl BUNDLE
//
// manifest.ttl  the plug-in, its UI and the presets, with where each is described
// nimbra.ttl    the plug-in: class, version, ports (audio, the eleven controls, the
//               bypass, the time input), features and the state interface
// ui.ttl        the UI: an X11 UI embedded in the host's window
// presets.ttl   the factory presets as port values (every control; 100 % Wet only in
//               the preset that switches it on, which the others leave as it is)

#include "formats/lv2/PortsLv2.h"
#include "prereglages/Prereglages.h"
#include "reverbe/Parametres.h"

#include <juce_core/juce_core.h>

#include <iostream>

namespace
{
using reverbe::PARAMETRES;
const juce::String URI = portslv2::URI;

const char* const PREFIXES = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                             "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix log:   <http://lv2plug.in/ns/ext/log#> .\n"
                             "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                             "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                             "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                             "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                             "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
                             "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

juce::String chaine (const char* utf8)
{
    return "\"" + juce::String::fromUTF8 (utf8).replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// A number as Turtle reads a decimal: always with a point.
juce::String nombre (double v)
{
    auto s = juce::String (v, 6, false);
    if (! s.containsAnyOf (".eE"))
        s << ".0";
    return s;
}

// How the editor names a choice's values.
juce::String nomPoint (int parametre, int k)
{
    if (parametre == reverbe::iSynchro)
        return k == 0 ? "Off (en ms)" : juce::String ("au tempo : ") + reverbe::NOMS_NOTES[k];
    return PARAMETRES[parametre].choix[k];
}

const char* unite (const char* u)
{
    const juce::String s (u);
    if (s == "s")
        return "units:s";
    if (s == "ms")
        return "units:ms";
    if (s == "Hz")
        return "units:hz";
    if (s == "%")
        return "units:pc";
    return nullptr;
}

// The stereo input and output groups: hosts build their buses from them.
juce::String groupe (bool entree)
{
    juce::String t;
    t << "<" << URI << (entree ? ":entree" : ":sortie") << ">\n"
      << "\ta pg:" << (entree ? "InputGroup" : "OutputGroup") << " , pg:StereoGroup ;\n"
      << "\tlv2:symbol \"" << (entree ? "entree" : "sortie") << "\" ;\n"
      << "\tlv2:name " << chaine (entree ? "Entrée" : "Sortie") << " .\n\n";
    return t;
}

juce::String portAudio (uint32_t index, bool entree, bool gauche, const char* nom)
{
    juce::String t;
    t << "\t\ta lv2:AudioPort , lv2:" << (entree ? "InputPort" : "OutputPort") << " ;\n"
      << "\t\tlv2:index " << (int) index << " ;\n"
      << "\t\tlv2:symbol \"" << (entree ? "entree_" : "sortie_") << (gauche ? "g" : "d") << "\" ;\n"
      << "\t\tlv2:name " << chaine (nom) << " ;\n"
      << "\t\tpg:group <" << URI << (entree ? ":entree" : ":sortie") << "> ;\n"
      << "\t\tlv2:designation pg:" << (gauche ? "left" : "right") << " ;\n";
    return t;
}

juce::String portReglage (int i)
{
    const auto& p = PARAMETRES[i];
    juce::String t;
    t << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
      << "\t\tlv2:index " << (int) (portslv2::PREMIER_REGLAGE + (uint32_t) i) << " ;\n"
      << "\t\tlv2:symbol \"" << p.id << "\" ;\n\t\tlv2:name " << chaine (p.nom) << " ;\n"
      << "\t\tlv2:default " << nombre (p.defaut) << " ;\n\t\tlv2:minimum " << nombre (p.min) << " ;\n"
      << "\t\tlv2:maximum " << nombre (p.max) << " ;\n";
    if (const char* u = unite (p.unite))
        t << "\t\tunits:unit " << u << " ;\n";
    // Knobs that travel geometrically (a centre other than the middle, a range that
    // excludes zero) get the logarithmic hint.
    if (p.centre > 0.0 && p.min > 0.0)
        t << "\t\tlv2:portProperty pprop:logarithmic ;\n";
    if (p.affichage == reverbe::Affichage::interrupteur)
        t << "\t\tlv2:portProperty lv2:toggled ;\n";
    if (p.affichage == reverbe::Affichage::choix)
    {
        t << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n\t\tlv2:scalePoint";
        for (int k = 0; k < p.nbChoix; ++k)
            t << (k == 0 ? " [\n" : " , [\n") << "\t\t\trdfs:label " << chaine (nomPoint (i, k).toRawUTF8())
              << " ;\n\t\t\trdf:value " << nombre (k) << "\n\t\t]";
        t << " ;\n";
    }
    return t;
}

juce::String description (int mineure, int micro, const juce::String& version)
{
    juce::String t = PREFIXES;
    // The maker and the release belong to the project (doap:Project), which the
    // plug-in names: declared on the plug-in, they would make it a project too, and
    // hosts would file it under that class.
    t << "<https://nimbra.audio>\n"
      << "\ta doap:Project ;\n"
      << "\tdoap:name \"Nimbra\" ;\n"
      << "\tdoap:homepage <https://nimbra.audio> ;\n"
      << "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
      << "\tdoap:maintainer [\n\t\tfoaf:name \"Nimbra\" ;\n\t\tfoaf:mbox <mailto:contact@nimbra.audio> ;\n"
      << "\t\tfoaf:homepage <https://nimbra.audio>\n\t] ;\n"
      << "\tdoap:release [\n\t\tdoap:revision \"" << version << "\"\n\t] .\n\n";
    t << groupe (true) << groupe (false);
    // The host's port change request, which no installed schema declares.
    t << "<http://kxstudio.sf.net/ns/lv2ext/control-input-port-change-request>\n\ta lv2:Feature .\n\n";
    t << "<" << URI << ">\n"
      << "\ta lv2:Plugin , lv2:ReverbPlugin ;\n"
      << "\tpg:mainInput <" << URI << ":entree> ;\n\tpg:mainOutput <" << URI << ":sortie> ;\n"
      << "\tlv2:project <https://nimbra.audio> ;\n"
      << "\tdoap:name \"Nimbra\" ;\n"
      << "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
      << "\trdfs:comment " << chaine ("Réverbération stéréo : Room, Plate, Hall et Vocal.") << " ;\n"
      << "\tlv2:minorVersion " << mineure << " ;\n\tlv2:microVersion " << micro << " ;\n"
      << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufsz:boundedBlockLength , log:log ,\n"
      << "\t\t<http://kxstudio.sf.net/ns/lv2ext/control-input-port-change-request> ;\n"
      << "\topts:supportedOption bufsz:maxBlockLength ;\n"
      << "\tlv2:extensionData state:interface ;\n"
      << "\tui:ui <" << portslv2::URI_UI << "> ;\n"
      << "\tlv2:port [\n"
      << portAudio (portslv2::ENTREE_G, true, true, "Entrée gauche") << "\t] , [\n"
      << portAudio (portslv2::ENTREE_D, true, false, "Entrée droite") << "\t] , [\n"
      << portAudio (portslv2::SORTIE_G, false, true, "Sortie gauche") << "\t] , [\n"
      << portAudio (portslv2::SORTIE_D, false, false, "Sortie droite");
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
        t << "\t] , [\n" << portReglage (i);
    t << "\t] , [\n"
      << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
      << "\t\tlv2:index " << (int) portslv2::ACTIF << " ;\n\t\tlv2:symbol \"actif\" ;\n"
      << "\t\tlv2:name " << chaine ("Activé") << " ;\n"
      << "\t\tlv2:designation lv2:enabled ;\n\t\tlv2:portProperty lv2:toggled ;\n"
      << "\t\tlv2:default 1 ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1 ;\n"
      << "\t] , [\n"
      << "\t\ta lv2:InputPort , atom:AtomPort ;\n"
      << "\t\tatom:bufferType atom:Sequence ;\n\t\tatom:supports time:Position ;\n"
      << "\t\tlv2:designation lv2:control ;\n\t\tlv2:portProperty lv2:connectionOptional ;\n"
      << "\t\tlv2:index " << (int) portslv2::CONTROLE << " ;\n\t\tlv2:symbol \"controle\" ;\n"
      << "\t\tlv2:name " << chaine ("Contrôle") << " ;\n"
      << "\t] .\n";
    return t;
}

juce::String interfaceUi()
{
    juce::String t = PREFIXES;
    t << "<" << portslv2::URI_UI << ">\n"
      << "\ta ui:X11UI ;\n"
      << "\tlv2:requiredFeature ui:parent , ui:idleInterface , <http://lv2plug.in/ns/ext/instance-access> ;\n"
      << "\tlv2:optionalFeature ui:resize , ui:touch ;\n"
      << "\tlv2:extensionData ui:idleInterface , ui:resize .\n";
    return t;
}

// The preset's URI fragment: its name in lower-case ASCII, words joined by '-'.
juce::String fragment (const prereglages::Prereglage& p)
{
    const juce::String nom = juce::String::fromUTF8 (p.nom).toLowerCase();
    const juce::String avec = juce::String::fromUTF8 ("àâäçéèêëîïôöùûüœ");
    const char* const sans[] = { "a", "a", "a", "c", "e", "e", "e", "e", "i", "i", "o", "o", "u", "u", "u", "oe" };
    juce::String r;
    bool tiret = false;
    for (auto c : nom)
    {
        const int k = avec.indexOfChar (c);
        juce::String morceau;
        if (k >= 0)
            morceau = sans[k];
        else if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
            morceau = juce::String::charToString (c);
        if (morceau.isEmpty())
        {
            tiret = r.isNotEmpty();
            continue;
        }
        if (tiret)
            r << "-";
        tiret = false;
        r << morceau;
    }
    return r;
}

juce::String uriPreset (const prereglages::Prereglage& p)
{
    return "<" + URI + ":preset-" + fragment (p) + ">";
}

juce::String prereglagesTtl()
{
    juce::String t = PREFIXES;
    for (const auto& p : prereglages::liste())
    {
        t << uriPreset (p) << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << URI << "> ;\n"
          << "\trdfs:label " << chaine (p.nom) << " ;\n\trdfs:comment " << chaine (p.description) << " ;\n"
          << "\tlv2:port";
        bool premier = true;
        for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
        {
            if (i == reverbe::iToutwet && ! prereglages::allumeToutwet (p))
                continue;
            double v = PARAMETRES[i].defaut;
            for (const auto& [id, x] : p.valeurs)
                if (juce::String (id) == PARAMETRES[i].id)
                    v = x;
            t << (premier ? " [\n" : " , [\n") << "\t\tlv2:symbol \"" << PARAMETRES[i].id << "\" ;\n"
              << "\t\tpset:value " << nombre (v) << "\n\t]";
            premier = false;
        }
        t << " .\n\n";
    }
    return t;
}

juce::String manifeste()
{
    juce::String t = PREFIXES;
    t << "<" << URI << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << NIMBRA_LV2_BINAIRE << "> ;\n"
      << "\trdfs:seeAlso <nimbra.ttl> .\n\n"
      << "<" << portslv2::URI_UI << ">\n\ta ui:X11UI ;\n\tlv2:binary <" << NIMBRA_LV2_BINAIRE << "> ;\n"
      << "\trdfs:seeAlso <ui.ttl> .\n";
    for (const auto& p : prereglages::liste())
        t << "\n"
          << uriPreset (p) << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << URI << "> ;\n"
          << "\trdfs:seeAlso <presets.ttl> .\n";
    return t;
}

bool ecrire (const juce::File& f, const juce::String& texte)
{
    if (f.replaceWithText (texte, false, false, "\n"))
        return true;
    std::cerr << "nimbra-lv2-ttl : impossible d'écrire " << f.getFullPathName() << "\n";
    return false;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage : nimbra-lv2-ttl BUNDLE\n";
        return 2;
    }
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! bundle.createDirectory())
    {
        std::cerr << "nimbra-lv2-ttl : impossible de créer " << bundle.getFullPathName() << "\n";
        return 1;
    }
    // LV2 versions have a minor and a micro number only; an odd minor, or a zero one,
    // marks a development version. Release MAJOR.MINOR.PATCH is declared as minor
    // 2 × (100 × (MAJOR − 1) + MINOR + 1), micro PATCH: 1.0.0 is 2.0, 1.1.0 is 4.0,
    // 2.0.0 is 202.0, always even and growing; doap:revision keeps the full number.
    const int mineure = 2 * (100 * (NIMBRA_VERSION_MAJEURE - 1) + NIMBRA_VERSION_MINEURE + 1);
    const bool ok =
        ecrire (bundle.getChildFile ("manifest.ttl"), manifeste())
        && ecrire (bundle.getChildFile ("nimbra.ttl"), description (mineure, NIMBRA_VERSION_CORRECTIVE, NIMBRA_VERSION))
        && ecrire (bundle.getChildFile ("ui.ttl"), interfaceUi())
        && ecrire (bundle.getChildFile ("presets.ttl"), prereglagesTtl());
    // The bundle holds what the description names and nothing else: files an earlier
    // build left (another binary, older descriptions) would be installed with it.
    const juce::StringArray siens { "manifest.ttl", "nimbra.ttl", "ui.ttl", "presets.ttl", NIMBRA_LV2_BINAIRE };
    for (const auto& f : bundle.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (! siens.contains (f.getFileName()))
            f.deleteRecursively();
    return ok ? 0 : 1;
}

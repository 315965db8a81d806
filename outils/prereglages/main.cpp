// nimbra-prereglages: writes the factory presets, each the state block a processor
// saves once set to the preset.
//
//   nimbra-prereglages --lv2 BUNDLE     presets.ttl in the LV2 bundle, listed in its manifest
//   nimbra-prereglages --vst3 FOLDER    one NAME.vstpreset per preset in FOLDER
//   nimbra-prereglages --liste          the presets' names, one a line
//   nimbra-prereglages --etat NAME      the preset's state block in JUCE's base-64 text
//                                       (as hosts and the Standalone's settings keep it)

#include "processeur/Prereglages.h"

#include <iostream>

namespace
{
const juce::String URI = JucePlugin_LV2URI;
const juce::String MARQUE = "# Factory presets (nimbra-prereglages)";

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

juce::String echapper (const juce::String& s) { return s.replace ("\\", "\\\\").replace ("\"", "\\\""); }

int ecrireLv2 (const juce::File& bundle)
{
    auto manifeste = bundle.getChildFile ("manifest.ttl");
    if (! manifeste.existsAsFile())
    {
        std::cerr << "nimbra-prereglages : " << manifeste.getFullPathName() << " introuvable\n";
        return 1;
    }
    juce::String presets = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    juce::String entrees = MARQUE + "\n";
    for (const auto& p : prereglages::liste())
    {
        const auto uri = "<" + URI + ":preset-" + fragment (p) + ">";
        const auto etat = prereglages::etat (p).toBase64Encoding();
        presets << uri << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << URI << "> ;\n"
                << "\trdfs:label \"" << echapper (juce::String::fromUTF8 (p.nom)) << "\" ;\n"
                << "\trdfs:comment \"" << echapper (juce::String::fromUTF8 (p.description)) << "\" ;\n"
                << "\tstate:state [\n\t\t<" << URI << ":StateString> \"" << etat << "\" ;\n\t] .\n\n";
        entrees << "\n" << uri << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << URI << "> ;\n"
                << "\trdfs:seeAlso <presets.ttl> .\n";
    }
    if (! bundle.getChildFile ("presets.ttl").replaceWithText (presets, false, false, "\n"))
        return 1;
    // Written after every link: what an earlier run appended is replaced.
    auto texte = manifeste.loadFileAsString();
    if (texte.contains (MARQUE))
        texte = texte.upToFirstOccurrenceOf (MARQUE, false, false);
    texte = texte.trimEnd() + "\n\n" + entrees;
    return manifeste.replaceWithText (texte, false, false, "\n") ? 0 : 1;
}

int ecrireVst3 (const juce::File& dossier)
{
    if (! dossier.createDirectory())
    {
        std::cerr << "nimbra-prereglages : impossible de créer " << dossier.getFullPathName() << "\n";
        return 1;
    }
    for (const auto& p : prereglages::liste())
    {
        const auto f = dossier.getChildFile (prereglages::nomDeFichier (p) + ".vstpreset");
        const auto donnees = prereglages::fichierVst3 (prereglages::etat (p), prereglages::classeVst3());
        if (! f.replaceWithData (donnees.getData(), donnees.getSize()))
        {
            std::cerr << "nimbra-prereglages : impossible d'écrire " << f.getFullPathName() << "\n";
            return 1;
        }
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String action = argc > 1 ? argv[1] : "";
    if (action == "--liste" && argc == 2)
    {
        for (const auto& p : prereglages::liste())
            std::cout << p.nom << "\n";
        return 0;
    }
    if (action == "--etat" && argc == 3)
    {
        const auto* p = prereglages::trouver (juce::String::fromUTF8 (argv[2]));
        if (p == nullptr)
        {
            std::cerr << "nimbra-prereglages : préréglage inconnu : " << argv[2] << " (voir --liste)\n";
            return 1;
        }
        std::cout << prereglages::etat (*p).toBase64Encoding() << "\n";
        return 0;
    }
    if ((action == "--lv2" || action == "--vst3") && argc == 3)
    {
        const auto cible = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));
        return action == "--lv2" ? ecrireLv2 (cible) : ecrireVst3 (cible);
    }
    std::cerr << "usage : nimbra-prereglages --lv2 BUNDLE | --vst3 DOSSIER | --liste | --etat NOM\n";
    return 2;
}

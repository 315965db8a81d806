// nimbra-prereglages: writes the factory presets, each the state block a processor
// saves once set to the preset (the LV2 bundle's are written by nimbra-lv2-ttl).
//
//   nimbra-prereglages --vst3 FOLDER    one NAME.vstpreset per preset in FOLDER (100 % Wet only
//                                       in the preset that switches it on)
//   nimbra-prereglages --liste          the presets' names, one a line
//   nimbra-prereglages --etat NAME      the preset's state block in JUCE's base-64 text
//                                       (as hosts and the Standalone's settings keep it)

#include "prereglages/Prereglages.h"

#include <iostream>

namespace
{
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
        const auto donnees = prereglages::fichierVst3 (prereglages::etatPourHotes (p), prereglages::classeVst3());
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
    if (action == "--vst3" && argc == 3)
    {
        const auto cible = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));
        return ecrireVst3 (cible);
    }
    std::cerr << "usage : nimbra-prereglages --vst3 DOSSIER | --liste | --etat NOM\n";
    return 2;
}

/*
 * Finds the plug-in in a VST3 or LV2 bundle, creates instances of it, and provides small helpers
 * for parameters, bus layouts and sample checks. Loading goes from the bundle path to a list of
 * descriptions; the first is kept in `desc`, and nouvelleInstance builds from it. charger must
 * therefore have found a plug-in before nouvelleInstance is called on its own. Failures come back
 * as a null pointer with a message in `erreur`.
 */
#include "Hote.h"

#include <cmath>
#include <filesystem>

namespace hote
{
Chargeur::Chargeur()
{
    // The format manager takes ownership of both objects.
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
}

juce::String uriDuManifeste (const juce::File& bundle)
{
    // The manifest JUCE writes names the plug-in on a line of its own: "<uri>" then
    // "a lv2:Plugin". Prefix lines ("@prefix x: <...>") are skipped.
    juce::StringArray lignes;
    lignes.addLines (bundle.getChildFile ("manifest.ttl").loadFileAsString());
    for (int i = 0; i < lignes.size(); ++i)
    {
        const auto l = lignes[i].trim();
        if (! l.startsWithChar ('<'))
            continue;
        auto uri = l.fromFirstOccurrenceOf ("<", false, false).upToFirstOccurrenceOf (">", false, false);
        // The type may follow the URI on the same line or the next, so both are joined: "<urn:x>"
        // then "a lv2:Plugin ;" gives "urn:x". On the last line, lignes[i + 1] is out of range and
        // JUCE yields an empty string.
        const auto suite = (l.fromFirstOccurrenceOf (">", false, false) + " " + lignes[i + 1]).trim();
        if (suite.startsWith ("a lv2:Plugin") || suite.contains ("lv2:Plugin"))
            return uri;
    }
    return {};
}

std::unique_ptr<juce::AudioPluginInstance> Chargeur::charger (const juce::File& bundle, double frequence, int bloc,
                                                              juce::String& erreur)
{
    juce::OwnedArray<juce::PluginDescription> trouves;

    if (! bundle.isDirectory())
    {
        erreur = "pas un bundle : " + bundle.getFullPathName();
        return nullptr;
    }

    for (auto* format : formats.getFormats())
    {
        // A bundle with another extension matches neither branch, leaves `trouves` empty and ends
        // in the error after the loop.
        if (bundle.hasFileExtension ("vst3") && format->getName() == "VST3")
        {
            format->findAllTypesForFile (trouves, bundle.getFullPathName());
        }
        else if (bundle.hasFileExtension ("lv2") && format->getName() == "LV2")
        {
            const auto uri = uriDuManifeste (bundle);
            if (uri.isEmpty())
            {
                erreur = "aucun plug-in déclaré dans "_u8 + bundle.getChildFile ("manifest.ttl").getFullPathName();
                return nullptr;
            }
            // JUCE's LV2 host loads ~/.lv2 and the system folders first: another bundle
            // there with the same URI would be the one instantiated.
            const auto reel = std::filesystem::weakly_canonical (bundle.getFullPathName().toStdString());
            // Comparing canonical paths resolves symbolic links, so a link in a search folder to
            // this same bundle is not taken for a rival.
            const auto chemins = format->getDefaultLocationsToSearch();
            for (int i = 0; i < chemins.getNumPaths(); ++i)
                for (const auto& autre : chemins[i].findChildFiles (juce::File::findDirectories, false, "*.lv2"))
                    if (uriDuManifeste (autre) == uri
                        && std::filesystem::weakly_canonical (autre.getFullPathName().toStdString()) != reel)
                    {
                        erreur = "le bundle " + autre.getFullPathName()
                                 + " porte le même URI et serait chargé "_u8
                                   "à sa place (lancer avec HOME sur un dossier dont .lv2/ contient ce bundle)"_u8;
                        return nullptr;
                    }

            // LV2 plug-ins are looked up by URI, where VST3 uses the bundle path.
            format->findAllTypesForFile (trouves, uri);
            if (trouves.isEmpty())
            {
                // Not in the standard LV2 folders: add the bundle's own folder.
                format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                               false, false);
                format->findAllTypesForFile (trouves, uri);
            }
        }
    }

    if (trouves.isEmpty())
    {
        erreur = "aucun plug-in VST3 ou LV2 trouvé dans "_u8 + bundle.getFullPathName();
        return nullptr;
    }
    // Copied because `trouves` deletes its descriptions on return.
    desc = *trouves[0];
    return nouvelleInstance (frequence, bloc, erreur);
}

std::unique_ptr<juce::AudioPluginInstance> Chargeur::nouvelleInstance (double frequence, int bloc, juce::String& erreur)
{
    return formats.createPluginInstance (desc, frequence, bloc, erreur);
}

juce::AudioProcessorParameter* parametre (juce::AudioProcessor& p, const juce::String& nom)
{
    // The match is exact and case-sensitive; the first parameter with that name wins.
    for (auto* param : p.getParameters())
        if (param->getName (256) == nom)
            return param;
    return nullptr;
}

juce::String identifiant (juce::AudioProcessorParameter& p)
{
    if (auto* h = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p))
        return h->getParameterID();
    // The fallback index holds only while the parameter order stays the same.
    return juce::String (p.getParameterIndex());
}

void poser (juce::AudioProcessorParameter& p, float valeurNormalisee)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (valeurNormalisee);
    p.endChangeGesture();
}

bool disposer (juce::AudioProcessor& p, int canaux)
{
    // Any count other than 1 selects stereo.
    const auto jeu = canaux == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (jeu);
    l.outputBuses.add (jeu);
    return p.setBusesLayout (l);
}

juce::String db (double niveau)
{
    // The test keeps zero away from log10; 0.5 gives "-6.0".
    return niveau > 0.0 ? juce::String (20.0 * std::log10 (niveau), 1) : juce::String ("-inf");
}

bool toutFini (const juce::AudioBuffer<float>& b, int canaux, int n)
{
    // The buffer must hold at least `canaux` channels of `n` samples; an empty range counts as
    // finite.
    for (int c = 0; c < canaux; ++c)
    {
        const float* s = b.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (s[i]))
                return false;
    }
    return true;
}
} // namespace hote

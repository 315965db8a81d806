#pragma once

// A small headless plug-in host on JUCE's own VST3 and LV2 hosting: loads a built
// bundle, and offers the few operations the checks need.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hote
{
// Literals in this tool are UTF-8; juce::String (const char*) would read them as Latin-1.
inline juce::String operator""_u8 (const char* s, size_t n)
{
    return juce::String::fromUTF8 (s, (int) n);
}
// The formats this host knows, with the plug-in found in a bundle.
class Chargeur
{
public:
    Chargeur();

    // Loads the first plug-in of a .vst3 or .lv2 bundle. For LV2, the plug-in URI is
    // read from the bundle's manifest.ttl, and the bundle's folder is added to the
    // LV2 search path unless the plug-in is already known there (~/.lv2 first).
    // On failure returns nullptr and sets `erreur`.
    std::unique_ptr<juce::AudioPluginInstance> charger (const juce::File& bundle, double frequence, int bloc,
                                                        juce::String& erreur);

    // The description of the plug-in last found, to create further instances.
    const juce::PluginDescription& description() const { return desc; }

    std::unique_ptr<juce::AudioPluginInstance> nouvelleInstance (double frequence, int bloc, juce::String& erreur);

private:
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription desc;
};

// First plug-in URI declared in an LV2 bundle's manifest.ttl, or empty.
juce::String uriDuManifeste (const juce::File& bundle);

// The plug-in's eleven parameters by display name, in the processor's order.
inline const char* const NOMS[] = { "Type",  "Decay",   "Pre-Delay", "Pre-Delay Sync", "Size", "High Cut", "Low Cut",
                                    "Width", "Ducking", "Mix",       "100% Wet" };

// A level as decibels with one decimal, "-inf" for silence.
juce::String db (double niveau);

// Finds a parameter by its display name.
juce::AudioProcessorParameter* parametre (juce::AudioProcessor& p, const juce::String& nom);

// A stable identifier for a hosted parameter (its format-level ID when there is one).
juce::String identifiant (juce::AudioProcessorParameter& p);

// Host-style automation: one gesture, normalised value.
void poser (juce::AudioProcessorParameter& p, float valeurNormalisee);

// Sets a main-bus layout of `canaux` in and out (1 or 2); false when refused.
bool disposer (juce::AudioProcessor& p, int canaux);

bool toutFini (const juce::AudioBuffer<float>& b, int canaux, int n);
} // namespace hote

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processeur/Noms.h"

#include <utility>
#include <vector>

// The factory presets: named settings for common uses. Each is shipped as a state
// block saved by the processor itself (LV2 presets in the bundle, VST3 .vstpreset
// files, nimbra-render --preset); the processor's program list is not involved.
namespace prereglages
{
struct Prereglage
{
    const char* nom;         // UTF-8, shown to the user
    const char* description; // UTF-8, one line
    // Plain values by parameter ID; parameters not listed keep their defaults.
    std::vector<std::pair<const char*, float>> valeurs;
};

const std::vector<Prereglage>& liste();

// The preset a typed name designates, as noms::chercher finds it (case, accents,
// ligatures and apostrophe forms ignored, a unique prefix accepted), with the nearest
// names when none.
noms::Recherche chercher (const std::string& nom);

// The preset chercher finds, or null.
const Prereglage* trouver (const juce::String& nom);

// The state block of a processor left at its defaults and then set to the preset.
juce::MemoryBlock etat (const Prereglage&);

// The state block of a preset file for hosts' preset lists (.vstpreset): etat()
// without 100 % Wet, which a restore then leaves as it is, so that loading a preset
// never switches a reverb on an effect bus back to a dry mix.
juce::MemoryBlock etatSansToutwet (const Prereglage&);

// A file name for the preset: its name without characters that file systems refuse.
juce::String nomDeFichier (const Prereglage&);

// A VST3 preset file (.vstpreset) holding the state block as the component state
// of the class classId (32 hexadecimal digits).
juce::MemoryBlock fichierVst3 (const juce::MemoryBlock& etat, const juce::String& classId);

// The VST3 component class of this plug-in, as hosts write it in preset files.
juce::String classeVst3();
} // namespace prereglages

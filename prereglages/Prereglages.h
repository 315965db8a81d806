#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "prereglages/Noms.h"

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

// Whether the preset switches 100 % Wet on ("Retour d'effet", for a return bus). A
// preset may switch it on, never off: every other one leaves it as it is, so that
// loading a preset never turns a bus back into a dry mix, nor a track into a bus.
bool allumeToutwet (const Prereglage&);

// The state block of a preset file for hosts' preset lists (.vstpreset): etat(), with
// 100 % Wet only when the preset switches it on; without it, a restore leaves the
// switch as it is.
juce::MemoryBlock etatPourHotes (const Prereglage&);

// A file name for the preset: its name without characters that file systems refuse.
juce::String nomDeFichier (const Prereglage&);

// A VST3 preset file (.vstpreset) holding the state block as the component state
// of the class classId (32 hexadecimal digits).
juce::MemoryBlock fichierVst3 (const juce::MemoryBlock& etat, const juce::String& classId);

// The VST3 component class of this plug-in, as hosts write it in preset files.
juce::String classeVst3();
} // namespace prereglages

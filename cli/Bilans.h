#pragma once

// What a render reports: its JSON object, its text summary, the settings in French.

#include "Arguments.h"
#include "Boucle.h"
#include "FormatSortie.h"
#include "Rendu.h"
#include "Source.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>

class ReverbeProcessor;

namespace rendu
{
struct Rendu
{
    const Options& o;
    const Source& source;
    ReverbeProcessor& p;
    const std::filesystem::path& cible;
    const std::filesystem::path& cibleEtat;
    const Mesure& m;
    const FormatSortie& format;
    const juce::var& resultatAuto;
    const juce::StringArray& notes;
};

// Where the settings come from, each over the one before: "réglages : préréglage
// « Piano de concert » (pour « piano »), puis --set"; "réglages par défaut".
juce::String texteSourceReglages (const Options& o);

// A mono input rendered in stereo (--stereo).
bool monoEnStereo (const Options& o, const Source& source);

juce::var bilanJson (const Rendu& r);
std::string bilanTexte (const Rendu& r);

// The report of an Auto simulation (--auto --dry-run): the analysis and the notes.
Bilan simulationAuto (const Options& o, const Source& source, const juce::var& resultatAuto,
                      const juce::StringArray& notes);
// The settings in effect, in French: "Hall, durée 3,5 s, pré-délai 20 ms, …".
juce::String texteReglages (ReverbeProcessor& p);
} // namespace rendu

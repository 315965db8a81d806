#pragma once

// One file's render, from its input to its written output and its report.

#include "Arguments.h"
#include "Progression.h"
#include "Sorties.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>
#include <string>

namespace rendu
{
// What one file's render produced: its JSON object and its text summary.
struct Bilan
{
    juce::var json;
    std::string texte;
    juce::MemoryBlock etat;     // the processor's state after the settings (Auto included)
    double frequence = 48000.0; // of the input
};

// Renders one input (none: the built-in demo) as file `indice` of the batch, with its
// own processor. Throws Erreur with a one-line message.
Bilan rendreFichier (const Options& o, const std::optional<std::string>& entree, int indice, Progression& progression);

// A path of the command line, relative to the current folder.
juce::File fichierDepuis (const std::string& chemin);

// A path as JUCE text, for summaries and JSON (bytes that are not UTF-8 escaped).
juce::String affichage (const std::filesystem::path& p);
} // namespace rendu

#pragma once

#include "Arguments.h"
#include "FichierAudio.h"
#include "Progression.h"
#include "Sorties.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

class ReverbeProcessor;

namespace rendu
{
// Runs the render (one file, a batch, the parameter listing or the pictures) as the
// options say, with a JUCE message manager already in place. Results go to stdout,
// problems to stderr, one line each. Returns the process exit code: 0 on success, 1
// when anything failed.
int executer (const Options& options);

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

// Applies the state file and the --set values of the command line to a processor.
// Throws Erreur on an unreadable state, an unknown parameter or an unreadable value.
void appliquerReglages (ReverbeProcessor& p, const Options& o);

// --save-preset: the name checked, and the preset not there or --force given (before any
// render; throws Erreur); then the settings written as a user preset.
void verifierPrereglageAEnregistrer (const Options& o);
void enregistrerPrereglage (ReverbeProcessor& p, const Options& o);

// How the output is written: the container (--format, else the output's extension,
// else the input's container, else WAV) and the sample type (--bits, else the input's
// when the container can hold it, else 32-bit float, 24-bit for FLAC).
struct FormatSortie
{
    audio::Conteneur conteneur = audio::Conteneur::wav;
    audio::Echantillon echantillon = audio::Echantillon::flottant32;
    juce::String nom = "wav"; // "flac"
    int bits = 32;
    bool flottant = true;
    bool dither = false; // TPDF before rounding to 16 bits
    std::string note;    // why the input's format was not kept, when it was not

    juce::String texte() const; // "WAV 32 bits flottants", "FLAC 16 bits (dither TPDF)"
};

// The input's format as read from its header: nothing for the demo or standard input.
std::optional<audio::FormatLu> formatEntree (const std::optional<std::string>& entree);

// The output format for target `cible` of an input in format `entree` (null: unknown);
// throws Erreur when the name and --format disagree, or the container cannot hold the
// sample type asked for.
FormatSortie formatSortie (const Options& o, const std::filesystem::path& cible,
                           const audio::FormatLu* entree = nullptr);

// The file written for `entree` (none: the demo), absolute, its bytes kept. `-o` naming
// a folder (an existing one, or a name ending in "/") means the default name in it.
std::filesystem::path cibleAudio (const Options& o, const std::optional<std::string>& entree);

// The settings in effect, in French: "Hall, durée 3,5 s, pré-délai 20 ms, …".
juce::String texteReglages (ReverbeProcessor& p);

// A path of the command line, relative to the current folder.
juce::File fichierDepuis (const std::string& chemin);

// A path as JUCE text, for summaries and JSON (bytes that are not UTF-8 escaped).
juce::String affichage (const std::filesystem::path& p);
} // namespace rendu

#pragma once

// The output's container and sample type, its name, and its writer.

#include "Arguments.h"
#include "FichierAudio.h"
#include "Sorties.h"
#include "Source.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace rendu
{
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

// The audio writer onto the temporary file (hidden beside the target, or anonymous).
std::unique_ptr<audio::Ecrivain> ouvrirEcrivain (const chemins::Temporaire& tmp, const std::filesystem::path& cible,
                                                 const Source& source, const FormatSortie& format);
} // namespace rendu

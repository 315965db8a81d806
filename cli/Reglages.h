#pragma once

// The settings of a render: state file, preset, --set and Auto, and what is saved of them.

#include "Arguments.h"
#include "Source.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>

class ReverbeProcessor;

namespace rendu
{
// Of a stream, the frames Auto may listen to kept in memory, at most AUTO_MEMOIRE_MAX
// bytes of them; a note says when that is less than Auto would hear of a file.
constexpr juce::int64 AUTO_MEMOIRE_MAX = 64 << 20;
void garderPourAuto (Source& source, juce::StringArray& notes);

// The settings of this file: state, --set, then Auto and --set again over it.
juce::var reglerPourFichier (ReverbeProcessor& p, const Options& o, const Source& source, juce::StringArray& notes);

// The name of the preset a typed name designates (as --preset applies it), and whether
// it is one of the user's.
std::string nomPrereglage (const std::string& saisi, bool* personnel = nullptr);

// The state file (--state-out), written to a temporary file beside its target and renamed.
void enregistrerEtat (ReverbeProcessor& p, const Options& o, const std::filesystem::path& cible);

// The parameter listing (--list-params), as text or JSON, into `texte`.
void listerParametres (ReverbeProcessor& p, bool json, std::string& texte);

// Applies the state file and the --set values of the command line to a processor.
// Throws Erreur on an unreadable state, an unknown parameter or an unreadable value.
void appliquerReglages (ReverbeProcessor& p, const Options& o);

// --save-preset: the name checked, and the preset not there or --force given (before any
// render; throws Erreur); then the settings written as a user preset.
void verifierPrereglageAEnregistrer (const Options& o);
void enregistrerPrereglage (ReverbeProcessor& p, const Options& o);
} // namespace rendu

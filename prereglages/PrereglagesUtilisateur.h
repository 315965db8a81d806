#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "prereglages/Prereglages.h"
#include "reverbe/Parametres.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// Presets as values, and the user's own presets: one readable XML file each (the state
// as the processor saves it, its root element and one PARAM per parameter), named
// after the preset, in $XDG_DATA_HOME/Nimbra/ (by default ~/.local/share/Nimbra/).
// The editor of every format, the Standalone and nimbra-render share that folder.
namespace prereglages
{
// The plain values of the eleven parameters, in the order of reverbe::PARAMETRES.
using Valeurs = std::array<float, reverbe::NB_PARAMETRES>;

// A factory preset's values: the parameters it does not list at their defaults. Its
// 100 % Wet is 1 when the preset switches it on, 0 otherwise.
Valeurs valeurs (const Prereglage&);

// The parameters' current plain values.
Valeurs valeursActuelles (const juce::AudioProcessorValueTreeState&);

// Sets the parameters to `v` the way a host automates them, one gesture for each one
// that moves, so that hosts see (and can undo) the change. 100 % Wet is switched on when
// `v` has it on and never switched off: a bus preset makes a bus, no preset turns a bus
// back into a track.
void appliquer (juce::AudioProcessorValueTreeState&, const Valeurs& v);

// Whether the parameters hold `v` (100 % Wet aside), each compared in its normalised
// form as appliquer leaves it.
bool correspond (const juce::AudioProcessorValueTreeState&, const Valeurs& v);

namespace utilisateur
{
constexpr const char* EXTENSION = ".xml";

// $XDG_DATA_HOME/Nimbra when XDG_DATA_HOME is an absolute path, else
// ~/.local/share/Nimbra. Not created here.
juce::File dossier();

struct Prereglage
{
    juce::String nom;
    juce::File fichier;
    Valeurs valeurs {};
};

// One preset file read with the checks every state goes through (bounded size, plain
// XML, this plug-in's root element); parameters it lacks take their defaults, values
// outside a range are brought into it. Either the values or why not, in French. Its
// 100 % Wet is 0 whatever the file holds: a user's preset leaves the switch as it is
// (saved on a bus, it would otherwise turn the track it is loaded on into one).
struct Lecture
{
    std::optional<Valeurs> valeurs;
    juce::String refus;
};
Lecture lire (const juce::File& fichier);

// The presets of a folder, sorted by name. A file that cannot be read is left out
// and named in `ignores` ("« Nom.xml » : raison"), and so is a file whose name is not
// valid UTF-8 or holds a character refusNom refuses as control (a line break, an
// invisible reordering mark): such a name could garble or imitate a listing line.
struct Liste
{
    std::vector<Prereglage> prereglages;
    juce::StringArray ignores;
};
Liste lister (const juce::File& dossier);

// Why a name cannot be a user preset's, in French; empty when it can. Refused: an empty
// name, "/" or "\", "..", a leading dot, control characters (C0, DEL, C1, line and
// paragraph separators, bidirectional marks and overrides), more than 100 characters,
// and the name of a factory preset (as noms::cle compares them).
juce::String refusNom (const juce::String& nom);

// The same for a name as bytes (a command line's): bytes that are not valid UTF-8 are
// refused as such.
juce::String refusNom (const std::string& octets);

// Bytes (a file name, a path) as a text that can be shown on one line: what is not
// valid UTF-8 as \xHH, control characters as \n, \t, \r, \xHH or \u{HHHH}.
juce::String visible (const std::string& octets);

// Whether something is at `f`'s path, a link (even a broken one or a loop) included.
bool present (const juce::File& f);

// The file of preset `nom` in `dossier` (the name is not checked).
juce::File fichier (const juce::File& dossier, const juce::String& nom);

// Writes `etat` (a state block as getStateInformation gives it) as preset `nom`: into
// a temporary file of the folder (created exclusively), then linked under its name,
// which fails if anything is there (of two saves at once, one wins and the other is
// told the preset exists), or with `remplacer` renamed over it (a link there is itself
// replaced, never followed). Returns an empty text, or why not.
juce::String enregistrer (const juce::File& dossier, const juce::String& nom, const juce::MemoryBlock& etat,
                          bool remplacer);

// Renames a user preset; the new name must be free (checked by the rename itself).
// Returns an empty text, or why not.
juce::String renommer (const juce::File& dossier, const juce::String& ancien, const juce::String& nouveau);

// Deletes a user preset. Returns an empty text, or why not.
juce::String supprimer (const juce::File& dossier, const juce::String& nom);
} // namespace utilisateur
} // namespace prereglages

#pragma once

// Instrument keywords of track names: how a host track name ("Kick", "Lead Vox",
// "Drum Bus") points to an instrument, or to nothing usable.

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace orvanel::mixauto
{
using Liste = std::vector<const char*>;

// Keyword lists, lower case, tested in this order.
extern const Liste GROUPES; // name contains: a bus, group or sum
extern const Liste SORTIES; // name starts with: an output
extern const Liste BATTERIE;
extern const Liste CHARLEYS;
extern const Liste SUB;
extern const Liste BASSES;
extern const Liste CHOEURS;
extern const Liste VOIX;
extern const Liste EFFETS;
extern const Liste NAPPES;
extern const Liste MELODIQUES;

// True when one keyword of `liste` occurs anywhere in `nom` as a contiguous run of
// bytes (no word boundaries).
bool contient (const std::string& nom, const Liste& liste);

// What a track name says.
enum class Issue
{
    aucune, // no keyword: the sound decides
    groupe, // bus, group or output: the name is not used
    kick,
    snare,
    batterie,
    charleys,
    sub,
    basse,
    choeurs,
    voix,
    effets,
    nappes,
    melodiques
};

// The name trimmed, as UTF-8, with only the ASCII letters A..Z lower-cased.
std::string normaliser (const juce::String& nom);

// The name test: the first rule that matches decides.
Issue examiner (const juce::String& nom);

// For a voice: true for rap, false for sung. From the name ("rap"; "chant" or
// "sing"), else from the onset rate (3 per second or more is rap).
bool voixRap (const juce::String& nom, double attaquesParSeconde);
} // namespace orvanel::mixauto

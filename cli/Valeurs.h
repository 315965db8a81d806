#pragma once

// Parameter values as people write them on a command line, and as the renderer
// prints them back. Everything is read from the processor's own parameter objects
// (ID, name, range, interval, label, choices), so nothing here restates the layout.

#include <juce_audio_processors/juce_audio_processors.h>

#include "reverbe/Synchro.h"

#include <optional>
#include <string>

class ReverbeProcessor;

namespace rendu
{
// The parameter named by its ID or by its display name as people type them (case,
// accents, ligatures, spaces, dashes and apostrophes ignored; a unique prefix is
// enough): "duree", "durée", "Decay", "pré-délai", "High Cut", "aig". Null when none;
// then `pourquoi`, if given, gets the one-line refusal with the nearest names.
juce::RangedAudioParameter* trouverParametre (juce::AudioProcessor& p, const juce::String& nom,
                                              std::string* pourquoi = nullptr);

// The parameter's ID ("duree").
juce::String idParametre (const juce::AudioProcessorParameter& p);

// Every parameter ID, in the processor's order, joined with ", ".
juce::String listeIds (juce::AudioProcessor& p);

// A value read from text, or the reason it cannot be.
struct Lecture
{
    std::optional<float> valeur; // plain value, within the parameter's range
    std::string erreur;          // one line, names the accepted forms and the range
};

// Reads a value for `param`:
//  - a number in the parameter's unit, decimal point or comma: "3.5", "3,5", "50", "0.5";
//  - a number with its unit or a related one: "3,5 s", "800 ms", "50 %", "50%",
//    "9k", "9 kHz", "9000 Hz", "120 ms", "0,12 s";
//  - for a choice, its name in any case ("Hall", "hall", "1/16", "off") or its index;
//  - for a switch, on/off, oui/non, 1/0.
// Numbers outside the range are refused; the parameter's own interval rounds the rest
// when it is set.
Lecture lireValeur (const juce::RangedAudioParameter& param, const juce::String& texte);

// A number without trailing zeros, decimal point: "0.2", "10", "4472.136".
juce::String nombre (double v, int decimales = 6);

// A number in French: decimal comma, no trailing zeros ("0,2", "10", "4472,136").
juce::String nombreFr (double v, int decimales = 6);

// The value as the editor shows it, in French: "1,8 s", "20 ms", "9,0 kHz", "200 Hz",
// "25 %", "Hall", "1/8", "on".
juce::String texteValeur (const juce::RangedAudioParameter& param, float valeurPlaine);

// The parameter's current plain value, snapped as the parameter stores it.
float valeurPlaine (const juce::RangedAudioParameter& param);

// "0,2 à 10 s", "Room, Plate, Hall, Vocal", "off, on".
juce::String plageFr (const juce::RangedAudioParameter& param);

// The pre-delay the engine uses, and the note it comes from when Sync is on.
struct Predelai
{
    int note = 0;                         // 0: free
    double tempo = reverbe::TEMPO_DEFAUT; // BPM the note was measured with
    bool tempoParDefaut = true;
    double ms = 0.0;     // what the engine uses
    double msNote = 0.0; // the note's own length, before the 500 ms cap
};

Predelai predelaiUtilise (ReverbeProcessor& p);

// The note is longer than the pre-delay's maximum, so the engine uses the maximum.
bool plafonne (const Predelai& d);

// "pré-délai 20 ms", "pré-délai 1/16 à 92 BPM : 163,04 ms", "… (plafonné : la note dure 750 ms)".
juce::String textePredelai (const Predelai& d);
} // namespace rendu

#pragma once

// The Auto analysis: from a few seconds of a track, its name, the host tempo and the
// 100 % Wet switch, recognise the instrument, pick a recipe of settings, fit decay
// and pre-delay to the tempo and find a Mix by rendering through a private engine.

#include <juce_audio_basics/juce_audio_basics.h>

#include <utility>
#include <vector>

namespace orvanel::autoreglage
{
// What an analysis hands back to the Auto controller.
struct Resultat
{
    // (parameter ID, plain value), in order of application.
    std::vector<std::pair<juce::String, float>> valeurs;
    // One-line explanation shown after success.
    juce::String message;
    // Non-empty when the analysis failed; then the two fields above are empty.
    juce::String erreur;
};
} // namespace orvanel::autoreglage

namespace reverbe::autoreverbe
{
// Instrument classes, in the order of their recipes.
enum Instrument
{
    voixRap = 0,
    voixChantee,
    choeurs,
    caisseClaire,
    kick,
    batterie,
    charleys,
    basse,
    nappes,
    melodique,
    effets
};

// Label of a class as shown in the message ("Voix rap", "Kick", ...).
const char* libelle (Instrument);

// Sound features of a capture.
struct Traits
{
    bool silence = true;             // too short, no channel, or no energy
    double partGraves = 0.0;         // energy share below 150 Hz
    double partMedium = 0.0;         // energy share 150 Hz .. 5 kHz
    double partAigus = 0.0;          // energy share above 5 kHz
    double tenue = 1.0;              // share of sustained blocks
    double relief = 0.0;             // median prominence of level peaks, dB
    double attaquesParSeconde = 0.0; // onsets per second of active audio
    double simultaneite = 1.0;       // share of mid+high energy while the lows are loud
};

// Measures the features of `buffer` (channels 0 and 1 only).
Traits mesurer (const juce::AudioBuffer<float>& buffer, double sampleRate);

// The class the sound alone points to.
Instrument classeParLeSon (const Traits&);

// The whole analysis. `tempo` in BPM counts as known when 20 < tempo < 400.
orvanel::autoreglage::Resultat calculer (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                         const juce::String& nomPiste, double tempo, bool toutWet);
} // namespace reverbe::autoreverbe

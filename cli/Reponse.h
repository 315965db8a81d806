#pragma once

// The settings as pictures: the wet impulse response (--ir, a WAV that convolution
// reverbs load) and its measured decay (--plot, a PNG of energy decay curves in
// octave bands with the RT60 of each), rendered here, measured in Decroissances and
// drawn in Courbes.

#include "Arguments.h"
#include "Rendu.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace rendu
{
// The wet impulse response of the settings held in `etat` (a saved processor state;
// empty: the command line's state file and --set values) at `frequence`, stereo:
// a unit impulse on both inputs of a processor set 100 % wet and without ducking.
struct Reponse
{
    juce::AudioBuffer<float> ir; // for the measurement: past the plot's floor in every band
    int trames = 0;              // the processor's tail: what is written and drawn
};
Reponse reponseImpulsionnelle (const Options& o, const juce::MemoryBlock& etat, double frequence);

// How far past the plot's floor the slowest band's response is rendered, and the longest
// response rendered.
constexpr double PLANCHER_MARGE_DB = 10.0;
constexpr double REPONSE_MAX_S = 120.0;

// Refuses --ir and --plot names without their extension (.wav, .png). Where they point
// is checked with the other outputs (verifierSorties).
void verifierImages (const Options& o);

// Writes --ir and --plot for the settings in `b.etat` (empty: the command line's) at
// `b.frequence`, and adds what it wrote and the RT60 table to `b.json` and `b.texte`.
void ajouterImages (const Options& o, Bilan& b);
} // namespace rendu

#pragma once

// The settings as pictures: the wet impulse response (--ir, a WAV that convolution
// reverbs load) and its measured decay (--plot, a PNG of energy decay curves in
// octave bands with the RT60 of each).

#include "Rendu.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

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

// The plot's floor, how far past it the slowest band's response is rendered, the
// longest response rendered, and how far the end of the backward integration may lower
// a drawn point.
constexpr double PLANCHER_DB = -80.0;
constexpr double PLANCHER_MARGE_DB = 10.0;
constexpr double REPONSE_MAX_S = 120.0;
constexpr double BIAIS_MAX_DB = 1.0;

// The octave bands drawn and measured.
constexpr double BANDES_HZ[] = { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };

// The straight line fitted to a decay curve: dB = origine + pente × seconds, over -5 dB
// to `bas` dB (-35, T30; -25, T20 when the curve is short), and where it meets -60 dB.
struct Ajustement
{
    double rt60 = 0.0; // s; 0: unmeasurable
    double pente = 0.0;
    double origine = 0.0;
    double bas = 0.0;
};

struct Decroissance
{
    double frequence = 0.0;   // band centre, Hz
    std::vector<float> edcDb; // Schroeder energy decay curve, dB re its start, one point per ms,
                              // as far as the response's end lowers it by at most BIAIS_MAX_DB
    Ajustement ajustement;
    double rt60 = 0.0; // s, as ajustement.rt60; 0: unmeasurable
};

// The decay of `ir` in each octave band (channels summed in energy).
std::vector<Decroissance> mesurerDecroissances (const juce::AudioBuffer<float>& ir, double frequence);

// The picture: the curves of every band over the first `dureeS` seconds, in the editor's
// palette and fonts, and the RT60 table beside them with the Decay setting.
juce::Image dessinerDecroissances (const std::vector<Decroissance>& bandes, double dureeS, const juce::String& titre,
                                   const juce::String& decay);

// Refuses --ir and --plot names without their extension (.wav, .png). Where they point
// is checked with the other outputs (verifierSorties).
void verifierImages (const Options& o);

// Writes --ir and --plot for the settings in `b.etat` (empty: the command line's) at
// `b.frequence`, and adds what it wrote and the RT60 table to `b.json` and `b.texte`.
void ajouterImages (const Options& o, Bilan& b);
} // namespace rendu

#pragma once

// The decay of an impulse response in octave bands: Schroeder energy decay curves and
// the RT60 of each, read off a straight line fitted to the curve.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace rendu
{
// The plot's floor, and how far the end of the backward integration may lower a drawn
// point.
constexpr double PLANCHER_DB = -80.0;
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
} // namespace rendu

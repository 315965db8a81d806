#pragma once

// The render loop: the processor driven as a host does, block by block, and what it
// measured. Internal to nimbra-render.

#include "Arguments.h"
#include "FichierAudio.h"
#include "FormatSortie.h"
#include "Interne.h"
#include "Progression.h"
#include "Sorties.h"
#include "Source.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

class ReverbeProcessor;

namespace rendu
{
// A level in dBFS, decimal comma: "-0,1 dBFS", "-inf dBFS".
juce::String decibels (double v);

// The processor's buses set to the source's channel count, as a host would.
void disposer (ReverbeProcessor& p, int canaux);

struct Mesure
{
    Niveaux entree, sortie;
    juce::int64 total = 0; // frames written
    juce::int64 queue = 0; // of which tail
    double queueS = 0.0;
    double calculS = 0.0;
    juce::int64 nonFinis = 0; // output samples that were not numbers, written as zeros
    juce::int64 ecretes = 0;  // samples beyond full scale in an integer output (clipped)
    juce::String lien;        // with --link: whether the analyser answered before the render
};

// Drives the processor as a host does: layout, rate and block size, prepare, then
// host-sized blocks through the normal or the bypassed callback, each block written.
Mesure traiter (ReverbeProcessor& p, const Options& o, const Source& source, audio::Ecrivain& ecrivain,
                const FormatSortie& format, const chemins::Temporaire& tmp, int indice, Progression& progression);

// The warning for a clipped integer output: how many samples, the peak, what to do.
std::string avertissementEcretage (const Mesure& m, const FormatSortie& format);
} // namespace rendu

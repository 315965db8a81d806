#pragma once

// The levels the render measures, shared by its loop and its reports. Internal to
// nimbra-render.

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <cmath>

namespace rendu
{
struct Niveaux
{
    double crete = 0.0;
    double sommeCarres = 0.0;
    juce::int64 nb = 0;

    void ajouter (const juce::AudioBuffer<float>& b, int debut, int longueur)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
        {
            const float* s = b.getReadPointer (c, debut);
            for (int i = 0; i < longueur; ++i)
            {
                const double v = s[i];
                crete = std::max (crete, std::abs (v));
                sommeCarres += v * v;
            }
        }
        nb += (juce::int64) longueur * b.getNumChannels();
    }

    double rms() const { return nb > 0 ? std::sqrt (sommeCarres / (double) nb) : 0.0; }
};
} // namespace rendu

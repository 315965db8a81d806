#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace rendu
{
constexpr double DEMO_FREQUENCE = 48000.0;

// The built-in demo: a few seconds of plucked and struck notes, stereo at 48 kHz,
// with silences between phrases so that the reverb's tail is heard. Always the same
// samples (fixed seed).
juce::AudioBuffer<float> creerDemo();
} // namespace rendu

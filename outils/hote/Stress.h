#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace hote
{
struct OptionsStress
{
    std::vector<double> frequences { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
    std::vector<int> blocs { 1, 7, 64, 512, 4096, 8192, 0 }; // 0: a different size every call
    double agitationS = 0.5;                                 // automation, bypass toggles and a state restore
    double queueS = 1.5;                                     // settled short decay after a last burst
};

// Runs the plug-in of `bundle` through every rate, block size and layout the format
// offers: parameters and host tempo changed every block, bypass toggled, state saved
// and restored mid-stream, then a decaying tail. Prints one line per run; returns the exit code.
int stress (const juce::File& bundle, const OptionsStress& options);
} // namespace hote

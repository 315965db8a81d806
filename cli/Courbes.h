#pragma once

// The decay plot (--plot): the curves of every octave band and the RT60 table.

#include "Decroissances.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace rendu
{
// The picture: the curves of every band over the first `dureeS` seconds, in the editor's
// palette and fonts, and the RT60 table beside them with the Decay setting.
juce::Image dessinerDecroissances (const std::vector<Decroissance>& bandes, double dureeS, const juce::String& titre,
                                   const juce::String& decay);

// A band's centre as the editor writes a frequency: "125 Hz", "1,0 kHz".
juce::String hz (double f);

// An RT60 with a decimal comma, "2,35 s"; "—" when unmeasurable.
juce::String texteRt60 (double s);
} // namespace rendu

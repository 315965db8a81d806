#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace reverbe
{
// Draws the product mark: nine bars shaped like a decaying impulse response, faint
// echo bars above them, and the word-mark to their right. The bars start at
// origine.x and are centred vertically on origine.y; `dimension` sets the size
// (the word-mark's cap height is about dimension * 1.09).
void dessinerLogo (juce::Graphics& g, juce::Point<float> origine, float dimension, juce::Colour couleurTexte,
                   float opacite, juce::Colour couleurDebut, juce::Colour couleurFin);
} // namespace reverbe

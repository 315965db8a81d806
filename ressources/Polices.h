#pragma once

// The editor's two faces, drawn outside the editor as well (the decay plot of
// nimbra-render): proportional text, and figures in the monospaced face. juce_graphics
// only, so that the renderer draws in them without including the editor.

#include <juce_graphics/juce_graphics.h>

namespace polices
{
// The default sans-serif typeface at `hauteur`, bold or plain.
inline juce::Font police (float hauteur, bool gras)
{
    return juce::Font (hauteur, gras ? juce::Font::bold : juce::Font::plain);
}

// The default monospaced typeface at `hauteur`, style "Bold" or "Regular".
inline juce::Font chasse (float hauteur, bool gras)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), gras ? "Bold" : "Regular", hauteur);
}
} // namespace polices

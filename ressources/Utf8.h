#pragma once

// Source literals are UTF-8; juce::String (const char*) would read them as Latin-1. One
// helper for every JUCE-based folder that writes French texts (the editor, the renderer,
// the tools): juce_core only, so that none of them includes another's headers for it.

#include <juce_core/juce_core.h>

namespace utf8
{
inline juce::String u8 (const char* texte)
{
    return juce::String::fromUTF8 (texte);
}
} // namespace utf8

#pragma once

#include "Sorties.h"
#include "ressources/Utf8.h"

#include <juce_core/juce_core.h>

#include <string>

namespace rendu
{
// The renderer's string literals are UTF-8.
using utf8::u8;

// A value rounded for display and JSON (float snapshots read back as 1.8, not 1.79999995).
inline double arrondi (double v, int decimales = 6)
{
    return juce::String (v, decimales).getDoubleValue();
}

// A value quoted in a message, between French quotation marks, cut after 80 characters.
inline std::string cite (const juce::String& s)
{
    return "« " + chemins::abrege (s.toStdString()) + " »";
}
} // namespace rendu

#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

namespace orvanel::console
{
// JSON text of a value as the console writes it, to the page and to the plug-ins: the
// link's own form (one line, at most 15 decimals), strict JSON whatever the strings
// hold. JUCE's writer escapes the bell character as "\a", which JSON does not have:
// every control character comes out as \u00XX.
std::string texteJson (const juce::var& valeur);

// Makes a text of JUCE's JSON writer strict JSON (see texteJson).
std::string jsonStrict (std::string_view texteJuce);

// {"erreur": texte}
std::string texteErreur (const char* texte);

// True when t is exactly one JSON value as RFC 8259 writes it, blanks around it
// allowed, nothing else after it, nested at most profondeurMax deep.
bool jsonValide (std::string_view t, int profondeurMax = 32);
} // namespace orvanel::console

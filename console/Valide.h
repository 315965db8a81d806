#pragma once

// The strict JSON check alone, on the standard library only (the fuzzer builds it
// without JUCE).

#include <string_view>

namespace orvanel::console
{
// True when t is exactly one JSON value as RFC 8259 writes it, blanks around it
// allowed, nothing else after it, nested at most profondeurMax deep.
bool jsonValide (std::string_view t, int profondeurMax = 32);
} // namespace orvanel::console

/*
 * Gives tempo-based note values their names and their lengths in milliseconds.
 */
#include "Synchro.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace reverbe
{
const char* nomNote (int note)
{
    static const char* const NOMS[6] = { "Off", "1/128", "1/64", "1/32", "1/16", "1/8" };
    return NOMS[std::clamp (note, 0, 5)];
}

double dureeNoteMs (int note, double bpm)
{
    static const std::int32_t N[6] = { 0, 128, 64, 32, 16, 8 };
    if (! (bpm > 0.0) && ! std::isnan (bpm))
        bpm = 120.0;
    if (note < 0 || note > 5 || ! std::isfinite (bpm))
        return 0.0;
    // A whole note lasts 240000 / bpm ms: 1/8 at 120 BPM gives 250, at 50 BPM 600 is cut to 500.
    return std::min (500.0, 240000.0 / (N[note] * bpm));
}
} // namespace reverbe

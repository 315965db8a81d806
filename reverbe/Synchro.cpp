/*
 * Turns a note value and a tempo into milliseconds through one table of denominators, either
 * capped for the pre-delay or raw.
 */
#include "Synchro.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace reverbe
{
namespace
{
// Denominator of each note value; 0 for "Off".
constexpr std::int32_t DENOMINATEURS[NB_NOTES] = { 0, 128, 64, 32, 16, 8 };
} // namespace

const char* nomNote (int note)
{
    return NOMS_NOTES[std::clamp (note, 0, NB_NOTES - 1)];
}

double dureeNoteMs (int note, double bpm)
{
    // NaN skips the fallback and reaches the isfinite test, which returns 0.
    if (! (bpm > 0.0) && ! std::isnan (bpm))
        bpm = TEMPO_DEFAUT;
    if (note < 0 || note >= NB_NOTES || ! std::isfinite (bpm))
        return 0.0;
    // 1/8 at 40 BPM gives 240000 / 320 = 750 ms, cut to 500.
    return std::min (PREDELAI_MAX_MS, 240000.0 / (DENOMINATEURS[note] * bpm));
}

double dureeNoteLibreMs (int note, double bpm)
{
    if (note < 1 || note >= NB_NOTES)
        return 0.0;
    return 240000.0 / (DENOMINATEURS[note] * bpm);
}
} // namespace reverbe

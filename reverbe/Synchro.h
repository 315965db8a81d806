#pragma once

// Tempo-synced pre-delay: note values and their length at a tempo.
// Index 0 is "Off"; 1..5 are 1/128, 1/64, 1/32, 1/16 and 1/8.

namespace reverbe
{
// Tempo assumed when the host gives none.
inline constexpr double TEMPO_DEFAUT = 120.0;

// Longest pre-delay in milliseconds: the engine's limit and the cap on a note's length.
inline constexpr double PREDELAI_MAX_MS = 500.0;

inline constexpr int NB_NOTES = 6;
inline constexpr const char* NOMS_NOTES[NB_NOTES] = { "Off", "1/128", "1/64", "1/32", "1/16", "1/8" };

// The host's tempo when it gives one (above 0), otherwise TEMPO_DEFAUT; a NaN counts
// as none.
constexpr double tempoEffectif (double bpm)
{
    return bpm > 0.0 ? bpm : TEMPO_DEFAUT;
}

// Name of note value `note` (limited to 0..5).
const char* nomNote (int note);

// Length in milliseconds of note value `note` (1..5) at `bpm`; a tempo that is not
// above 0 counts as 120 BPM. 0 for an index outside 0..5 or a non-finite tempo;
// never more than 500 ms.
double dureeNoteMs (int note, double bpm);

// The note's own length in milliseconds, 240000 / (denominator x bpm), before the
// 500 ms cap and with no tempo fallback; 0 for an index outside 1..5.
double dureeNoteLibreMs (int note, double bpm);
} // namespace reverbe

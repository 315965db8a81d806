#pragma once

// Tempo-synced pre-delay: note values and their length at a tempo.
// Index 0 is "Off"; 1..5 are 1/128, 1/64, 1/32, 1/16 and 1/8.

namespace reverbe
{
// Name of note value `note` (limited to 0..5).
const char* nomNote (int note);

// Length in milliseconds of note value `note` (1..5) at `bpm`; a tempo that is not
// above 0 counts as 120 BPM. 0 for an index outside 0..5 or a non-finite tempo;
// never more than 500 ms.
double dureeNoteMs (int note, double bpm);
} // namespace reverbe

#pragma once

// Early-reflection pattern of a reverb type: a short list of (time, gain) pairs
// drawn from a fixed pseudo-random sequence, so the same arguments always give the
// same pattern. The engine turns it into tap delays; the tail display draws it.

#include <vector>

namespace reverbe
{
struct Reflexion
{
    double tempsMs = 0.0; // time after the pre-delayed input
    double gain = 0.0;    // signed linear gain
};

// Longest pattern any type produces.
constexpr int MAX_REFLEXIONS = 24;

// type 0..3 picks the row of CARACTERES and enters the seed; echelle multiplies every
// time; only the lowest bit of canal matters (0 left, 1 right). The first entry is
// always at 0 ms and the gains have unit energy.
std::vector<Reflexion> reflexions (int type, double echelle, int canal);

// The same pattern written into a caller's array, without allocating; returns the
// number of entries (1 to MAX_REFLEXIONS).
int reflexionsDans (int type, double echelle, int canal, Reflexion (&sortie)[MAX_REFLEXIONS]);
} // namespace reverbe

#pragma once

// The engine's constant tables: the character of each reverb type, the allpass
// lengths and the order in which the network delays are dealt to the lines.

#include <cstdint>

namespace reverbe
{
// One row per reverb type: 0 Room, 1 Plate, 2 Hall, 3 Vocal.
struct Caractere
{
    const char* nom;
    double retardMinMs;       // shortest network delay before scaling
    double retardMaxMs;       // longest network delay before scaling
    double diffusion;         // gain of diffusers 1 and 2 at full strength
    double modulationMs;      // line modulation depth
    double vitesseHz;         // base modulation rate
    double rapportGraves;     // decay-time ratio of the lows (below 250 Hz)
    double rapportAigus;      // decay-time ratio of the highs (above amortiHz)
    double amortiHz;          // corner of the high damping shelf
    double niveauPremieres;   // early-reflection output level
    std::int32_t nbPremieres; // number of early reflections (1: a single tap at 0 ms)
    double etalementMs;       // time span of the early reflections before scaling
    double niveauType;        // late-tail output level
};

static constexpr Caractere CARACTERES[4] = {
    { "Room", 14.0, 55.0, 0.7, 0.25, 0.9, 1.0, 0.55, 5000.0, 0.68, 16, 32.0, 0.907 },
    { "Plate", 12.0, 48.0, 0.78, 0.2, 1.1, 0.8, 0.8, 7500.0, 0.44, 1, 0.0, 1.094 },
    { "Hall", 24.0, 100.0, 0.68, 0.5, 0.5, 1.3, 0.45, 3500.0, 0.68, 24, 55.0, 1.359 },
    { "Vocal", 16.0, 62.0, 0.74, 0.35, 0.7, 0.65, 0.65, 5500.0, 0.46, 8, 24.0, 1.315 },
};

// Allpass lengths in milliseconds: six for the left chain, then six for the right,
// in processing order.
static constexpr double DIFFUSION_MS[12] = {
    4.771, 3.595, 12.735, 9.307, 19.31, 27.73, 4.643, 3.391, 13.153, 8.851, 20.17, 26.39,
};

// The i-th shortest network delay goes to line ORDRE[i].
static constexpr std::int32_t ORDRE[16] = { 0, 9, 4, 13, 2, 11, 6, 15, 1, 8, 5, 12, 3, 10, 7, 14 };
} // namespace reverbe

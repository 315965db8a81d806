#pragma once

// The engine's constant tables: the character of each reverb type, the allpass
// lengths and the order in which the network delays are dealt to the lines.

#include "Calcul.h"
#include "Parametres.h"

#include <cstdint>

namespace reverbe
{
// The character of one reverb type.
struct Caractere
{
    const char* nom = "";
    double retardMinMs = 0.0;     // shortest network delay before scaling
    double retardMaxMs = 0.0;     // longest network delay before scaling
    double diffusion = 0.0;       // gain of diffusers 1 and 2 at full strength
    double modulationMs = 0.0;    // line modulation depth
    double vitesseHz = 0.0;       // base modulation rate
    double rapportGraves = 1.0;   // decay-time ratio of the lows (below 250 Hz)
    double rapportAigus = 1.0;    // decay-time ratio of the highs (above amortiHz)
    double amortiHz = 0.0;        // corner of the high damping shelf
    double niveauPremieres = 0.0; // early-reflection output level
    std::int32_t nbPremieres = 1; // number of early reflections (1: a single tap at 0 ms)
    double etalementMs = 0.0;     // time span of the early reflections before scaling
    double niveauType = 1.0;      // late-tail output level
};

namespace caracteres
{
constexpr Caractere piece() noexcept
{
    Caractere c;
    c.nom = "Room";
    c.retardMinMs = 14.0;
    c.retardMaxMs = 55.0;
    c.diffusion = 0.7;
    c.modulationMs = 0.25;
    c.vitesseHz = 0.9;
    c.rapportGraves = 1.0;
    c.rapportAigus = 0.55;
    c.amortiHz = 5000.0;
    c.niveauPremieres = 0.68;
    c.nbPremieres = 16;
    c.etalementMs = 32.0;
    c.niveauType = 0.907;
    return c;
}

constexpr Caractere plaque() noexcept
{
    Caractere c;
    c.nom = "Plate";
    c.retardMinMs = 12.0;
    c.retardMaxMs = 48.0;
    c.diffusion = 0.78;
    c.modulationMs = 0.2;
    c.vitesseHz = 1.1;
    c.rapportGraves = 0.8;
    c.rapportAigus = 0.8;
    c.amortiHz = 7500.0;
    c.niveauPremieres = 0.44;
    c.nbPremieres = 1;
    c.etalementMs = 0.0;
    c.niveauType = 1.094;
    return c;
}

constexpr Caractere salle() noexcept
{
    Caractere c;
    c.nom = "Hall";
    c.retardMinMs = 24.0;
    c.retardMaxMs = 100.0;
    c.diffusion = 0.68;
    c.modulationMs = 0.5;
    c.vitesseHz = 0.5;
    c.rapportGraves = 1.3;
    c.rapportAigus = 0.45;
    c.amortiHz = 3500.0;
    c.niveauPremieres = 0.68;
    c.nbPremieres = 24;
    c.etalementMs = 55.0;
    c.niveauType = 1.359;
    return c;
}

constexpr Caractere voix() noexcept
{
    Caractere c;
    c.nom = "Vocal";
    c.retardMinMs = 16.0;
    c.retardMaxMs = 62.0;
    c.diffusion = 0.74;
    c.modulationMs = 0.35;
    c.vitesseHz = 0.7;
    c.rapportGraves = 0.65;
    c.rapportAigus = 0.65;
    c.amortiHz = 5500.0;
    c.niveauPremieres = 0.46;
    c.nbPremieres = 8;
    c.etalementMs = 24.0;
    c.niveauType = 1.315;
    return c;
}
} // namespace caracteres

// One row per type, indexed by indice (type).
static constexpr Caractere CARACTERES[NB_TYPES] = {
    caracteres::piece(),
    caracteres::plaque(),
    caracteres::salle(),
    caracteres::voix(),
};

constexpr const Caractere& caractere (TypeReverbe type) noexcept
{
    return CARACTERES[indice (type)];
}

// Allpass lengths in milliseconds: six for the left chain, then six for the right,
// in processing order.
static constexpr double DIFFUSION_MS[12] = {
    4.771, 3.595, 12.735, 9.307, 19.31, 27.73, 4.643, 3.391, 13.153, 8.851, 20.17, 26.39,
};

// The i-th shortest network delay goes to line ORDRE[i].
static constexpr std::int32_t ORDRE[NB_LIGNES] = { 0, 9, 4, 13, 2, 11, 6, 15, 1, 8, 5, 12, 3, 10, 7, 14 };
} // namespace reverbe

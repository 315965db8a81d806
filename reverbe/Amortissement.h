#pragma once

// Damping bank of the 16 network lines: per line, a low shelf and a high shelf
// (first-order sections in transposed direct form II) and a decay gain, set so that
// the loop gain at 1 kHz gives the decay time exactly and the lows and highs decay by
// the type's ratios.

#include "Calcul.h"

namespace reverbe
{
class BancAmortissement
{
public:
    static constexpr int NB = 16;

    // Coefficients for lines of the given lengths (samples): decay time `duree` (s) at
    // 1 kHz, `rapportGraves` x that below 250 Hz, `rapportAigus` x that above amortiHz.
    void regler (const double (&longueurs)[NB], double duree, double rapportGraves, double rapportAigus,
                 double lnAmorti, double fs) noexcept;

    void effacer() noexcept;

    // v: the 16 line outputs; o: damped and decayed.
    NIMBRA_EN_LIGNE void traiter (const double* v, double* o) noexcept
    {
        for (int k = 0; k < NB; ++k)
        {
            const double y1 = b0g[k] * v[k] + etatG[k];
            etatG[k] = b1g[k] * v[k] - a1g[k] * y1;
            const double y2 = b0a[k] * y1 + etatA[k];
            etatA[k] = b1a[k] * y1 - a1a[k] * y2;
            o[k] = y2 * gain[k];
        }
    }

    // States too small to matter become exact zeros.
    void nettoyer() noexcept;
    bool auRepos() const noexcept;

    // Magnitude of line k's whole loop filter (both shelves and the gain) at the
    // angular frequency omega (radians per sample).
    double module (int k, double omega) const noexcept;

private:
    alignas (32) double b0g[NB] = {}, b1g[NB] = {}, a1g[NB] = {};
    alignas (32) double b0a[NB] = {}, b1a[NB] = {}, a1a[NB] = {};
    alignas (32) double gain[NB] = {};
    alignas (32) double etatG[NB] = {}, etatA[NB] = {};
};
} // namespace reverbe

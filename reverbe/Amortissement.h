#pragma once

// Damping bank of the network lines: per line, a low shelf and a high shelf
// (first-order sections in transposed direct form II) and a decay gain, set so that
// the loop gain at 1 kHz gives the decay time exactly and the lows and highs decay by
// the type's ratios.

#include "Calcul.h"
#include "Vecteurs.h"

#include <algorithm>

namespace reverbe
{
class BancAmortissement
{
public:
    static constexpr int NB = NB_LIGNES;

    // Coefficients for lines of the given lengths (samples): decay time `duree` (s) at
    // 1 kHz, `rapportGraves` x that below 250 Hz, `rapportAigus` x that above amortiHz.
    void regler (const double (&longueurs)[NB], double duree, double rapportGraves, double rapportAigus,
                 double lnAmorti, double fs) noexcept;

    void effacer() noexcept;

    // n samples of the NB lines (v[t][k], n <= TRANCHE), four lines at a time; o
    // receives them damped and decayed line by line (o[k][t]), padded to a multiple of
    // four samples with zeros.
    NIMBRA_EN_LIGNE void traiterBloc (int n, const double (&v)[TRANCHE][NB], double (&o)[NB][TRANCHE]) noexcept
    {
        using namespace vec;
        for (int g = 0; g < NB; g += 4)
        {
            D4 eg = charger (etatG + g), ea = charger (etatA + g);
            const D4 cb0g = charger (b0g + g), cb1g = charger (b1g + g), ca1g = charger (a1g + g);
            const D4 cb0a = charger (b0a + g), cb1a = charger (b1a + g), ca1a = charger (a1a + g);
            const D4 cgain = charger (gain + g);
            for (int t = 0; t < n; t += 4)
            {
                D4 r[4];
                const int m = std::min (4, n - t);
                for (int j = 0; j < 4; ++j)
                {
                    if (j >= m)
                    {
                        r[j] = tous (0.0);
                        continue;
                    }
                    const D4 x = charger (v[t + j] + g);
                    const D4 y1 = cb0g * x + eg;
                    eg = cb1g * x - ca1g * y1;
                    const D4 y2 = cb0a * y1 + ea;
                    ea = cb1a * y1 - ca1a * y2;
                    r[j] = y2 * cgain;
                }
                transposer (r[0], r[1], r[2], r[3]);
                for (int j = 0; j < 4; ++j)
                    ranger (o[g + j] + t, r[j]);
            }
            ranger (etatG + g, eg);
            ranger (etatA + g, ea);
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

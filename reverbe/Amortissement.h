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

    // n samples of the NB lines (v[t][k], n <= TRANCHE), four lines to a vector; o
    // receives them damped and decayed line by line (o[k][t]), padded to a multiple of
    // four samples with zeros. Each line's two sections form a chain from one sample to
    // the next; the four groups of lines go side by side, sample after sample, so that
    // their four chains overlap instead of following one another.
    NIMBRA_EN_LIGNE void traiterBloc (int n, const double (&v)[TRANCHE][NB], double (&o)[NB][TRANCHE]) noexcept
    {
        using namespace vec;
        constexpr int G = NB / 4;
        D4 eg[G], ea[G];
        for (int g = 0; g < G; ++g)
        {
            eg[g] = charger (etatG + 4 * g);
            ea[g] = charger (etatA + 4 * g);
        }
        for (int t = 0; t < n; t += 4)
        {
            D4 r[G][4];
            const int m = std::min (4, n - t);
            for (int j = 0; j < 4; ++j)
#pragma GCC unroll 4
                for (int g = 0; g < G; ++g)
                {
                    if (j >= m)
                    {
                        r[g][j] = tous (0.0);
                        continue;
                    }
                    const int l = 4 * g;
                    const D4 x = charger (v[t + j] + l);
                    const D4 y1 = madd (charger (b0g + l), x, eg[g]);
                    eg[g] = nmadd (charger (a1g + l), y1, charger (b1g + l) * x);
                    const D4 y2 = madd (charger (b0a + l), y1, ea[g]);
                    ea[g] = nmadd (charger (a1a + l), y2, charger (b1a + l) * y1);
                    r[g][j] = y2 * charger (gain + l);
                }
            for (int g = 0; g < G; ++g)
            {
                transposer (r[g][0], r[g][1], r[g][2], r[g][3]);
                for (int j = 0; j < 4; ++j)
                    ranger (o[4 * g + j] + t, r[g][j]);
            }
        }
        for (int g = 0; g < G; ++g)
        {
            ranger (etatG + 4 * g, eg[g]);
            ranger (etatA + 4 * g, ea[g]);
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
    // regler's terms that change only with the rate or the high shelf's corner, and what
    // they were computed for.
    double frequenceConstantes = 0.0, ggConstant = 0.0, cosOmegaConstant = 1.0;
    double lnAmortiConstant = 0.0, gaConstant = 0.0;
};
} // namespace reverbe

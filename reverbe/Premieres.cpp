#include "Premieres.h"

#include <algorithm>

namespace reverbe
{
void BancPremieres::preparer (std::int32_t taille, double fs)
{
    memoire.preparer (2, taille);
    profondeur = 0.0001 * fs;
}

void BancPremieres::effacer() noexcept
{
    memoire.effacer();
}

void BancPremieres::regler (int type, double echelle, double fs) noexcept
{
    // Room for the modulation and the interpolation on both sides of every tap.
    const auto marge = (std::int32_t) std::ceil (profondeur);
    const auto masque = memoire.masque();
    for (int c = 0; c < 2; ++c)
    {
        Reflexion motif[MAX_REFLEXIONS];
        const int n = std::min (MAX_REFLEXIONS, reflexionsDans (type, echelle, c, motif));
        nbNouveau = n;
        retardsNouveaux[c][0] = (std::int32_t) std::lround (motif[0].tempsMs / 1000.0 * fs);
        gainsNouveaux[c][0] = motif[0].gain;
        for (int t = 1; t < n; ++t)
        {
            const long d = std::lround (motif[t].tempsMs / 1000.0 * fs);
            retardsNouveaux[c][t] = (std::int32_t) std::clamp<long> (d, marge + 3, masque - marge - 4);
            gainsNouveaux[c][t] = motif[t].gain;
        }
        for (int t = 0; t < MAX_REFLEXIONS; ++t)
            retardsReelsNouveaux[c][t] = (double) retardsNouveaux[c][t];
    }
}

void BancPremieres::installer() noexcept
{
    nb = nbNouveau;
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < MAX_REFLEXIONS; ++t)
        {
            retards[c][t] = retardsNouveaux[c][t];
            retardsReels[c][t] = retardsReelsNouveaux[c][t];
            gains[c][t] = gainsNouveaux[c][t];
        }
}

// Kept out of the sample loop's body so that its registers are not spilled around it.
NIMBRA_HORS_LIGNE double BancPremieres::sommeTaps (const float* ligne, std::int32_t masque, std::int32_t w, int n,
                                                   const std::int32_t* retardsEntiers, const double* reels,
                                                   const double* modulation, const double* g) noexcept
{
    double total = ligne[(w - retardsEntiers[0]) & masque] * g[0];
    alignas (16) double q[MAX_REFLEXIONS], v[MAX_REFLEXIONS];
    const double position = (double) w;
    for (int t = 1; t < n; ++t)
        q[t] = position - (reels[t] + modulation[t]);
    hermites<MAX_REFLEXIONS> (ligne, masque, 0, q + 1, v + 1, n - 1);
    for (int t = 1; t < n; ++t)
        v[t] = v[t] * g[t];
    for (int t = 1; t < n; ++t)
        total += v[t];
    return total;
}
} // namespace reverbe

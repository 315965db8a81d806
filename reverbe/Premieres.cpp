#include "Premieres.h"

#include <algorithm>
#include <cmath>

namespace reverbe
{
void BancPremieres::preparer (std::int32_t longueur, std::int32_t grilleLectures, double fs)
{
    profondeur = 0.0001 * fs;
    margeLectures = (std::int32_t) std::ceil (profondeur) + 6;
    // In front of each ring, what a run's reads straddling its start can reach.
    memoire.preparer (2, longueur, Memoire::avantLectures (profondeur));
    memoire.reglerGrille (grilleLectures);
    // A pattern's times are scaled last (times 1: unchanged), so scaling these gives
    // the pattern at any scale.
    for (int t = 0; t < NB_TYPES; ++t)
        for (int c = 0; c < 2; ++c)
            nbMotifs[t][c] = reflexionsDans (t, 1.0, c, motifs[t][c]);
}

void BancPremieres::effacer() noexcept
{
    memoire.effacer();
}

void BancPremieres::regler (TypeReverbe type, double echelle, double fs) noexcept
{
    // Room for the modulation and the interpolation on both sides of every tap.
    const auto marge = (std::int32_t) std::ceil (profondeur);
    // The longest delay: a run's writes come first, and the grid's period.
    const long plusLong = std::min (memoire.periode() - 1, memoire.longueur (0) - TRANCHE) - marge - 4;
    for (int c = 0; c < 2; ++c)
    {
        const Reflexion* motif = motifs[indice (type)][c];
        const int n = std::min (MAX_REFLEXIONS, nbMotifs[indice (type)][c]);
        nbNouveau = n;
        retardsNouveaux[c][0] = (std::int32_t) std::lround (motif[0].tempsMs * echelle / 1000.0 * fs);
        gainsNouveaux[c][0] = motif[0].gain;
        for (int t = 1; t < n; ++t)
        {
            const long d = std::lround (motif[t].tempsMs * echelle / 1000.0 * fs);
            retardsNouveaux[c][t] = (std::int32_t) std::clamp<long> (d, marge + 3, plusLong);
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

} // namespace reverbe

#pragma once

// Allpass diffuser chain of one channel: six Schroeder allpasses in series, with
// lengths from DIFFUSION_MS. Each stage: z = memory[p]; w = input + g z; memory[p] = w;
// output = z - g w.

#include "Calcul.h"
#include "Vecteurs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace reverbe
{
class ChaineDiffusion
{
public:
    static constexpr int NB = 6;

    // Lengths of chain `canal` (0 left, 1 right) at the rate fs, memories cleared.
    void preparer (double fs, int canal);
    void effacer() noexcept;

    // n samples (n <= TRANCHE) through the six stages, one stage after the other, in
    // place in `signal`; the gains of sample t are gains[0][t] for stages 1 and 2,
    // gains[1][t] for 3 and 4, gains[2][t] for 5 and 6. `quatrieme` receives the fourth
    // stage's output. Four samples go at once where the stage's ring allows.
    NIMBRA_EN_LIGNE void traiterBloc (double* signal, const double (&gains)[3][TRANCHE], double* quatrieme,
                                      int n) noexcept
    {
        for (int j = 0; j < NB; ++j)
        {
            etageBloc (j, signal, gains[j / 2], n);
            if (j == 3)
                for (int t = 0; t < n; ++t)
                    quatrieme[t] = signal[t];
        }
    }

    // The positions move on by n samples, as n samples of silence through an empty
    // chain would move them.
    void avancerRepos (std::int32_t n) noexcept
    {
        for (int j = 0; j < NB; ++j)
            positions[j] = (positions[j] + n) % longueurs[j];
    }

    // True when the last n samples written to every stage are below `seuil` in absolute
    // value (below SEUIL_NUL: exact zeros, stores being flushed).
    bool dernieresSous (std::int32_t n, double seuil) const noexcept
    {
        for (int j = 0; j < NB; ++j)
        {
            const float* m = memoires[j].data();
            for (std::int32_t i = 1, p = positions[j]; i <= n; ++i)
            {
                p = p == 0 ? longueurs[j] - 1 : p - 1;
                if (! (std::abs ((double) m[p]) < seuil))
                    return false;
            }
        }
        return true;
    }

    // The end of a tail: every stage back to zeros; the positions stay.
    void eteindre() noexcept
    {
        for (auto& m : memoires)
            std::fill (m.begin(), m.end(), 0.0f);
    }

    std::int32_t longueur (int j) const noexcept { return longueurs[j]; }
    std::size_t memoire (int j) const noexcept { return memoires[j].size(); }
    // The longest stage, in samples.
    std::int32_t plusLongue() const noexcept;

private:
    NIMBRA_EN_LIGNE void etageBloc (int j, double* signal, const double* gains, int n) noexcept
    {
        using namespace vec;
        float* memoire = memoires[j].data();
        const std::int32_t longueur = longueurs[j];
        std::int32_t pos = positions[j];
        int t = 0;
        while (t < n)
        {
            // Up to the end of the run or of the ring, four samples at a time when the
            // ring is long enough for none of them to read what another writes.
            const int fin = std::min (n, t + (longueur - pos));
            if (longueur >= 4)
                for (; t + 4 <= fin; t += 4, pos += 4)
                {
                    const D4 z = chargerFlottants (memoire + pos);
                    const D4 g = charger (gains + t);
                    const D4 w = madd (g, z, charger (signal + t));
                    rangerFlottants (memoire + pos, stocker (w));
                    ranger (signal + t, nmadd (g, w, z));
                }
            for (; t < fin; ++t, ++pos)
            {
                const double g = gains[t];
                const double z = memoire[pos];
                const double w = calcul::madd (g, z, signal[t]);
                memoire[pos] = calcul::stocker (w);
                signal[t] = calcul::nmadd (g, w, z);
            }
            if (pos == longueur)
                pos = 0;
        }
        positions[j] = pos;
    }

    std::vector<float> memoires[NB];
    std::int32_t longueurs[NB] = { 1, 1, 1, 1, 1, 1 };
    std::int32_t positions[NB] = {};
};

// Gains of the six stages, shared by both chains: diffusion 1 for stages 1 and 2,
// 0.7 x diffusion 1 for 3 and 4, diffusion 2 for 5 and 6, each smoothed per sample.
struct GainsDiffusion
{
    double diffusion1 = 0.7, diffusion2 = 0.6;

    NIMBRA_EN_LIGNE void avancer (double cible1, double cible2, double coef,
                                  double (&gains)[ChaineDiffusion::NB]) noexcept
    {
        diffusion1 = calcul::madd (cible1 - diffusion1, coef, diffusion1);
        diffusion2 = calcul::madd (cible2 - diffusion2, coef, diffusion2);
        actuels (gains);
    }

    // The gains as they stand, without a step.
    NIMBRA_EN_LIGNE void actuels (double (&gains)[ChaineDiffusion::NB]) const noexcept
    {
        gains[0] = diffusion1;
        gains[1] = diffusion1;
        gains[2] = 0.7 * diffusion1;
        gains[3] = 0.7 * diffusion1;
        gains[4] = diffusion2;
        gains[5] = diffusion2;
    }

    // True when one more step toward the targets changes neither gain, rounded as
    // this build of the sample path rounds it.
    NIMBRA_EN_LIGNE bool poses (double cible1, double cible2, double coef) const noexcept
    {
        return calcul::madd (cible1 - diffusion1, coef, diffusion1) == diffusion1
               && calcul::madd (cible2 - diffusion2, coef, diffusion2) == diffusion2;
    }

    // The same, whether the step rounds its multiply and add once (fused) or twice: the
    // engine may only leave the gains where they are when neither build would move
    // them.
    bool posesPartout (double cible1, double cible2, double coef) const noexcept
    {
        auto immobile = [coef] (double d, double c)
        { return d + (c - d) * coef == d && __builtin_fma (c - d, coef, d) == d; };
        return immobile (diffusion1, cible1) && immobile (diffusion2, cible2);
    }
};
} // namespace reverbe

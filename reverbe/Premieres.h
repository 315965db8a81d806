#pragma once

// Early-reflection tap bank: one tapped line per chain, fed by the fourth diffuser,
// read by up to MAX_REFLEXIONS taps whose times and gains come from the type's
// pattern. Tap 0 is read at its integer delay; the others at positions modulated by
// the network's oscillators and interpolated. A new tap set fades in with the
// network's crossfade.

#include "Calcul.h"
#include "Memoire.h"
#include "Reflexions.h"
#include "Vecteurs.h"

#include <cstdint>

namespace reverbe
{
class BancPremieres
{
public:
    // Taps 1 to MAX_REFLEXIONS - 1 read four at a time: the tap arrays and the
    // modulation are padded to this length (the padding is read, never summed).
    static constexpr int LUS = MAX_REFLEXIONS + 4;

    // Memory of `taille` samples (a power of two) per chain; modulation depth 0.1 ms.
    void preparer (std::int32_t taille, double fs);
    void effacer() noexcept;

    // Computes the tap set of a type at a size scale as the new set.
    void regler (int type, double echelle, double fs) noexcept;
    // The new set becomes the one in use.
    void installer() noexcept;

    // Modulation of the taps from the oscillators as the previous sample left them:
    // the left chain follows the sines of lines 0..15 then the cosines, the right
    // chain the other way round.
    NIMBRA_EN_LIGNE void moduler (const double* sinP, const double* cosP, double (&modulation)[2][LUS]) const noexcept
    {
#if defined(__SSE2__)
        static_assert (MAX_REFLEXIONS % 2 == 0 && LUS % 2 == 0);
        const __m128d p = _mm_set1_pd (profondeur);
        for (int t = 0; t < 16; t += 2)
        {
            _mm_storeu_pd (modulation[0] + t, _mm_mul_pd (p, _mm_loadu_pd (sinP + t)));
            _mm_storeu_pd (modulation[1] + t, _mm_mul_pd (p, _mm_loadu_pd (cosP + t)));
        }
        for (int t = 16; t < MAX_REFLEXIONS; t += 2)
        {
            _mm_storeu_pd (modulation[0] + t, _mm_mul_pd (p, _mm_loadu_pd (cosP + t - 16)));
            _mm_storeu_pd (modulation[1] + t, _mm_mul_pd (p, _mm_loadu_pd (sinP + t - 16)));
        }
        for (int t = MAX_REFLEXIONS; t < LUS; t += 2)
        {
            _mm_storeu_pd (modulation[0] + t, _mm_setzero_pd());
            _mm_storeu_pd (modulation[1] + t, _mm_setzero_pd());
        }
        return;
#endif
        for (int t = 0; t < 16; ++t)
        {
            modulation[0][t] = profondeur * sinP[t];
            modulation[1][t] = profondeur * cosP[t];
        }
        for (int t = 16; t < MAX_REFLEXIONS; ++t)
        {
            modulation[0][t] = profondeur * cosP[t - 16];
            modulation[1][t] = profondeur * sinP[t - 16];
        }
        for (int t = MAX_REFLEXIONS; t < LUS; ++t)
            modulation[0][t] = modulation[1][t] = 0.0;
    }

    NIMBRA_EN_LIGNE void ecrire (int c, double v) noexcept
    {
        memoire.ecrire (c, v);
    }

    // n samples of chain c's feed (n <= TRANCHE), stored from the write position on.
    NIMBRA_EN_LIGNE void ecrireBloc (int c, const double* v, int n) noexcept
    {
        memoire.ecrireBloc (c, v, n);
    }

    // Both chains' sums for the n samples just written (er[c][t]), four samples at a
    // time, each tap's reads weighted and added in tap order. The modulation of
    // sample t comes from the oscillators as that sample found them (sinus[k][t],
    // cosinus[k][t]); while the network fades, the new set's sums are crossfaded in
    // by fondus[t]. The write position then moves n on.
    NIMBRA_EN_LIGNE void lireBloc (int n, const double (&sinus)[16][TRANCHE], const double (&cosinus)[16][TRANCHE],
                                   bool enFondu, const double* fondus, double (&er)[2][TRANCHE]) noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            const double (&le)[16][TRANCHE] = c == 0 ? sinus : cosinus;
            const double (&autre)[16][TRANCHE] = c == 0 ? cosinus : sinus;
            sommesBloc (c, n, nb, retards[c], retardsReels[c], gains[c], le, autre, er[c]);
            if (enFondu)
            {
                alignas (32) double nouveau[TRANCHE];
                sommesBloc (c, n, nbNouveau, retardsNouveaux[c], retardsReelsNouveaux[c], gainsNouveaux[c], le, autre,
                            nouveau);
                for (int t = 0; t < n; ++t)
                    er[c][t] = fondre (er[c][t], nouveau[t], fondus[t]);
            }
        }
        memoire.avancer (n);
    }

    // A sum during the crossfade: from the outgoing tap set's towards the incoming one's.
    static NIMBRA_EN_LIGNE double fondre (double ancien, double nouveau, double fondu) noexcept
    {
        return ancien + (nouveau - ancien) * fondu;
    }

    // Sum of chain c's taps, in tap order; while the network fades (fondu < 1) the new
    // set's sum is crossfaded in.
    template <bool avx2 = false>
    NIMBRA_EN_LIGNE double lire (int c, const double* modulation, bool enFondu, double fondu) const noexcept
    {
        const float* ligne = memoire.ligne (c);
        const auto masque = memoire.masque();
        const auto w = memoire.position();
        double er = somme<avx2> (ligne, masque, w, nb, retards[c], retardsReels[c], modulation, gains[c]);
        if (enFondu)
        {
            const double nouveau = somme<avx2> (ligne, masque, w, nbNouveau, retardsNouveaux[c],
                                                retardsReelsNouveaux[c], modulation, gainsNouveaux[c]);
            er = fondre (er, nouveau, fondu);
        }
        return er;
    }

    // Both chains' sums (after both chains wrote this sample).
    template <bool avx2>
    NIMBRA_EN_LIGNE void lireDeux (const double (&modulation)[2][LUS], bool enFondu, double fondu,
                                   double (&er)[2]) const noexcept
    {
#if NIMBRA_AVX2
        if constexpr (avx2)
        {
            sommesAvx2 (modulation, nb, retards, retardsReels, gains, er);
            if (enFondu)
            {
                double nouveau[2];
                sommesAvx2 (modulation, nbNouveau, retardsNouveaux, retardsReelsNouveaux, gainsNouveaux, nouveau);
                for (int c = 0; c < 2; ++c)
                    er[c] = fondre (er[c], nouveau[c], fondu);
            }
            return;
        }
#endif
#if defined(__SSE2__)
        sommesSse2 (modulation, nb, retards, retardsReels, gains, er);
        if (enFondu)
        {
            double nouveau[2];
            sommesSse2 (modulation, nbNouveau, retardsNouveaux, retardsReelsNouveaux, gainsNouveaux, nouveau);
            for (int c = 0; c < 2; ++c)
                er[c] = fondre (er[c], nouveau[c], fondu);
        }
#else
        for (int c = 0; c < 2; ++c)
            er[c] = lire (c, modulation[c], enFondu, fondu);
#endif
    }

    NIMBRA_EN_LIGNE void avancer (std::int32_t n = 1) noexcept
    {
        memoire.avancer (n);
    }

    // Taps that run during a crossfade (or not).
    NIMBRA_EN_LIGNE int nbTaps (bool enFondu) const noexcept
    {
        return enFondu ? std::max (nb, nbNouveau) : nb;
    }

    const Memoire& lignes() const noexcept
    {
        return memoire;
    }
    int nombre() const noexcept
    {
        return nb;
    }
    std::int32_t retard (int c, int t) const noexcept
    {
        return retards[c][t];
    }
    double gain (int c, int t) const noexcept
    {
        return gains[c][t];
    }
    // The furthest any tap reads back, in samples.
    std::int32_t portee() const noexcept
    {
        return memoire.taille();
    }

private:
#if NIMBRA_AVX2
    // Both chains' sums of one tap set: the modulated taps four at a time, each group
    // weighted as it is read, then added in tap order.
    NIMBRA_CIBLE_AVX2 void sommesAvx2 (const double (&modulation)[2][LUS], int n,
                                       const std::int32_t (&entiers)[2][MAX_REFLEXIONS], const double (&reels)[2][LUS],
                                       const double (&g)[2][LUS], double (&er)[2]) const noexcept;
#endif

    // One chain's sums of one tap set over n samples: tap t < 16 follows line t of
    // `le`, the later ones line t - 16 of `autre`.
    NIMBRA_EN_LIGNE void sommesBloc (int c, int n, int nbTaps, const std::int32_t* entiers, const double* reels,
                                     const double* g, const double (&le)[16][TRANCHE],
                                     const double (&autre)[16][TRANCHE], double* sortie) const noexcept
    {
        using namespace vec;
        const float* ligne = memoire.ligne (c);
        const auto masque = memoire.masque();
        const auto w0 = memoire.position();
        // Tap 0, unmodulated, first; then each tap added in order.
        memoire.lireBloc (c, entiers[0], sortie, n);
        const int parLe = std::min (nbTaps, 16);
        for (int t = 0; t < n; t += 4)
        {
            const D4 position = quatre ((double) ((w0 + t) & masque), (double) ((w0 + t + 1) & masque),
                                        (double) ((w0 + t + 2) & masque), (double) ((w0 + t + 3) & masque));
            D4 total = charger (sortie + t) * g[0];
            for (int k = 1; k < parLe; ++k)
            {
                const D4 q = position - (tous (reels[k]) + profondeur * charger (le[k] + t));
                total += lireQuatre (ligne, masque, q) * g[k];
            }
            for (int k = 16; k < nbTaps; ++k)
            {
                const D4 q = position - (tous (reels[k]) + profondeur * charger (autre[k - 16] + t));
                total += lireQuatre (ligne, masque, q) * g[k];
            }
            ranger (sortie + t, total);
        }
    }

    // total += v[t], ... v[min(t + 4, n) - 1], one after the other.
    static NIMBRA_EN_LIGNE void ajouterDansLOrdre (double& total, const double* v, int t, int n) noexcept
    {
        if (t + 4 <= n)
        {
            total += v[t];
            total += v[t + 1];
            total += v[t + 2];
            total += v[t + 3];
        }
        else
            for (int j = t; j < n; ++j)
                total += v[j];
    }

#if defined(__SSE2__)
    // The same sums in SSE2 pairs.
    NIMBRA_EN_LIGNE void sommesSse2 (const double (&modulation)[2][LUS], int n,
                                     const std::int32_t (&entiers)[2][MAX_REFLEXIONS], const double (&reels)[2][LUS],
                                     const double (&g)[2][LUS], double (&er)[2]) const noexcept
    {
        const auto masque = memoire.masque();
        const auto w = memoire.position();
        const double position = (double) w;
        for (int c = 0; c < 2; ++c)
        {
            const float* ligne = memoire.ligne (c);
            double total = ligne[(w - entiers[c][0]) & masque] * g[c][0];
            alignas (16) double q[LUS], v[LUS + 4];
            for (int t = 1; t < n; t += 4)
            {
                for (int j = t; j < t + 4; ++j)
                    q[j] = position - (reels[c][j] + modulation[c][j]);
                hermiteQuatreSse2 (ligne, masque, 0, q + t, g[c] + t, v + t);
                ajouterDansLOrdre (total, v, t, n);
            }
            er[c] = total;
        }
    }
#endif

    // Tap 0 unmodulated, the others interpolated at their modulated positions.
    template <bool avx2>
    static NIMBRA_EN_LIGNE double somme (const float* ligne, std::int32_t masque, std::int32_t w, int n,
                                         const std::int32_t* retardsEntiers, const double* reels,
                                         const double* modulation, const double* g) noexcept
    {
        if (n > 1)
            return sommeTaps<avx2> (ligne, masque, w, n, retardsEntiers, reels, modulation, g);
        return ligne[(w - retardsEntiers[0]) & masque] * g[0];
    }

    template <bool avx2>
    static NIMBRA_EN_LIGNE double sommeTaps (const float* ligne, std::int32_t masque, std::int32_t w, int n,
                                             const std::int32_t* retardsEntiers, const double* reels,
                                             const double* modulation, const double* g) noexcept;

    Memoire memoire;
    double profondeur = 0.0;
    int nb = 1, nbNouveau = 1;
    std::int32_t retards[2][MAX_REFLEXIONS] = {};
    std::int32_t retardsNouveaux[2][MAX_REFLEXIONS] = {};
    // Padded to LUS: the AVX2 reads go four taps at a time past the last tap.
    alignas (32) double retardsReels[2][LUS] = {};
    alignas (32) double retardsReelsNouveaux[2][LUS] = {};
    alignas (32) double gains[2][LUS] = {};
    alignas (32) double gainsNouveaux[2][LUS] = {};
};
template <bool avx2>
NIMBRA_EN_LIGNE double BancPremieres::sommeTaps (const float* ligne, std::int32_t masque, std::int32_t w, int n,
                                                 const std::int32_t* retardsEntiers, const double* reels,
                                                 const double* modulation, const double* g) noexcept
{
    double total = ligne[(w - retardsEntiers[0]) & masque] * g[0];
    // Positions 1 to n - 1, padded with copies of the first up to a multiple of four so
    // that every read goes four at a time; the padding is read and not summed.
    alignas (32) double q[MAX_REFLEXIONS + 4], v[MAX_REFLEXIONS + 4];
    const double position = (double) w;
    for (int t = 1; t < n; ++t)
        q[t] = position - (reels[t] + modulation[t]);
    const int lus = (n - 1 + 3) & ~3;
    for (int t = n; t <= lus; ++t)
        q[t] = q[1];
    hermites<avx2> (ligne, masque, 0, q + 1, v + 1, lus);
    for (int t = 1; t < n; ++t)
        v[t] = v[t] * g[t];
    for (int t = 1; t < n; ++t)
        total += v[t];
    return total;
}
} // namespace reverbe

#pragma once

// Early-reflection tap bank: one tapped line per chain, fed by the fourth diffuser,
// read by up to MAX_REFLEXIONS taps whose times and gains come from the type's
// pattern. Tap 0 is read at its integer delay; the others at positions modulated by
// the network's oscillators and interpolated. A new tap set fades in with the
// network's crossfade.

#include "Calcul.h"
#include "Parametres.h"
#include "Memoire.h"
#include "Reflexions.h"
#include "Vecteurs.h"

#include <cstdint>

namespace reverbe
{
class BancPremieres
{
public:
    // Memory of `longueur` samples per chain (a run more than the longest tap reaches);
    // the taps' fractional positions reckoned on a grid of `grille` samples (a power of
    // two, see Memoire.h); modulation depth 0.1 ms. Each type's patterns are drawn here,
    // regler only scales them.
    void preparer (std::int32_t longueur, std::int32_t grille, double fs);
    void effacer() noexcept;

    // Computes the tap set of a type at a size scale as the new set.
    void regler (TypeReverbe type, double echelle, double fs) noexcept;
    // The new set becomes the one in use.
    void installer() noexcept;

    // n samples of chain c's feed (n <= TRANCHE), stored from the write position on.
    NIMBRA_EN_LIGNE void ecrireBloc (int c, const double* v, int n) noexcept { memoire.ecrireBloc (c, v, n); }

    // Both chains' sums for the n samples just written (er[c][t]), four samples at a
    // time, each tap's reads weighted and added in tap order. The modulation of
    // sample t comes from the oscillators as that sample found them (sinus[k][t],
    // cosinus[k][t]); while the network fades, the new set's sums are crossfaded in
    // by fondus[t]. The write position then moves n on.
    NIMBRA_EN_LIGNE void traiterBloc (int n, const double (&sinus)[NB_LIGNES][TRANCHE],
                                      const double (&cosinus)[NB_LIGNES][TRANCHE], bool enFondu, const double* fondus,
                                      double (&er)[2][TRANCHE]) noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            const double (&le)[NB_LIGNES][TRANCHE] = c == 0 ? sinus : cosinus;
            const double (&autre)[NB_LIGNES][TRANCHE] = c == 0 ? cosinus : sinus;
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

    // How many samples the grid of the taps' positions has before it starts again: a
    // run never crosses that point.
    std::int32_t avantTour() const noexcept { return memoire.avantTour(); }

    // A sum during the crossfade: from the outgoing tap set's towards the incoming one's.
    static NIMBRA_EN_LIGNE double fondre (double ancien, double nouveau, double fondu) noexcept
    {
        return calcul::madd (nouveau - ancien, fondu, ancien);
    }

    NIMBRA_EN_LIGNE void avancerRepos (std::int32_t n) noexcept { memoire.avancer (n); }
    // The end of a tail: the memory back to zeros, the taps and position stay.
    void eteindre() noexcept { memoire.effacerContenu(); }

    // Taps that run during a crossfade (or not).
    NIMBRA_EN_LIGNE int nbTaps (bool enFondu) const noexcept { return enFondu ? std::max (nb, nbNouveau) : nb; }

    const Memoire& lignes() const noexcept { return memoire; }
    int nombre() const noexcept { return nb; }
    std::int32_t retard (int c, int t) const noexcept { return retards[c][t]; }
    double gain (int c, int t) const noexcept { return gains[c][t]; }

private:
    // One chain's sums of one tap set over n samples: tap t < NB_LIGNES follows line t
    // of `le`, the later ones line t - NB_LIGNES of `autre`.
    NIMBRA_EN_LIGNE void sommesBloc (int c, int n, int nbTaps, const std::int32_t* entiers, const double* reels,
                                     const double* g, const double (&le)[NB_LIGNES][TRANCHE],
                                     const double (&autre)[NB_LIGNES][TRANCHE], double* sortie) const noexcept
    {
        using namespace vec;
        const float* ligne = memoire.ligne (c);
        // Where each tap's points lie in the line, from their index on the grid.
        const std::int32_t marge = margeLectures + n;
        std::int32_t decalages[MAX_REFLEXIONS];
        for (int k = 0; k < nbTaps; ++k)
            decalages[k] = memoire.decalage (c, entiers[k], marge);
        // Tap 0, unmodulated, first; then each tap added in order.
        memoire.lireBloc (c, entiers[0], sortie, n);
        const int parLe = std::min (nbTaps, NB_LIGNES);
        // Whole numbers of samples: stepping them by four is exact.
        const double phase = memoire.phase();
        D4 position = quatre (phase, phase + 1.0, phase + 2.0, phase + 3.0);
        const D4 quatreDePlus = tous (4.0);
        for (int t = 0; t < n; t += 4)
        {
            D4 total = charger (sortie + t) * g[0];
            for (int k = 1; k < parLe; ++k)
            {
                const D4 q = position - madd (tous (profondeur), charger (le[k] + t), tous (reels[k]));
                total = madd (lireQuatreDecale (ligne, decalages[k], q), tous (g[k]), total);
            }
            for (int k = NB_LIGNES; k < nbTaps; ++k)
            {
                const D4 q = position - madd (tous (profondeur), charger (autre[k - NB_LIGNES] + t), tous (reels[k]));
                total = madd (lireQuatreDecale (ligne, decalages[k], q), tous (g[k]), total);
            }
            ranger (sortie + t, total);
            position += quatreDePlus;
        }
    }

    Memoire memoire;
    // Each type's pattern per chain at size scale 1, and its number of reflections.
    Reflexion motifs[NB_TYPES][2][MAX_REFLEXIONS] = {};
    int nbMotifs[NB_TYPES][2] = {};
    // The furthest a run's points reach past a tap's delay, less the run's length: the
    // modulation, the interpolation's points and the padding to four.
    std::int32_t margeLectures = 0;
    double profondeur = 0.0;
    int nb = 1, nbNouveau = 1;
    std::int32_t retards[2][MAX_REFLEXIONS] = {};
    std::int32_t retardsNouveaux[2][MAX_REFLEXIONS] = {};
    alignas (32) double retardsReels[2][MAX_REFLEXIONS] = {};
    alignas (32) double retardsReelsNouveaux[2][MAX_REFLEXIONS] = {};
    alignas (32) double gains[2][MAX_REFLEXIONS] = {};
    alignas (32) double gainsNouveaux[2][MAX_REFLEXIONS] = {};
};
} // namespace reverbe

#pragma once

// Delay memory: one or more circular float lines (rings), each of its own length and
// write position, sized to what its reads reach rather than rounded up to a power of
// two. A line is laid out as
//
//     [ avant: the ring's last values again ][ the ring ][ TRANCHE floats past its end ]
//
// Writes go straight on from the write position, past the ring's end when a run
// crosses it; `replier` then copies everything written at or after (longueur - avant)
// down by one ring length. What ran past the end lands at the ring's start, and the
// copy in front of the ring stays current. A read of up to `avant` consecutive samples
// therefore never wraps: it starts in the ring or, where it would run past the end, in
// the copy in front of it. Lines start on a cache line (16 floats), one after the other.
//
// Interpolated reads reckon their fractional positions on a grid: a count of the
// samples written, modulo a power of two (`reglerGrille`), common to every line. Where
// a read falls between two samples depends on that count's magnitude in the last bit,
// so the grid, not the ring, decides the output's bits; `decalage` takes a point from
// the grid to the ring.

#include "Calcul.h"
#include "Vecteurs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>


namespace reverbe
{
class Memoire
{
public:
    static constexpr int MAX_LIGNES = 16;
    static constexpr std::int32_t APRES = TRANCHE; // floats past each ring's end

    // nbLignes (at most MAX_LIGNES) lines of longueurs[k] floats each, all zero,
    // written from 0 on; `avant` floats in front of each ring (at least TRANCHE when
    // runs are read back with lireBloc).
    void preparer (int nbLignes, const std::int32_t* longueurs, std::int32_t avant)
    {
        std::size_t debut = 0;
        std::size_t debuts[MAX_LIGNES] = {};
        for (int k = 0; k < nbLignes; ++k)
        {
            debuts[k] = debut + (std::size_t) avant;
            debut += arrondi ((std::size_t) avant + (std::size_t) longueurs[k] + (std::size_t) APRES);
        }
        donnees.assign (debut, 0.0f);
        lignes = nbLignes;
        avant_ = avant;
        for (int k = 0; k < nbLignes; ++k)
        {
            debuts_[k] = (std::ptrdiff_t) debuts[k];
            longueurs_[k] = longueurs[k];
        }
        effacer();
    }

    // nbLignes lines of the same length.
    void preparer (int nbLignes, std::int32_t longueur, std::int32_t avant = TRANCHE)
    {
        std::int32_t longueurs[MAX_LIGNES];
        std::fill (longueurs, longueurs + MAX_LIGNES, longueur);
        preparer (nbLignes, longueurs, avant);
    }

    // Clears every line and moves the write positions and the grid back to 0.
    void effacer() noexcept
    {
        effacerContenu();
        std::fill (positions, positions + MAX_LIGNES, 0);
        phase_ = 0;
    }

    // What `avant` must hold for runs of interpolated reads modulated up to `profondeur`
    // samples either way: the run, the modulation both ways and the interpolation's
    // points, on whole cache lines.
    static std::int32_t avantLectures (double profondeur) noexcept
    {
        return (TRANCHE + 2 * (std::int32_t) std::ceil (profondeur) + 16 + 15) & ~15;
    }

    // The grid's period (a power of two), its count back at 0.
    void reglerGrille (std::int32_t periode) noexcept
    {
        periode_ = periode;
        phase_ = 0;
    }
    std::int32_t periode() const noexcept { return periode_; }
    std::int32_t phase() const noexcept { return phase_; }
    // How many samples the grid has before it starts again: a run never crosses that point.
    std::int32_t avantTour() const noexcept { return periode_ - phase_; }

    // From a point's index on the grid to its index in line k, for the reads of a run
    // at delay `retard` reaching at most `marge` past it: the write positions'
    // difference, plus the ring's length when every such point lies before the ring's
    // start.
    NIMBRA_EN_LIGNE std::int32_t decalage (int k, std::int32_t retard, std::int32_t marge) const noexcept
    {
        const std::int32_t p = positions[k];
        return p - phase_ + (p + marge - retard < 0 ? longueurs_[k] : 0);
    }

    // Index 0 of ring k; indices -avant() to longueur (k) + APRES - 1 are in bounds.
    float* ligne (int k) noexcept { return donnees.data() + debuts_[k]; }
    const float* ligne (int k) const noexcept { return donnees.data() + debuts_[k]; }
    std::int32_t longueur (int k) const noexcept { return longueurs_[k]; }
    std::int32_t position (int k) const noexcept { return positions[k]; }
    std::int32_t avant() const noexcept { return avant_; }
    int nbLignes() const noexcept { return lignes; }
    std::size_t totale() const noexcept { return donnees.size(); }

    // n values (n <= TRANCHE) stored in line k from its write position on, which does
    // not move.
    NIMBRA_EN_LIGNE void ecrireBloc (int k, const double* v, int n) noexcept
    {
        float* l = ligne (k) + positions[k];
        int t = 0;
        for (; t + 4 <= n; t += 4)
            vec::rangerFlottants (l + t, vec::stocker (vec::charger (v + t)));
        for (; t < n; ++t)
            l[t] = calcul::stocker (v[t]);
        replier (k, n);
    }

    // After n values were stored in line k from its write position on: those at or past
    // (longueur - avant) copied down by the ring's length.
    NIMBRA_EN_LIGNE void replier (int k, std::int32_t n) noexcept
    {
        const std::int32_t p = positions[k], l = longueurs_[k];
        const std::int32_t debut = std::max (p, l - avant_);
        if (p + n > debut)
        {
            float* a = ligne (k);
            std::memcpy (a + debut - l, a + debut, sizeof (float) * (std::size_t) (p + n - debut));
        }
    }

    // For t < n (n <= avant): sortie[t] = the sample of line k `retard` steps before its
    // write position + t (0 <= retard < longueur).
    NIMBRA_EN_LIGNE void lireBloc (int k, std::int32_t retard, double* sortie, int n) const noexcept
    {
        const float* l = ligne (k) + debutLecture (k, retard, n);
        int t = 0;
        for (; t + 4 <= n; t += 4)
            vec::ranger (sortie + t, vec::chargerFlottants (l + t));
        for (; t < n; ++t)
            sortie[t] = l[t];
    }

    // Where a read of n consecutive samples of line k from `retard` steps before its
    // write position starts, from index 0 of the ring: in the ring, or in the copy in
    // front of it when the read would run past the ring's end.
    NIMBRA_EN_LIGNE std::int32_t debutLecture (int k, std::int32_t retard, int n) const noexcept
    {
        const std::int32_t l = longueurs_[k];
        std::int32_t debut = positions[k] - retard;
        if (debut < 0)
            debut += l;
        if (debut + n > l)
            debut -= l;
        return debut;
    }

    // The sample `retard` steps before line k's write position (0 <= retard <= longueur).
    NIMBRA_EN_LIGNE double lire (int k, std::int32_t retard) const noexcept
    {
        const std::int32_t i = positions[k] - retard;
        return ligne (k)[i < 0 ? i + longueurs_[k] : i];
    }

    // Every write position and the grid move n on (n <= TRANCHE).
    NIMBRA_EN_LIGNE void avancer (std::int32_t n) noexcept
    {
        for (int k = 0; k < lignes; ++k)
        {
            const std::int32_t p = positions[k] + n;
            positions[k] = p >= longueurs_[k] ? p - longueurs_[k] : p;
        }
        phase_ = (phase_ + n) & (periode_ - 1);
    }

    // True when the last n samples written to every line (n <= its length) are below
    // `seuil` in absolute value. Stores are flushed (calcul::stocker), so below SEUIL_NUL
    // means exact zeros.
    bool dernieresSous (std::int32_t n, double seuil) const noexcept
    {
        for (int k = 0; k < lignes; ++k)
            for (std::int32_t i = 1; i <= n; ++i)
                if (! (std::abs (lire (k, i)) < seuil))
                    return false;
        return true;
    }

    // Every line back to zeros; the write positions stay where they are.
    void effacerContenu() noexcept { std::fill (donnees.begin(), donnees.end(), 0.0f); }

private:
    static std::size_t arrondi (std::size_t n) noexcept { return (n + 15) & ~std::size_t (15); }

    std::vector<float> donnees;
    int lignes = 0;
    std::int32_t avant_ = 0;
    std::ptrdiff_t debuts_[MAX_LIGNES] = {};
    std::int32_t longueurs_[MAX_LIGNES] = {};
    std::int32_t positions[MAX_LIGNES] = {};
    std::int32_t periode_ = 1, phase_ = 0;
};
} // namespace reverbe

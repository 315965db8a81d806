#pragma once

// Delay memory: one or more circular float lines of the same power-of-two length,
// laid out one after the other, sharing one write position; and the four-point
// Hermite reader used for every fractional read.

#include "Calcul.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reverbe
{
class Memoire
{
public:
    // nbLignes lines of `taille` floats each (a power of two), all zero, written at 0.
    void preparer (int nbLignes, std::int32_t taille)
    {
        donnees.assign ((std::size_t) taille * (std::size_t) nbLignes, 0.0f);
        lignes = nbLignes;
        masque_ = taille - 1;
        ecriture = 0;
    }

    // Clears every line and moves the write position back to 0.
    void effacer() noexcept
    {
        std::fill (donnees.begin(), donnees.end(), 0.0f);
        ecriture = 0;
    }

    float* ligne (int k) noexcept { return donnees.data() + (std::ptrdiff_t) k * (masque_ + 1); }
    const float* ligne (int k) const noexcept { return donnees.data() + (std::ptrdiff_t) k * (masque_ + 1); }
    std::int32_t taille() const noexcept { return masque_ + 1; }
    std::int32_t masque() const noexcept { return masque_; }
    std::int32_t position() const noexcept { return ecriture; }
    int nbLignes() const noexcept { return lignes; }
    std::size_t totale() const noexcept { return donnees.size(); }

    // Stores a (flushed) value in line k at the write position.
    NIMBRA_EN_LIGNE void ecrire (int k, double v) noexcept { ligne (k)[ecriture] = calcul::stocker (v); }

    // The sample written `retard` steps ago in line k (0: the one just written).
    NIMBRA_EN_LIGNE double lire (int k, std::int32_t retard) const noexcept
    {
        return ligne (k)[(ecriture - retard) & masque_];
    }

    NIMBRA_EN_LIGNE void avancer (std::int32_t n = 1) noexcept { ecriture = (ecriture + n) & masque_; }

    // True when the last n samples written to every line are exact zeros.
    bool dernieresNulles (std::int32_t n) const noexcept
    {
        for (int k = 0; k < lignes; ++k)
        {
            const float* l = ligne (k);
            for (std::int32_t i = 1; i <= n; ++i)
                if (l[(ecriture - i) & masque_] != 0.0f)
                    return false;
        }
        return true;
    }

private:
    std::vector<float> donnees;
    int lignes = 0;
    std::int32_t masque_ = 0;
    std::int32_t ecriture = 0;
};

// Hermite interpolation of n positions of one memory (or of n memories laid out every
// `pas` floats), in three passes so that the index and the arithmetic passes run on
// vector units. At position q, with i = floor(q) and f = q - i:
//   c1 = (x1 - x-1) / 2, c2 = x-1 - 2.5 x0 + 2 x1 - x2 / 2, c3 = (x2 - x-1) / 2 + 1.5 (x0 - x1),
//   value = ((c3 f + c2) f + c1) f + x0.
template <int N>
NIMBRA_EN_LIGNE void hermites (const float* memoire, std::int32_t masque, std::int32_t pas, const double* q,
                               double* sortie, int n) noexcept
{
    std::int32_t indices[N];
    double f[N];
    float xm1[N], x0[N], x1[N], x2[N];
    for (int i = 0; i < n; ++i)
    {
        // floor(q) without a branch: truncate, then step down for negative fractions
        const double t = (double) (std::int32_t) q[i];
        const double plancher = t - (q[i] < t ? 1.0 : 0.0);
        indices[i] = (std::int32_t) plancher;
        f[i] = q[i] - plancher;
    }
    for (int i = 0; i < n; ++i)
    {
        const float* m = memoire + (std::ptrdiff_t) i * pas;
        const auto k = indices[i];
        const auto premier = (k - 1) & masque;
        if (premier <= masque - 3) // the four points lie side by side
        {
            const float* p = m + premier;
            xm1[i] = p[0];
            x0[i] = p[1];
            x1[i] = p[2];
            x2[i] = p[3];
        }
        else
        {
            xm1[i] = m[premier];
            x0[i] = m[k & masque];
            x1[i] = m[(k + 1) & masque];
            x2[i] = m[(k + 2) & masque];
        }
    }
    for (int i = 0; i < n; ++i)
    {
        const double a = xm1[i], b = x0[i], c = x1[i], d = x2[i];
        const double c1 = 0.5 * (c - a);
        const double c2 = a - 2.5 * b + 2.0 * c - 0.5 * d;
        const double c3 = 0.5 * (d - a) + 1.5 * (b - c);
        sortie[i] = ((c3 * f[i] + c2) * f[i] + c1) * f[i] + b;
    }
}

// One position of one memory.
NIMBRA_EN_LIGNE double hermite (const float* memoire, std::int32_t masque, double q) noexcept
{
    double v;
    hermites<1> (memoire, masque, 0, &q, &v, 1);
    return v;
}
} // namespace reverbe

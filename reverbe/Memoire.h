#pragma once

// Delay memory: one or more circular float lines of the same power-of-two length,
// laid out one after the other, sharing one write position; and the four-point
// Hermite reader used for every fractional read.

#include "Calcul.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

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
// The four points around index k of one memory: k - 1 to k + 2, wrapped.
NIMBRA_EN_LIGNE void quatrePoints (const float* m, std::int32_t masque, std::int32_t k, float& xm1, float& x0,
                                   float& x1, float& x2) noexcept
{
    const auto premier = (k - 1) & masque;
    if (premier <= masque - 3) // the four points lie side by side
    {
        const float* p = m + premier;
        xm1 = p[0];
        x0 = p[1];
        x1 = p[2];
        x2 = p[3];
    }
    else
    {
        xm1 = m[premier];
        x0 = m[k & masque];
        x1 = m[(k + 1) & masque];
        x2 = m[(k + 2) & masque];
    }
}

template <int N>
NIMBRA_EN_LIGNE void hermites (const float* memoire, std::int32_t masque, std::int32_t pas, const double* q,
                               double* sortie, int n) noexcept
{
    std::int32_t indices[N];
    double f[N];
    alignas (16) float xm1[N + 3], x0[N + 3], x1[N + 3], x2[N + 3];
    for (int i = 0; i < n; ++i)
    {
        // floor(q) without a branch: truncate, then step down for negative fractions
        const double t = (double) (std::int32_t) q[i];
        const double plancher = t - (q[i] < t ? 1.0 : 0.0);
        indices[i] = (std::int32_t) plancher;
        f[i] = q[i] - plancher;
    }
    int i = 0;
#if defined(__SSE2__)
    // Four positions at a time: the four points of each lie side by side (unless the
    // ring wraps inside them), so each is one unaligned load, and a transpose turns
    // the four loads into the four point arrays.
    for (; i + 4 <= n; i += 4)
    {
        std::int32_t premiers[4];
        bool contigus = true;
        for (int j = 0; j < 4; ++j)
        {
            premiers[j] = (indices[i + j] - 1) & masque;
            contigus = contigus && premiers[j] <= masque - 3;
        }
        if (contigus)
        {
            __m128 r0 = _mm_loadu_ps (memoire + (std::ptrdiff_t) i * pas + premiers[0]);
            __m128 r1 = _mm_loadu_ps (memoire + (std::ptrdiff_t) (i + 1) * pas + premiers[1]);
            __m128 r2 = _mm_loadu_ps (memoire + (std::ptrdiff_t) (i + 2) * pas + premiers[2]);
            __m128 r3 = _mm_loadu_ps (memoire + (std::ptrdiff_t) (i + 3) * pas + premiers[3]);
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            _mm_storeu_ps (xm1 + i, r0);
            _mm_storeu_ps (x0 + i, r1);
            _mm_storeu_ps (x1 + i, r2);
            _mm_storeu_ps (x2 + i, r3);
        }
        else
        {
            for (int j = i; j < i + 4; ++j)
                quatrePoints (memoire + (std::ptrdiff_t) j * pas, masque, indices[j], xm1[j], x0[j], x1[j], x2[j]);
        }
    }
#endif
    for (; i < n; ++i)
        quatrePoints (memoire + (std::ptrdiff_t) i * pas, masque, indices[i], xm1[i], x0[i], x1[i], x2[i]);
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

#pragma once

// Delay memory: one or more circular float lines of the same power-of-two length,
// laid out one after the other, sharing one write position; and the four-point
// Hermite reader used for every fractional read.

#include "Calcul.h"
#include "Vecteurs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if NIMBRA_AVX2
#include <immintrin.h>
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

    // n values (n <= TRANCHE) stored in line k from the write position on, which does
    // not move.
    NIMBRA_EN_LIGNE void ecrireBloc (int k, const double* v, int n) noexcept
    {
        float* l = ligne (k);
        int t = 0;
        if (ecriture + n <= masque_ + 1)
            for (; t + 4 <= n; t += 4)
                vec::rangerFlottants (l + ecriture + t, vec::stocker (vec::charger (v + t)));
        for (; t < n; ++t)
            l[(ecriture + t) & masque_] = calcul::stocker (v[t]);
    }

    // For t < n: sortie[t] = the sample of line k `retard` steps before position + t.
    NIMBRA_EN_LIGNE void lireBloc (int k, std::int32_t retard, double* sortie, int n) const noexcept
    {
        const float* l = ligne (k);
        const std::int32_t debut = (ecriture - retard) & masque_;
        int t = 0;
        if (debut + n <= masque_ + 1)
            for (; t + 4 <= n; t += 4)
                vec::ranger (sortie + t, vec::chargerFlottants (l + debut + t));
        for (; t < n; ++t)
            sortie[t] = l[(debut + t) & masque_];
    }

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

#if defined(__SSE2__)
// The four points of four positions (their floors in `indices`) of four memories
// (each `pas` floats after the one before), read one position at a time into
// columns: the vector reads' path when the ring wraps inside a position's points.
NIMBRA_EN_LIGNE void enColonnes (const float* memoire, std::int32_t masque, std::int32_t pas, __m128i indices,
                                 float (&xm1)[4], float (&x0)[4], float (&x1)[4], float (&x2)[4]) noexcept
{
    alignas (16) std::int32_t k[4];
    _mm_store_si128 ((__m128i*) k, indices);
    for (int j = 0; j < 4; ++j)
        quatrePoints (memoire + (std::ptrdiff_t) j * pas, masque, k[j], xm1[j], x0[j], x1[j], x2[j]);
}

// Four positions q[0..3] of four memories (each `pas` floats after the one before)
// with SSE2, as two pairs of doubles; the results, times g[0..3] when g is given, go
// to sortie[0..3]. The four points of each position lie side by side (unless the
// ring wraps inside them), so each is one unaligned load, widened to two pairs; the
// pairs are then transposed into the four point vectors.
NIMBRA_EN_LIGNE void hermiteQuatreSse2 (const float* memoire, std::int32_t masque, std::int32_t pas, const double* q,
                                        const double* g, double* sortie) noexcept
{
    const __m128d un = _mm_set1_pd (1.0);
    __m128d f[2], plancher[2];
    for (int h = 0; h < 2; ++h)
    {
        // floor(q) without a branch: truncate, then step down for negative fractions
        const __m128d qv = _mm_loadu_pd (q + 2 * h);
        const __m128d t = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (qv));
        plancher[h] = _mm_sub_pd (t, _mm_and_pd (un, _mm_cmplt_pd (qv, t)));
        f[h] = _mm_sub_pd (qv, plancher[h]);
    }
    const __m128i indices = _mm_unpacklo_epi64 (_mm_cvttpd_epi32 (plancher[0]), _mm_cvttpd_epi32 (plancher[1]));
    const __m128i premiers = _mm_and_si128 (_mm_sub_epi32 (indices, _mm_set1_epi32 (1)), _mm_set1_epi32 (masque));
    __m128d a[2], b[2], c[2], d[2];
    if (_mm_movemask_epi8 (_mm_cmpgt_epi32 (premiers, _mm_set1_epi32 (masque - 3))) == 0)
    {
        alignas (16) std::int32_t k[4];
        _mm_store_si128 ((__m128i*) k, _mm_add_epi32 (premiers, _mm_set_epi32 (3 * pas, 2 * pas, pas, 0)));
        __m128d bas[4], haut[4];
        for (int j = 0; j < 4; ++j)
        {
            const __m128 r = _mm_loadu_ps (memoire + k[j]);
            bas[j] = _mm_cvtps_pd (r);
            haut[j] = _mm_cvtps_pd (_mm_movehl_ps (r, r));
        }
        for (int h = 0; h < 2; ++h)
        {
            a[h] = _mm_unpacklo_pd (bas[2 * h], bas[2 * h + 1]);
            b[h] = _mm_unpackhi_pd (bas[2 * h], bas[2 * h + 1]);
            c[h] = _mm_unpacklo_pd (haut[2 * h], haut[2 * h + 1]);
            d[h] = _mm_unpackhi_pd (haut[2 * h], haut[2 * h + 1]);
        }
    }
    else
    {
        alignas (16) float xm1[4], x0[4], x1[4], x2[4];
        enColonnes (memoire, masque, pas, indices, xm1, x0, x1, x2);
        for (int h = 0; h < 2; ++h)
        {
            a[h] = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 ((const __m128i*) (xm1 + 2 * h))));
            b[h] = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 ((const __m128i*) (x0 + 2 * h))));
            c[h] = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 ((const __m128i*) (x1 + 2 * h))));
            d[h] = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 ((const __m128i*) (x2 + 2 * h))));
        }
    }
    // c1 = 0.5 (c - a); c2 = a - 2.5 b + 2 c - 0.5 d; c3 = 0.5 (d - a) + 1.5 (b - c)
    const __m128d demi = _mm_set1_pd (0.5);
    for (int h = 0; h < 2; ++h)
    {
        const __m128d c1 = _mm_mul_pd (demi, _mm_sub_pd (c[h], a[h]));
        const __m128d c2 = _mm_sub_pd (
            _mm_add_pd (_mm_sub_pd (a[h], _mm_mul_pd (_mm_set1_pd (2.5), b[h])), _mm_mul_pd (_mm_set1_pd (2.0), c[h])),
            _mm_mul_pd (demi, d[h]));
        const __m128d c3 = _mm_add_pd (_mm_mul_pd (demi, _mm_sub_pd (d[h], a[h])),
                                       _mm_mul_pd (_mm_set1_pd (1.5), _mm_sub_pd (b[h], c[h])));
        __m128d v = _mm_add_pd (_mm_mul_pd (c3, f[h]), c2);
        v = _mm_add_pd (_mm_mul_pd (v, f[h]), c1);
        v = _mm_add_pd (_mm_mul_pd (v, f[h]), b[h]);
        if (g != nullptr)
            v = _mm_mul_pd (v, _mm_loadu_pd (g + 2 * h));
        _mm_storeu_pd (sortie + 2 * h, v);
    }
}
#endif

NIMBRA_EN_LIGNE void hermitesVecteurs (const float* memoire, std::int32_t masque, std::int32_t pas, const double* q,
                                       double* sortie, int n) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
        hermiteQuatreSse2 (memoire + (std::ptrdiff_t) i * pas, masque, pas, q + i, nullptr, sortie + i);
#endif
    for (; i < n; ++i)
    {
        const double t = (double) (std::int32_t) q[i];
        const double plancher = t - (q[i] < t ? 1.0 : 0.0);
        const double f = q[i] - plancher;
        float xm1, x0, x1, x2;
        quatrePoints (memoire + (std::ptrdiff_t) i * pas, masque, (std::int32_t) plancher, xm1, x0, x1, x2);
        const double a = xm1, b = x0, c = x1, d = x2;
        const double c1 = 0.5 * (c - a);
        const double c2 = a - 2.5 * b + 2.0 * c - 0.5 * d;
        const double c3 = 0.5 * (d - a) + 1.5 * (b - c);
        sortie[i] = ((c3 * f + c2) * f + c1) * f + b;
    }
}

#if NIMBRA_AVX2
// The same reads with AVX2, four positions qv of four memories (each `pas` floats
// after the one before): each row of four points is loaded and widened to doubles in
// one instruction, and a 4 x 4 double transpose gives the four point vectors.
NIMBRA_CIBLE_AVX2 NIMBRA_EN_LIGNE __m256d hermiteQuatreAvx2 (const float* memoire, std::int32_t masque,
                                                             std::int32_t pas, __m256d qv) noexcept
{
    // floor(q) without a branch: truncate, then step down for negative fractions
    const __m256d t = _mm256_cvtepi32_pd (_mm256_cvttpd_epi32 (qv));
    const __m256d plancher = _mm256_sub_pd (t, _mm256_and_pd (_mm256_set1_pd (1.0), _mm256_cmp_pd (qv, t, _CMP_LT_OQ)));
    const __m128i indices = _mm256_cvttpd_epi32 (plancher);
    const __m256d f = _mm256_sub_pd (qv, plancher);
    const __m128i premiers = _mm_and_si128 (_mm_sub_epi32 (indices, _mm_set1_epi32 (1)), _mm_set1_epi32 (masque));
    __m256d a, b, c, d;
    if (_mm_movemask_epi8 (_mm_cmpgt_epi32 (premiers, _mm_set1_epi32 (masque - 3))) == 0)
    {
        const __m128i debuts =
            _mm_add_epi32 (premiers, _mm_mullo_epi32 (_mm_set_epi32 (3, 2, 1, 0), _mm_set1_epi32 (pas)));
        const __m256d r0 = _mm256_cvtps_pd (_mm_loadu_ps (memoire + _mm_cvtsi128_si32 (debuts)));
        const __m256d r1 = _mm256_cvtps_pd (_mm_loadu_ps (memoire + _mm_extract_epi32 (debuts, 1)));
        const __m256d r2 = _mm256_cvtps_pd (_mm_loadu_ps (memoire + _mm_extract_epi32 (debuts, 2)));
        const __m256d r3 = _mm256_cvtps_pd (_mm_loadu_ps (memoire + _mm_extract_epi32 (debuts, 3)));
        const __m256d t0 = _mm256_unpacklo_pd (r0, r1), t1 = _mm256_unpackhi_pd (r0, r1);
        const __m256d t2 = _mm256_unpacklo_pd (r2, r3), t3 = _mm256_unpackhi_pd (r2, r3);
        a = _mm256_permute2f128_pd (t0, t2, 0x20);
        b = _mm256_permute2f128_pd (t1, t3, 0x20);
        c = _mm256_permute2f128_pd (t0, t2, 0x31);
        d = _mm256_permute2f128_pd (t1, t3, 0x31);
    }
    else
    {
        alignas (16) float xm1[4], x0[4], x1[4], x2[4];
        enColonnes (memoire, masque, pas, indices, xm1, x0, x1, x2);
        a = _mm256_cvtps_pd (_mm_load_ps (xm1));
        b = _mm256_cvtps_pd (_mm_load_ps (x0));
        c = _mm256_cvtps_pd (_mm_load_ps (x1));
        d = _mm256_cvtps_pd (_mm_load_ps (x2));
    }
    // c1 = 0.5 (c - a); c2 = a - 2.5 b + 2 c - 0.5 d; c3 = 0.5 (d - a) + 1.5 (b - c)
    const __m256d demi = _mm256_set1_pd (0.5);
    const __m256d c1 = _mm256_mul_pd (demi, _mm256_sub_pd (c, a));
    const __m256d c2 = _mm256_sub_pd (_mm256_add_pd (_mm256_sub_pd (a, _mm256_mul_pd (_mm256_set1_pd (2.5), b)),
                                                     _mm256_mul_pd (_mm256_set1_pd (2.0), c)),
                                      _mm256_mul_pd (demi, d));
    const __m256d c3 = _mm256_add_pd (_mm256_mul_pd (demi, _mm256_sub_pd (d, a)),
                                      _mm256_mul_pd (_mm256_set1_pd (1.5), _mm256_sub_pd (b, c)));
    __m256d v = _mm256_add_pd (_mm256_mul_pd (c3, f), c2);
    v = _mm256_add_pd (_mm256_mul_pd (v, f), c1);
    return _mm256_add_pd (_mm256_mul_pd (v, f), b);
}

NIMBRA_CIBLE_AVX2 inline void hermitesAvx2 (const float* memoire, std::int32_t masque, std::int32_t pas,
                                            const double* q, double* sortie, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd (sortie + i,
                          hermiteQuatreAvx2 (memoire + (std::ptrdiff_t) i * pas, masque, pas, _mm256_loadu_pd (q + i)));
    if (i < n)
        hermitesVecteurs (memoire + (std::ptrdiff_t) i * pas, masque, pas, q + i, sortie + i, n - i);
}
#endif

// n positions; `avx2` when the caller is compiled for AVX2.
template <bool avx2>
NIMBRA_EN_LIGNE void hermites (const float* memoire, std::int32_t masque, std::int32_t pas, const double* q,
                               double* sortie, int n) noexcept
{
#if NIMBRA_AVX2
    if constexpr (avx2)
    {
        hermitesAvx2 (memoire, masque, pas, q, sortie, n);
        return;
    }
#endif
    hermitesVecteurs (memoire, masque, pas, q, sortie, n);
}

// One position of one memory.
NIMBRA_EN_LIGNE double hermite (const float* memoire, std::int32_t masque, double q) noexcept
{
    double v;
    hermitesVecteurs (memoire, masque, 0, &q, &v, 1);
    return v;
}
} // namespace reverbe

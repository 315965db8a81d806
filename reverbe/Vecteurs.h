#pragma once

// Four doubles side by side, for the block-wise stages of the engine. Compiled with
// AVX (the sample path's AVX2 builds) a D4 is one 256-bit register; on any other
// x86-64 processor it is a pair of SSE2 registers, on arm64 a pair of NEON registers;
// elsewhere the compiler's generic vectors. Every lane does exactly the arithmetic a scalar double would, in the same
// order, so all three give the same bits.
//
// A signal is kept either as runs of four consecutive samples (one vector per four
// samples of one line) or as four lines at one sample; `transposer` swaps the two.

#include "Calcul.h"

#include <cstdint>
#include <cstring>

#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__aarch64__)
#include <arm_neon.h>
#endif

// Every function here is inlined into its caller, so the vectors never cross a call
// boundary and their ABI, which the compilers warn about, never matters.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#elif defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wpsabi"
#endif

namespace reverbe
{
// Samples per run of the block-wise stages: a multiple of four. A run never crosses a
// tick, so a longer one could not be used.
constexpr int TRANCHE = PERIODE_TICK;
static_assert (TRANCHE % 4 == 0, "runs are processed four samples at a time");
} // namespace reverbe

namespace reverbe::vec
{
using F4 = float __attribute__ ((vector_size (16)));
using I4 = std::int32_t __attribute__ ((vector_size (16)));
// Two doubles: the input filters' two chains side by side.
using D2 = double __attribute__ ((vector_size (16)));

// a * b + c, a * b - c and c - a * b on two lanes, fused where the build's sample path
// is (Calcul.h, NIMBRA_FUSION): one instruction with FMA or on arm64, the C library's
// exact fma lane by lane otherwise.
#if NIMBRA_FUSION && defined(__FMA__)
NIMBRA_EN_LIGNE D2 madd (D2 a, D2 b, D2 c) noexcept
{
    return (D2) _mm_fmadd_pd ((__m128d) a, (__m128d) b, (__m128d) c);
}
NIMBRA_EN_LIGNE D2 msub (D2 a, D2 b, D2 c) noexcept
{
    return (D2) _mm_fmsub_pd ((__m128d) a, (__m128d) b, (__m128d) c);
}
NIMBRA_EN_LIGNE D2 nmadd (D2 a, D2 b, D2 c) noexcept
{
    return (D2) _mm_fnmadd_pd ((__m128d) a, (__m128d) b, (__m128d) c);
}
#elif NIMBRA_FUSION && defined(__aarch64__)
NIMBRA_EN_LIGNE D2 madd (D2 a, D2 b, D2 c) noexcept
{
    return (D2) vfmaq_f64 ((float64x2_t) c, (float64x2_t) a, (float64x2_t) b);
}
NIMBRA_EN_LIGNE D2 msub (D2 a, D2 b, D2 c) noexcept
{
    return (D2) vfmaq_f64 (vnegq_f64 ((float64x2_t) c), (float64x2_t) a, (float64x2_t) b);
}
NIMBRA_EN_LIGNE D2 nmadd (D2 a, D2 b, D2 c) noexcept
{
    return (D2) vfmsq_f64 ((float64x2_t) c, (float64x2_t) a, (float64x2_t) b);
}
#elif NIMBRA_FUSION
NIMBRA_EN_LIGNE D2 madd (D2 a, D2 b, D2 c) noexcept
{
    return D2 { __builtin_fma (a[0], b[0], c[0]), __builtin_fma (a[1], b[1], c[1]) };
}
NIMBRA_EN_LIGNE D2 msub (D2 a, D2 b, D2 c) noexcept
{
    return D2 { __builtin_fma (a[0], b[0], -c[0]), __builtin_fma (a[1], b[1], -c[1]) };
}
NIMBRA_EN_LIGNE D2 nmadd (D2 a, D2 b, D2 c) noexcept
{
    return D2 { __builtin_fma (-a[0], b[0], c[0]), __builtin_fma (-a[1], b[1], c[1]) };
}
#else
NIMBRA_EN_LIGNE D2 madd (D2 a, D2 b, D2 c) noexcept
{
    return a * b + c;
}
NIMBRA_EN_LIGNE D2 msub (D2 a, D2 b, D2 c) noexcept
{
    return a * b - c;
}
NIMBRA_EN_LIGNE D2 nmadd (D2 a, D2 b, D2 c) noexcept
{
    return c - a * b;
}
#endif

#if (defined(__SSE2__) && ! defined(__AVX__)) || defined(__aarch64__)
// Two pairs of doubles, one register each (SSE2, NEON): lanes 0 and 1 in `b`, 2 and 3
// in `h`. (A 256-bit vector of the compilers would take two registers on SSE2 and go
// through the stack on arm64.) The arithmetic is the compilers' on each pair; only the
// conversions, the floor and the clamp need each instruction set's own.
struct D4
{
    D2 b, h;
};
using L2 = std::int64_t __attribute__ ((vector_size (16)));

NIMBRA_EN_LIGNE D4 operator+ (D4 x, D4 y) noexcept
{
    return { x.b + y.b, x.h + y.h };
}
NIMBRA_EN_LIGNE D4 operator- (D4 x, D4 y) noexcept
{
    return { x.b - y.b, x.h - y.h };
}
NIMBRA_EN_LIGNE D4 operator* (D4 x, D4 y) noexcept
{
    return { x.b * y.b, x.h * y.h };
}
NIMBRA_EN_LIGNE D4 operator* (double s, D4 y) noexcept
{
    const D2 x = { s, s };
    return { x * y.b, x * y.h };
}
NIMBRA_EN_LIGNE D4 operator* (D4 y, double s) noexcept
{
    const D2 x = { s, s };
    return { y.b * x, y.h * x };
}
NIMBRA_EN_LIGNE D4 operator/ (D4 x, double s) noexcept
{
    const D2 y = { s, s };
    return { x.b / y, x.h / y };
}
NIMBRA_EN_LIGNE D4& operator+= (D4& x, D4 y) noexcept
{
    x = x + y;
    return x;
}
// a * b + c, a * b - c and c - a * b, pair by pair.
NIMBRA_EN_LIGNE D4 madd (D4 a, D4 b, D4 c) noexcept
{
    return { madd (a.b, b.b, c.b), madd (a.h, b.h, c.h) };
}
NIMBRA_EN_LIGNE D4 msub (D4 a, D4 b, D4 c) noexcept
{
    return { msub (a.b, b.b, c.b), msub (a.h, b.h, c.h) };
}
NIMBRA_EN_LIGNE D4 nmadd (D4 a, D4 b, D4 c) noexcept
{
    return { nmadd (a.b, b.b, c.b), nmadd (a.h, b.h, c.h) };
}

NIMBRA_EN_LIGNE D4 quatre (double a, double b, double c, double d) noexcept
{
    return { D2 { a, b }, D2 { c, d } };
}
NIMBRA_EN_LIGNE D4 tous (double x) noexcept
{
    return { D2 { x, x }, D2 { x, x } };
}
NIMBRA_EN_LIGNE D4 charger (const double* p) noexcept
{
    D4 v;
    std::memcpy (&v.b, p, sizeof v.b);
    std::memcpy (&v.h, p + 2, sizeof v.h);
    return v;
}
NIMBRA_EN_LIGNE void ranger (double* p, D4 v) noexcept
{
    std::memcpy (p, &v.b, sizeof v.b);
    std::memcpy (p + 2, &v.h, sizeof v.h);
}

namespace paire
{
// The pairs' magnitudes (sign bit cleared).
NIMBRA_EN_LIGNE D2 magnitude (D2 v) noexcept
{
    return (D2) ((L2) v & L2 { INT64_MAX, INT64_MAX });
}
#if defined(__aarch64__)
NIMBRA_EN_LIGNE D2 borner (D2 v, D2 bas, D2 haut) noexcept
{
    return (D2) vminq_f64 (vmaxq_f64 ((float64x2_t) v, (float64x2_t) bas), (float64x2_t) haut);
}
#else
NIMBRA_EN_LIGNE D2 borner (D2 v, D2 bas, D2 haut) noexcept
{
    return (D2) _mm_min_pd (_mm_max_pd ((__m128d) v, (__m128d) bas), (__m128d) haut);
}
#endif
} // namespace paire

#if defined(__aarch64__)
NIMBRA_EN_LIGNE D4 chargerFlottants (const float* p) noexcept
{
    const float32x4_t r = vld1q_f32 (p);
    return { (D2) vcvt_f64_f32 (vget_low_f32 (r)), (D2) vcvt_high_f64_f32 (r) };
}
NIMBRA_EN_LIGNE F4 versFlottants (D4 v) noexcept
{
    return (F4) vcvt_high_f32_f64 (vcvt_f32_f64 ((float64x2_t) v.b), (float64x2_t) v.h);
}
// Truncated toward zero.
NIMBRA_EN_LIGNE I4 entiers (D4 v) noexcept
{
    return (I4) vcombine_s32 (vmovn_s64 (vcvtq_s64_f64 ((float64x2_t) v.b)),
                              vmovn_s64 (vcvtq_s64_f64 ((float64x2_t) v.h)));
}
// floor(q), one instruction a pair (exact).
NIMBRA_EN_LIGNE D4 plancher (D4 q) noexcept
{
    return { (D2) vrndmq_f64 ((float64x2_t) q.b), (D2) vrndmq_f64 ((float64x2_t) q.h) };
}
#else
NIMBRA_EN_LIGNE D4 chargerFlottants (const float* p) noexcept
{
    const __m128 r = _mm_loadu_ps (p);
    return { (D2) _mm_cvtps_pd (r), (D2) _mm_cvtps_pd (_mm_movehl_ps (r, r)) };
}
NIMBRA_EN_LIGNE F4 versFlottants (D4 v) noexcept
{
    return (F4) _mm_movelh_ps (_mm_cvtpd_ps ((__m128d) v.b), _mm_cvtpd_ps ((__m128d) v.h));
}
// Truncated toward zero.
NIMBRA_EN_LIGNE I4 entiers (D4 v) noexcept
{
    return (I4) _mm_unpacklo_epi64 (_mm_cvttpd_epi32 ((__m128d) v.b), _mm_cvttpd_epi32 ((__m128d) v.h));
}
// floor(q) without a branch: truncate, then step down where that went up.
NIMBRA_EN_LIGNE D4 plancher (D4 q) noexcept
{
    const D2 un = { 1.0, 1.0 };
    const D2 tb = (D2) _mm_cvtepi32_pd (_mm_cvttpd_epi32 ((__m128d) q.b));
    const D2 th = (D2) _mm_cvtepi32_pd (_mm_cvttpd_epi32 ((__m128d) q.h));
    return { tb - (D2) ((L2) (q.b < tb) & (L2) un), th - (D2) ((L2) (q.h < th) & (L2) un) };
}
#endif
// Non-finite lanes become 0, the others are clamped to [-limite, limite].
NIMBRA_EN_LIGNE D4 borner (D4 v, double limite) noexcept
{
    const D2 infini = { __builtin_inf(), __builtin_inf() }, haut = { limite, limite }, bas = { -limite, -limite };
    const D2 b = (D2) ((L2) (paire::magnitude (v.b) < infini) & (L2) v.b);
    const D2 h = (D2) ((L2) (paire::magnitude (v.h) < infini) & (L2) v.h);
    return { paire::borner (b, bas, haut), paire::borner (h, bas, haut) };
}
// The stored form of a memory value: below SEUIL_NUL in magnitude, +0.
NIMBRA_EN_LIGNE F4 stocker (D4 v) noexcept
{
    const D2 seuil = { calcul::SEUIL_NUL, calcul::SEUIL_NUL };
    const D2 b = (D2) (~(L2) (paire::magnitude (v.b) < seuil) & (L2) v.b);
    const D2 h = (D2) (~(L2) (paire::magnitude (v.h) < seuil) & (L2) v.h);
    return versFlottants ({ b, h });
}
// Rows r0..r3 become columns.
NIMBRA_EN_LIGNE void transposer (D4& r0, D4& r1, D4& r2, D4& r3) noexcept
{
    const D4 a = r0, b = r1, c = r2, d = r3;
    r0 = { __builtin_shufflevector (a.b, b.b, 0, 2), __builtin_shufflevector (c.b, d.b, 0, 2) };
    r1 = { __builtin_shufflevector (a.b, b.b, 1, 3), __builtin_shufflevector (c.b, d.b, 1, 3) };
    r2 = { __builtin_shufflevector (a.h, b.h, 0, 2), __builtin_shufflevector (c.h, d.h, 0, 2) };
    r3 = { __builtin_shufflevector (a.h, b.h, 1, 3), __builtin_shufflevector (c.h, d.h, 1, 3) };
}
#else
using D4 = double __attribute__ ((vector_size (32)));
using L4 = std::int64_t __attribute__ ((vector_size (32)));

// a * b + c, a * b - c and c - a * b: one 256-bit instruction with FMA; lane by lane
// with the C library's fma in a fused build for a processor without it; a multiply then
// an add otherwise.
#if NIMBRA_FUSION && defined(__FMA__)
NIMBRA_EN_LIGNE D4 madd (D4 a, D4 b, D4 c) noexcept
{
    return (D4) _mm256_fmadd_pd ((__m256d) a, (__m256d) b, (__m256d) c);
}
NIMBRA_EN_LIGNE D4 msub (D4 a, D4 b, D4 c) noexcept
{
    return (D4) _mm256_fmsub_pd ((__m256d) a, (__m256d) b, (__m256d) c);
}
NIMBRA_EN_LIGNE D4 nmadd (D4 a, D4 b, D4 c) noexcept
{
    return (D4) _mm256_fnmadd_pd ((__m256d) a, (__m256d) b, (__m256d) c);
}
#elif NIMBRA_FUSION
NIMBRA_EN_LIGNE D4 madd (D4 a, D4 b, D4 c) noexcept
{
    return D4 { __builtin_fma (a[0], b[0], c[0]), __builtin_fma (a[1], b[1], c[1]), __builtin_fma (a[2], b[2], c[2]),
                __builtin_fma (a[3], b[3], c[3]) };
}
NIMBRA_EN_LIGNE D4 msub (D4 a, D4 b, D4 c) noexcept
{
    return madd (a, b, -c);
}
NIMBRA_EN_LIGNE D4 nmadd (D4 a, D4 b, D4 c) noexcept
{
    return madd (-a, b, c);
}
#else
NIMBRA_EN_LIGNE D4 madd (D4 a, D4 b, D4 c) noexcept
{
    return a * b + c;
}
NIMBRA_EN_LIGNE D4 msub (D4 a, D4 b, D4 c) noexcept
{
    return a * b - c;
}
NIMBRA_EN_LIGNE D4 nmadd (D4 a, D4 b, D4 c) noexcept
{
    return c - a * b;
}
#endif

NIMBRA_EN_LIGNE D4 quatre (double a, double b, double c, double d) noexcept
{
    return D4 { a, b, c, d };
}
NIMBRA_EN_LIGNE D4 tous (double x) noexcept
{
    return D4 { x, x, x, x };
}
NIMBRA_EN_LIGNE D4 charger (const double* p) noexcept
{
    D4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}
NIMBRA_EN_LIGNE void ranger (double* p, D4 v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}
NIMBRA_EN_LIGNE D4 chargerFlottants (const float* p) noexcept
{
#if defined(__AVX__)
    return (D4) _mm256_cvtps_pd (_mm_loadu_ps (p));
#else
    F4 v;
    std::memcpy (&v, p, sizeof v);
    return __builtin_convertvector(v, D4);
#endif
}
NIMBRA_EN_LIGNE F4 versFlottants (D4 v) noexcept
{
    return __builtin_convertvector(v, F4);
}
// Truncated toward zero.
NIMBRA_EN_LIGNE I4 entiers (D4 v) noexcept
{
#if defined(__AVX__)
    return (I4) _mm256_cvttpd_epi32 ((__m256d) v);
#else
    return __builtin_convertvector(v, I4);
#endif
}
// floor(q): one instruction with AVX (exact, like every floor); elsewhere without a
// branch: truncate, then step down where that went up.
NIMBRA_EN_LIGNE D4 plancher (D4 q) noexcept
{
#if defined(__AVX__)
    return (D4) _mm256_floor_pd ((__m256d) q);
#else
    const D4 t = __builtin_convertvector(entiers (q), D4);
    return t - (D4) ((q < t) & (L4) tous (1.0));
#endif
}
// Non-finite lanes become 0, the others are clamped to [-limite, limite].
NIMBRA_EN_LIGNE D4 borner (D4 v, double limite) noexcept
{
    const L4 bits = (L4) v;
    const L4 sansSigne = bits & L4 { INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX };
    const D4 fini = (D4) (((D4) sansSigne < tous (__builtin_inf())) & bits);
#if defined(__AVX__)
    return (D4) _mm256_min_pd (_mm256_max_pd ((__m256d) fini, (__m256d) tous (-limite)), (__m256d) tous (limite));
#else
    const D4 m = (D4) (((L4) (-limite < fini) & (L4) fini) | (~(L4) (-limite < fini) & (L4) tous (-limite)));
    return (D4) (((L4) (m < limite) & (L4) m) | (~(L4) (m < limite) & (L4) tous (limite)));
#endif
}
// The stored form of a memory value: below SEUIL_NUL in magnitude, +0.
NIMBRA_EN_LIGNE F4 stocker (D4 v) noexcept
{
    const L4 bits = (L4) v;
    const L4 sansSigne = bits & L4 { INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX };
    const L4 infime = (D4) sansSigne < tous (calcul::SEUIL_NUL);
    return versFlottants ((D4) (~infime & bits));
}
// Rows r0..r3 become columns.
NIMBRA_EN_LIGNE void transposer (D4& r0, D4& r1, D4& r2, D4& r3) noexcept
{
    const D4 t0 = __builtin_shufflevector (r0, r1, 0, 4, 2, 6);
    const D4 t1 = __builtin_shufflevector (r0, r1, 1, 5, 3, 7);
    const D4 t2 = __builtin_shufflevector (r2, r3, 0, 4, 2, 6);
    const D4 t3 = __builtin_shufflevector (r2, r3, 1, 5, 3, 7);
    r0 = __builtin_shufflevector (t0, t2, 0, 1, 4, 5);
    r1 = __builtin_shufflevector (t1, t3, 0, 1, 4, 5);
    r2 = __builtin_shufflevector (t0, t2, 2, 3, 6, 7);
    r3 = __builtin_shufflevector (t1, t3, 2, 3, 6, 7);
}
#endif

// Lane i of v.
NIMBRA_EN_LIGNE double voie (D4 v, int i) noexcept
{
    alignas (32) double x[4];
    ranger (x, v);
    return x[i];
}

NIMBRA_EN_LIGNE void rangerFlottants (float* p, F4 v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// True when every lane of the comparison holds.
NIMBRA_EN_LIGNE bool partout (I4 masque) noexcept
{
#if defined(__SSE2__)
    return _mm_movemask_epi8 ((__m128i) masque) == 0xffff;
#elif defined(__aarch64__)
    return vminvq_u32 ((uint32x4_t) masque) != 0;
#else
    return masque[0] != 0 && masque[1] != 0 && masque[2] != 0 && masque[3] != 0;
#endif
}

// Hermite interpolation from the four points a = x[-1], b = x[0], c = x[1], d = x[2]
// at fraction f. Fused, the cubic is evaluated as (c3 f + c2) f^2 + (c1 f + b): two
// fused steps after c3 where Horner's rule takes three, each waiting for the one
// before. Unfused, in the engine's written order.
NIMBRA_EN_LIGNE D4 hermite (D4 a, D4 b, D4 c, D4 d, D4 f) noexcept
{
#if NIMBRA_FUSION
    const D4 c1 = 0.5 * (c - a);
    const D4 v = b - c;
    const D4 c3 = madd (tous (1.5), v, 0.5 * (d - a));
    const D4 moinsC2 = (c1 + v) + c3;
    return madd (madd (msub (c3, f, moinsC2), f, c1), f, b);
#else
    const D4 c1 = 0.5 * (c - a);
    const D4 c2 = a - 2.5 * b + 2.0 * c - 0.5 * d;
    const D4 c3 = 0.5 * (d - a) + 1.5 * (b - c);
    return ((c3 * f + c2) * f + c1) * f + b;
#endif
}

namespace
{
// The four points of four positions (floors k) of one memory, one position at a
// time: the reads' rare path, kept out of the hot loop.
[[maybe_unused]] __attribute__ ((noinline, cold)) void rassembler (const float* memoire, std::int32_t masque,
                                                                   const std::int32_t* k, float* points) noexcept
{
    for (int j = 0; j < 4; ++j)
    {
        points[j] = memoire[(k[j] - 1) & masque];
        points[4 + j] = memoire[k[j] & masque];
        points[8 + j] = memoire[(k[j] + 1) & masque];
        points[12 + j] = memoire[(k[j] + 2) & masque];
    }
}
// The same for a memory whose point at floor index i lies at memoire[i] (no wrap).
[[maybe_unused]] __attribute__ ((noinline, cold)) void rassembler (const float* memoire, const std::int32_t* k,
                                                                   float* points) noexcept
{
    for (int j = 0; j < 4; ++j)
    {
        points[j] = memoire[k[j] - 1];
        points[4 + j] = memoire[k[j]];
        points[8 + j] = memoire[k[j] + 1];
        points[12 + j] = memoire[k[j] + 2];
    }
}
} // namespace

// Four positions q of one line, interpolated, where the point of floor index i lies at
// memoire[i + decalage], for every point the positions need: the caller has chosen
// the shift so that none crosses the end of a ring. Four consecutive samples are four
// overlapping loads; otherwise the points are gathered one position at a time.
NIMBRA_EN_LIGNE D4 lireQuatreDecale (const float* memoire, std::int32_t decalage, D4 q) noexcept
{
    const D4 p = plancher (q);
    const D4 f = q - p;
    const I4 k = entiers (p);
    const bool suivis = partout (k - __builtin_shufflevector (k, k, 0, 0, 0, 0) == I4 { 0, 1, 2, 3 });
    if (__builtin_expect (suivis, 1))
    {
        const float* x = memoire + (k[0] - 1 + decalage);
        return hermite (chargerFlottants (x), chargerFlottants (x + 1), chargerFlottants (x + 2),
                        chargerFlottants (x + 3), f);
    }
    alignas (16) std::int32_t indices[4];
    std::memcpy (indices, &k, sizeof indices);
    alignas (16) float points[16];
    rassembler (memoire + decalage, indices, points);
    return hermite (chargerFlottants (points), chargerFlottants (points + 4), chargerFlottants (points + 8),
                    chargerFlottants (points + 12), f);
}

// Four positions q of one memory (a ring of masque + 1 floats, at least 8),
// interpolated. When the positions are four consecutive samples whose points do not
// cross the end of the ring, the points are four overlapping loads; otherwise they
// are gathered one position at a time.
NIMBRA_EN_LIGNE D4 lireQuatre (const float* memoire, std::int32_t masque, D4 q) noexcept
{
    const D4 p = plancher (q);
    const D4 f = q - p;
    const I4 k = entiers (p);
    const std::int32_t premier = (k[0] - 1) & masque;
    const bool suivis = partout (k - __builtin_shufflevector (k, k, 0, 0, 0, 0) == I4 { 0, 1, 2, 3 });
    if (__builtin_expect (suivis && premier <= masque - 6, 1))
    {
        const float* x = memoire + premier;
        return hermite (chargerFlottants (x), chargerFlottants (x + 1), chargerFlottants (x + 2),
                        chargerFlottants (x + 3), f);
    }
    alignas (16) std::int32_t indices[4];
    std::memcpy (indices, &k, sizeof indices);
    alignas (16) float points[16];
    rassembler (memoire, masque, indices, points);
    return hermite (chargerFlottants (points), chargerFlottants (points + 4), chargerFlottants (points + 8),
                    chargerFlottants (points + 12), f);
}
} // namespace reverbe::vec

#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic pop
#elif defined(__clang__)
#pragma clang diagnostic pop
#endif

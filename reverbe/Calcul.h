#pragma once

// Small arithmetic helpers shared by the engine's blocks. Every block does its
// arithmetic in double over float memories, one rounding per written operation.

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(_MSC_VER)
#define NIMBRA_EN_LIGNE __forceinline
#define NIMBRA_HORS_LIGNE __declspec(noinline)
#else
// The per-sample methods of the blocks are always inlined into the sample loop, so
// that the loop compiled for a wider instruction set carries them along.
#define NIMBRA_EN_LIGNE inline __attribute__ ((always_inline))
#define NIMBRA_HORS_LIGNE __attribute__ ((noinline))
#endif
// The same for a lambda handed to a block's loop.
#if defined(_MSC_VER)
#define NIMBRA_EN_LIGNE_LAMBDA
#else
#define NIMBRA_EN_LIGNE_LAMBDA __attribute__ ((always_inline))
#endif

// The sample path (Tranche.cpp) has a second build for AVX2, chosen at run time, on
// x86 with GCC or Clang; NIMBRA_PORTABLE leaves it out.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))                            \
    && ! defined(NIMBRA_PORTABLE)
#define NIMBRA_AVX2 1
#else
#define NIMBRA_AVX2 0
#endif

// Fused multiply-adds. A fused a * b + c rounds once where a multiply then an add round
// twice; IEEE 754 defines it exactly, so the same fused operations give the same bits on
// every processor that has them. The sample path (Tranche.cpp) uses them where its
// build has them: the AVX2 + FMA build on x86-64 and every arm64 build (which always
// has them). NIMBRA_FUSION_LOGICIELLE asks for them anywhere, computed by the C
// library where the processor lacks them: exact and slow, for tests that compare the
// paths on one machine. Every other translation unit, and the sample path's builds
// without them, keep a multiply then an add, as written. Only the sample path's
// inline functions may use madd and its kin: a function also called from elsewhere
// would round differently there on some platforms and not on others.
#if ! defined(NIMBRA_FUSION)
#define NIMBRA_FUSION 0
#endif

namespace reverbe
{
// The control tick runs once every PERIODE_TICK samples (a power of two); between two
// ticks the samples go through in runs (TRANCHE, Vecteurs.h).
constexpr int PERIODE_TICK = 32;
static_assert ((PERIODE_TICK & (PERIODE_TICK - 1)) == 0, "the tick's phase is taken with a mask");

// Lines of the feedback delay network (Reseau::NB), and so of its damping bank and of
// the oscillators the reflection taps follow.
constexpr int NB_LIGNES = 16;
} // namespace reverbe

namespace reverbe::calcul
{
constexpr double PI = 3.141592653589793;
constexpr double SEUIL_NUL = 1e-25;
// The end of a tail. Once the input has been silent and everything written to the
// memories has stayed below this level (-180 dBFS) for longer than the longest memory,
// the engine holds nothing that can still be heard: it clears its memories and states
// so that the exact-zero idle path starts. What that takes away from the output lies
// far below 1e-7 of full scale.
constexpr double SEUIL_EXTINCTION = 1e-9;

// Values too small to matter are stored as exact zeros, so decaying memories never
// reach the slow denormal range.
NIMBRA_EN_LIGNE float stocker (double v) noexcept
{
    return std::abs (v) < SEUIL_NUL ? 0.0f : (float) v;
}
NIMBRA_EN_LIGNE double nettoyer (double v) noexcept
{
    return std::abs (v) < SEUIL_NUL ? 0.0 : v;
}

// a * b + c, a * b - c and c - a * b: fused in a build of the sample path with
// NIMBRA_FUSION, a multiply then an add otherwise.
NIMBRA_EN_LIGNE double madd (double a, double b, double c) noexcept
{
#if NIMBRA_FUSION
    return __builtin_fma (a, b, c);
#else
    return a * b + c;
#endif
}
NIMBRA_EN_LIGNE double msub (double a, double b, double c) noexcept
{
#if NIMBRA_FUSION
    return __builtin_fma (a, b, -c);
#else
    return a * b - c;
#endif
}
NIMBRA_EN_LIGNE double nmadd (double a, double b, double c) noexcept
{
#if NIMBRA_FUSION
    return __builtin_fma (-a, b, c);
#else
    return c - a * b;
#endif
}

// Moves v toward its target by the given fraction, landing on it when close.
NIMBRA_EN_LIGNE void lisser (double& v, double cible, double coef, double seuil) noexcept
{
    v += (cible - v) * coef;
    if (std::abs (cible - v) < seuil)
        v = cible;
}

// Smallest power of two >= n. Memories are indexed with 32-bit masks: a size beyond
// that (an absurd sample rate) fails like an allocation that cannot be met.
std::int32_t puissanceDeDeuxAuMoins (double n);
} // namespace reverbe::calcul

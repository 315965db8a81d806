// Bit-exact fingerprint of a few renders, on every build of the sample path this
// processor can run. The engine's arithmetic is fixed operation by operation; any
// change to its order or constants (an optimisation that reassociates a sum, a fused
// multiply-add where none was written, a changed table) changes these bits. The builds
// with fused multiply-adds (AVX2 + FMA, arm64, the portable one with the C library's
// fma) share one pair of pins, those without (portable and AVX2 on x86-64) another.
// If a change of the sound is intended, print the new values with
// --gtest_also_run_disabled_tests.

#include "Rendu.h"
#include "reverbe/Moteur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using reverbe::Chemin;
using reverbe::Moteur;
using reverbe::Reglages;

namespace
{
struct Empreinte
{
    std::uint64_t h = 1469598103934665603ull;
    void ajouter (const float* v, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, v + i, 4);
            for (int o = 0; o < 4; ++o)
            {
                h ^= (bits >> (8 * o)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    }
};

// Stereo or mono render of noise bursts and tones, with settings changing every 4000
// samples through every type, sizes, pre-delays, ducking, width and mix.
std::uint64_t rendu (bool stereo, Chemin chemin)
{
    const std::size_t n = 96000;
    essai::Stereo s (n);
    const auto b = essai::bruit (n, 0.3f, 21);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double env = (i % 12000) < 3000 ? 1.0 : 0.05;
        s.g[i] = (float) (env * (b[i] + 0.3 * std::sin (0.031 * (double) i)));
        s.d[i] = (float) (env * (0.5 * b[i] + 0.3 * std::sin (0.017 * (double) i)));
    }
    std::vector<float> mesures[3] = { std::vector<float> (n), std::vector<float> (n), std::vector<float> (n) };
    Moteur m;
    EXPECT_TRUE (m.choisirChemin (chemin));
    m.preparer (44100.0, stereo ? 2 : 1);
    for (std::size_t i = 0, etape = 0; i < n; ++etape)
    {
        Reglages r;
        r.type = (int) (etape % 4);
        r.taille = (float) ((etape * 29) % 101);
        r.duree = 0.3f + (float) ((etape * 7) % 50) * 0.1f;
        r.predelai = (float) ((etape * 53) % 250);
        r.ducking = (float) ((etape * 31) % 100);
        r.largeur = (float) ((etape * 17) % 101);
        r.mix = (float) ((etape * 41) % 101);
        r.toutwet = etape % 5 == 4;
        r.aigus = 1000.0f + (float) ((etape * 1237) % 19000);
        r.graves = 20.0f + (float) ((etape * 97) % 980);
        const std::size_t fin = std::min (n, i + 4000);
        for (std::size_t j = i; j < fin;)
        {
            const int bloc = (int) std::min<std::size_t> (333, fin - j);
            float* c[2] = { s.g.data() + j, stereo ? s.d.data() + j : nullptr };
            m.traiter (c, stereo ? 2 : 1, bloc, r, mesures[0].data() + j, mesures[1].data() + j, mesures[2].data() + j);
            j += (std::size_t) bloc;
        }
        i = fin;
    }
    Empreinte e;
    e.ajouter (s.g.data(), n);
    if (stereo)
        e.ajouter (s.d.data(), n);
    for (auto& v : mesures)
        e.ajouter (v.data(), n);
    return e.h;
}
} // namespace

constexpr Chemin CHEMINS[] = { Chemin::portable, Chemin::avx2, Chemin::avx2Fma };

// Regression pins: renew them (DISABLED_Afficher) only with a change of the sound that
// is meant.
struct Epingles
{
    std::uint64_t stereo, mono;
};
constexpr Epingles SEPARES = { 0x5675c63a26ff2ddfull, 0xd24cdbfe64be18dfull };
constexpr Epingles FUSIONNES = { 0x212cc436452f4ea9ull, 0x8733f9379c4f1065ull };

TEST (Empreinte, RendersAreBitExact)
{
    int essayes = 0;
    for (auto c : CHEMINS)
    {
        if (! Moteur::cheminPossible (c))
            continue;
        SCOPED_TRACE (Moteur::nomChemin (c));
        const auto& attendu = Moteur::fusionne (c) ? FUSIONNES : SEPARES;
        EXPECT_EQ (rendu (true, c), attendu.stereo);
        EXPECT_EQ (rendu (false, c), attendu.mono);
        ++essayes;
    }
    EXPECT_GE (essayes, 1);
}

TEST (Empreinte, DISABLED_Afficher)
{
    for (auto c : CHEMINS)
        if (Moteur::cheminPossible (c))
            std::printf ("%-24s stereo 0x%016llxull mono 0x%016llxull\n", Moteur::nomChemin (c),
                         (unsigned long long) rendu (true, c), (unsigned long long) rendu (false, c));
}

#if ! defined(NIMBRA_PORTABLE)
// A build with fused multiply-adds and one without round differently, nothing more:
// each type's render (4 s of bursts and tones, stereo, 48 kHz, mixed and wet only)
// stays within 1e-5 of full scale of the other's. Needs both kinds of build on this
// processor (x86-64 with FMA).
TEST (Empreinte, FusedAndUnfusedBuildsDifferOnlyInRounding)
{
    if (! Moteur::cheminPossible (Chemin::avx2Fma) || Moteur::fusionne (Chemin::portable))
        GTEST_SKIP() << "il faut sur ce processeur un chemin avec et un chemin sans FMA";
    const std::size_t n = 4 * 48000;
    const auto b = essai::bruit (n, 0.5f, 7);
    auto jouer = [&] (Chemin c, const Reglages& r)
    {
        essai::Stereo s (n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const double env = (i % 24000) < 6000 ? 1.0 : 0.0;
            s.g[i] = (float) (env * (b[i] + 0.4 * std::sin (0.021 * (double) i)));
            s.d[i] = (float) (env * (0.6 * b[i] - 0.4 * std::sin (0.013 * (double) i)));
        }
        Moteur m;
        EXPECT_TRUE (m.choisirChemin (c));
        m.preparer (48000.0, 2);
        essai::rendre (m, s, r, 256);
        return s;
    };
    struct Cas
    {
        int type;
        float duree, taille;
        bool toutwet;
    };
    std::vector<Cas> cas;
    for (int type = 0; type < 4; ++type)
        for (bool toutwet : { false, true })
            cas.push_back ({ type, 3.0f, 50.0f, toutwet });
    cas.push_back ({ 2, 20.0f, 100.0f, true }); // the longest tail: rounding has the most time to add up
    for (const auto& c : cas)
    {
        Reglages r;
        r.type = c.type;
        r.duree = c.duree;
        r.taille = c.taille;
        r.toutwet = c.toutwet;
        const int type = c.type;
        const bool toutwet = c.toutwet;
        const auto a = jouer (Chemin::portable, r), f = jouer (Chemin::avx2Fma, r);
        double ecart = 0.0, crete = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            ecart = std::max ({ ecart, std::abs ((double) a.g[i] - f.g[i]), std::abs ((double) a.d[i] - f.d[i]) });
            crete = std::max ({ crete, std::abs ((double) a.g[i]), std::abs ((double) a.d[i]) });
        }
        std::printf ("type %d, %.0f s, taille %.0f%s : écart maximal %.3g (crête %.3f)\n", type, (double) c.duree,
                     (double) c.taille, toutwet ? ", 100 %" : "", ecart, crete);
        EXPECT_LT (ecart, 1e-5) << "type " << type;
        EXPECT_GT (crete, 0.05) << "type " << type; // a render that says nothing proves nothing
    }
}
#endif

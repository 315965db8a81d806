// Bit-exact fingerprint of a few renders. The engine's arithmetic is fixed operation by
// operation; any change to its order or constants (an optimisation that reassociates a
// sum, a fused multiply-add, a changed table) changes these bits. If a change of the
// sound is intended, print the new values with --gtest_also_run_disabled_tests.

#include "Rendu.h"
#include "reverbe/Moteur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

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
std::uint64_t rendu (bool stereo)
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

TEST (Empreinte, RendersAreBitExact)
{
    EXPECT_EQ (rendu (true), 0x5675c63a26ff2ddfull);
    EXPECT_EQ (rendu (false), 0xd24cdbfe64be18dfull);
}

TEST (Empreinte, DISABLED_Afficher)
{
    std::printf ("stereo 0x%016llxull\nmono   0x%016llxull\n", (unsigned long long) rendu (true),
                 (unsigned long long) rendu (false));
}

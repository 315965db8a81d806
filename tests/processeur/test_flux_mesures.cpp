// The measurement feed on its own: what the audio thread hands over to the
// sender, block by block, when a block carries a non-finite value.

#include "processeur/Mesures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF_F = std::numeric_limits<float>::infinity();

// One block of the engine's measurements, constant but for one sample.
void bloc (Mesures& m, int longueur, float entree, float reverbe, float ducking, float intrus = 0.0f)
{
    std::vector<float> e ((size_t) longueur, entree), r ((size_t) longueur, reverbe), d ((size_t) longueur, ducking);
    if (intrus != 0.0f)
        e[(size_t) longueur / 2] = intrus;
    m.accumuler (e.data(), r.data(), d.data(), longueur);
    m.publier();
}
} // namespace

TEST (FluxMesures, UnBlocNonFiniEstEcarteSansGaterLesAutres)
{
    Mesures m;
    m.preparer (10000.0); // 100 samples per history entry
    bloc (m, 100, 0.25f, 0.01f, 2.0f);
    bloc (m, 100, 0.25f, 0.01f, 2.0f, NAN_F);
    bloc (m, 100, 0.25f, 0.01f, 2.0f, INF_F);
    bloc (m, 50, 0.25f, 0.01f, 3.0f);

    const auto p = m.echanger();
    EXPECT_EQ (p.nombre, 150);
    EXPECT_DOUBLE_EQ (p.entree, 0.25 * 150);
    EXPECT_NEAR (p.reverbe, 0.01 * 150, 1e-6);
    EXPECT_DOUBLE_EQ (p.ducking, 2.0 * 100 + 3.0 * 50);

    const auto vide = m.echanger();
    EXPECT_EQ (vide.nombre, 0);
    EXPECT_EQ (vide.entree, 0.0);
    EXPECT_EQ (vide.ducking, 0.0);

    // Three entries written; the two spoilt ones read as silence, the reduction kept.
    ASSERT_EQ (m.compteur(), 3);
    EXPECT_NEAR (m.entree (0).entree, 10.0f * std::log10 (0.25f), 1e-4);
    EXPECT_NEAR (m.entree (0).reverbe, -20.0f, 1e-4);
    for (int k : { 1, 2 })
    {
        EXPECT_EQ (m.entree (k).entree, -120.0f) << k;
        EXPECT_EQ (m.entree (k).ducking, 2.0f) << k;
    }
}

TEST (FluxMesures, CreteEtDernierSon)
{
    struct Cas
    {
        std::vector<float> echantillons;
        float crete;
        bool sonne;
    };
    const Cas cas[] = {
        { { 0.5f, -0.8f, 0.1f }, 0.8f, true },
        { { 0.3f, NAN_F, -0.2f }, 0.3f, true },
        { { 0.9f, INF_F }, 0.0f, false }, // an infinite block counts for nothing
        { { 0.0005f, -0.0009f }, 0.0009f, false }, // below -60 dBFS
        { {}, 0.0f, false },
        // Longer blocks go four samples at a time: NaNs among them, the peak in the
        // middle or in the last few.
        { { 0.1f, NAN_F, -0.7f, 0.2f, 0.3f, NAN_F, NAN_F, NAN_F, 0.25f }, 0.7f, true },
        { { 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, -0.95f, 0.2f }, 0.95f, true },
        { { NAN_F, NAN_F, NAN_F, NAN_F, -0.4f }, 0.4f, true },
    };
    for (const auto& c : cas)
    {
        Mesures m;
        const float* canaux[1] = { c.echantillons.data() };
        m.noterCrete (canaux, 1, (int) c.echantillons.size());
        m.noterCrete (nullptr, 0, 0); // a cleared block changes nothing
        const auto p = m.echanger();
        EXPECT_EQ (p.crete, c.crete) << c.echantillons.size();
        EXPECT_EQ (p.depuisSonMs < 1000.0, c.sonne) << c.crete;
        EXPECT_EQ (m.echanger().crete, 0.0f);
    }
}

TEST (FluxMesures, LesEntreesNeDependentPasDeLaTailleDesBlocs)
{
    // A ramp of 1000 samples given in blocks of 37, 1 and 100: each 100-sample history
    // entry is the mean power of its own samples.
    std::vector<float> e (1000), r (1000), d (1000);
    for (size_t i = 0; i < e.size(); ++i)
    {
        e[i] = 0.001f * (float) (i + 1);
        r[i] = 0.5f * e[i];
        d[i] = (float) (i % 250) / 25.0f;
    }
    for (const int taille : { 37, 1, 100 })
    {
        Mesures m;
        m.preparer (10000.0);
        for (int debut = 0; debut < 1000; debut += taille)
        {
            const int n = std::min (taille, 1000 - debut);
            m.accumuler (e.data() + debut, r.data() + debut, d.data() + debut, n);
        }
        ASSERT_EQ (m.compteur(), 10) << taille;
        for (int k = 0; k < 10; ++k)
        {
            double se = 0.0, sr = 0.0;
            float dmax = 0.0f;
            for (int i = 100 * k; i < 100 * (k + 1); ++i)
            {
                se += e[(size_t) i];
                sr += r[(size_t) i];
                dmax = std::max (dmax, d[(size_t) i]);
            }
            EXPECT_EQ (m.entree (k).entree, (float) (10.0 * std::log10 (se / 100.0))) << taille << ", " << k;
            EXPECT_EQ (m.entree (k).reverbe, (float) (10.0 * std::log10 (sr / 100.0))) << taille << ", " << k;
            EXPECT_EQ (m.entree (k).ducking, dmax) << taille << ", " << k;
        }
        m.publier();
        EXPECT_EQ (m.echanger().nombre, 1000) << taille;
    }
}

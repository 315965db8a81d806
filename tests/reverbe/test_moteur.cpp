// Preparation sizes and the numbers the control tick derives from the settings.

#include "Inspecteur.h"
#include "Rendu.h"
#include "reverbe/Moteur.h"
#include "reverbe/Reflexions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <utility>

using reverbe::Moteur;
using reverbe::MoteurInspecteur;
using reverbe::Reglages;

namespace
{
// Runs one sample of silence so the first tick installs everything.
void unTick (Moteur& m, const Reglages& r, int n = 1)
{
    // The engine works in place, so both channels need real buffers even when only its internal
    // state is read afterwards. The three null arguments are the optional measurement arrays.
    std::vector<float> g (n, 0.0f), d (n, 0.0f);
    float* c[2] = { g.data(), d.data() };
    m.traiter (c, 2, n, r, nullptr, nullptr, nullptr);
}
} // namespace

TEST (Preparation, MemorySizesPerRate)
{
    // p: pre-delay, a run and a margin more than 500 ms; e: the reflections' line, a
    // run and a margin more than 110 ms and the taps' modulation; the diffusers' lengths.
    // The 16 network rings are checked below the table: laid one after the other, their
    // total well under what powers of two took, each holding what its delay reaches.
    struct Cas
    {
        double fs;
        int p, e;
        int diffuseurs[12];
    };
    const int d48[12] = { 229, 173, 611, 447, 927, 1331, 223, 163, 631, 425, 968, 1267 };
    const Cas cas[] = {
        { 44100.0, 22090, 4904, { 210, 159, 562, 410, 852, 1223, 205, 150, 580, 390, 889, 1164 } },
        { 48000.0, 24040, 5333, {} },
        { 96000.0, 48040, 10618, { 458, 345, 1223, 893, 1854, 2662, 446, 326, 1263, 850, 1936, 2533 } },
        { 0.0, 24040, 5333, {} },
        { std::numeric_limits<double>::quiet_NaN(), 24040, 5333, {} },
        { std::numeric_limits<double>::infinity(), 24040, 5333, {} },
        { 1000.0, 24040, 5333, {} },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE ("fs " + std::to_string (c.fs));
        const int* diffuseurs = c.diffuseurs[0] != 0 ? c.diffuseurs : d48;
        Moteur m;
        EXPECT_FALSE (m.estPret());
        m.preparer (c.fs, 2, 0);
        ASSERT_TRUE (m.estPret());
        MoteurInspecteur in { m };
        const double fs = std::isfinite (c.fs) && c.fs > 1000.0 ? c.fs : 48000.0;
        EXPECT_EQ (in.frequence(), fs);
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_EQ (in.preDelai().longueur (k), c.p);
            EXPECT_EQ (in.premieres().longueur (k), c.e);
            for (int j = 0; j < 6; ++j)
            {
                EXPECT_EQ (in.longueurDiffuseur (k, j), diffuseurs[k * 6 + j]) << k << "," << j;
                EXPECT_EQ (in.memoireDiffuseur (k, j), (size_t) diffuseurs[k * 6 + j]);
            }
        }
        // The rings one after the other, each with its copy in front and its overflow
        // after, none overlapping the next.
        const auto& lignes = in.lignes();
        long total = 0;
        for (int k = 0; k < 16; ++k)
        {
            total += lignes.longueur (k);
            if (k > 0)
            {
                EXPECT_LE (lignes.ligne (k - 1) + lignes.longueur (k - 1) + reverbe::Memoire::APRES,
                           lignes.ligne (k) - lignes.avant());
            }
            EXPECT_NEAR (in.ligne (k).cosPhase, std::cos (k * 2.399963229728653), 1e-15);
            EXPECT_NEAR (in.ligne (k).sinPhase, std::sin (k * 2.399963229728653), 1e-15);
        }
        EXPECT_LE ((size_t) lignes.ligne (15) + sizeof (float) * (size_t) (lignes.longueur (15) + 32),
                   (size_t) lignes.ligne (0) + sizeof (float) * (lignes.totale() - (size_t) lignes.avant()));
        // About 0.19 s a line on average at 48 kHz: a third of the rounded-up lengths.
        EXPECT_LT ((double) total, 0.185 * 16 * fs) << total;

        // At the largest Size and Decay of every type, every line's delay, its deepest
        // modulation and the interpolation's points fit in its ring.
        for (int type = 0; type < 4; ++type)
        {
            Reglages r;
            r.type = type;
            r.taille = 100.0f;
            r.duree = 10.0f;
            Moteur grand;
            grand.preparer (c.fs, 2, 0);
            unTick (grand, r);
            const MoteurInspecteur gi { grand };
            for (int k = 0; k < 16; ++k)
                EXPECT_LE (gi.ligne (k).retard + std::ceil (0.0005 * fs) + 3, gi.lignes().longueur (k))
                    << "type " << type << ", line " << k;
            // Every reflection tap where its pattern puts it (none held back by its
            // line), with a run, its modulation and the interpolation to spare.
            for (int c = 0; c < 2; ++c)
            {
                const auto motif = reverbe::reflexions (type, gi.echelleActuelle(), c);
                ASSERT_EQ (gi.nbPremieres(), (int) motif.size());
                for (int t = 0; t < gi.nbPremieres(); ++t)
                {
                    EXPECT_EQ (gi.retardPremiere (c, t), std::lround (motif[(size_t) t].tempsMs / 1000.0 * fs));
                    EXPECT_LE (gi.retardPremiere (c, t) + std::ceil (0.0001 * fs) + 3,
                               gi.premieres().longueur (c) - reverbe::TRANCHE)
                        << "type " << type << ", tap " << t;
                }
            }
        }
    }
}

TEST (Preparation, AbsurdRateFailsLikeAnAllocationAndKeepsThePreparedState)
{
    Moteur m;
    m.preparer (48000.0, 2);
    // The rate is finite and above 1000, so the fallback to 48 kHz does not catch it, and half a
    // second of pre-delay alone would need 5e11 samples. The failure has to come out before any of
    // the prepared state is replaced.
    EXPECT_THROW (m.preparer (1e12, 2), std::bad_alloc);
    MoteurInspecteur in { m };
    EXPECT_EQ (in.frequence(), 48000.0);
    EXPECT_EQ (in.preDelai().longueur (0), 24040);
    essai::Stereo s (256);
    // Rendering after the exception shows that the buffers themselves survived, beyond the rate
    // and length read above.
    s.g[0] = 1.0f;
    essai::rendre (m, s, Reglages {}, 256); // still usable
    EXPECT_TRUE (m.estPret());
}

TEST (Preparation, NothingHappensBeforePreparingOrWithoutSamples)
{
    Moteur m;
    std::vector<float> g { 0.5f, -0.25f }, d { 0.125f, 1.0f };
    float* c[2] = { g.data(), d.data() };
    Reglages r;
    // At Mix 100 a processed buffer would lose its dry signal, so finding the samples unchanged at
    // the end proves that none of the three calls touched them.
    r.mix = 100.0f;
    m.traiter (c, 2, 2, r, nullptr, nullptr, nullptr); // not prepared
    m.preparer (48000.0, 2);
    m.traiter (c, 2, 0, r, nullptr, nullptr, nullptr); // no samples
    // The right channel holds real samples here: a missing channel 0 alone must stop the call, and
    // d must come back unchanged.
    float* sansGauche[2] = { nullptr, d.data() };
    m.traiter (sansGauche, 2, 2, r, nullptr, nullptr, nullptr); // no channel 0
    EXPECT_EQ (g, (std::vector<float> { 0.5f, -0.25f }));
    EXPECT_EQ (d, (std::vector<float> { 0.125f, 1.0f }));
    // The counter still at 0 shows that the calls also left the engine's timing alone; a later
    // first block starts from the same point as on a new engine.
    EXPECT_EQ (MoteurInspecteur { m }.compteur(), 0);
}

TEST (Tick, RoomAndHallLineDelaysAt48k)
{
    // A regression pin: the counts the engine chose at 48 kHz when this table was
    // written (what the loop below derives allows other counts, these are the ones the
    // renders' fingerprint was taken with). A deliberate change of the delays renews it
    // from the failure messages, together with Empreinte.RendersAreBitExact.
    struct Cas { int type; int retards[16]; };
    const Cas cas[] = {
        { 0, { 672, 1373, 977, 2053, 779, 1627, 1201, 2467, 1579, 755, 2123, 1027, 1847, 901, 2647, 1259 } },
        { 2, { 1189, 2551, 1629, 3491, 1409, 2969, 2033, 4421, 2653, 1226, 4027, 1907, 3379, 1559, 4643, 2189 } },
    };
    for (const auto& c : cas)
    {
        Moteur m;
        m.preparer (48000.0, 2);
        Reglages r;
        r.type = c.type; // Size 50 and Decay 1.8 s: scale 1
        unTick (m, r);
        MoteurInspecteur in { m };
        EXPECT_EQ (in.echelleActuelle(), 1.0);
        for (int k = 0; k < 16; ++k)
        {
            EXPECT_EQ (in.ligne (k).retard, c.retards[k]) << "type " << c.type << " line " << k;
            EXPECT_EQ (in.ligne (k).retardNouveau, c.retards[k]);
        }
    }

    // Every type at every size, derived: the i-th shortest delay, on line ORDRE[i], is
    // min x (max / min)^(i / 15) x (1 + 0.035 sin (type + 2.3 i)) ms times the size
    // scale, made a whole count of samples and moved by at most 100 samples to one that
    // shares no factor with the others; at least 8 samples.
    for (int type = 0; type < 4; ++type)
        for (float taille : { 0.0f, 37.0f, 100.0f })
        {
            Moteur m;
            m.preparer (44100.0, 2);
            Reglages r;
            r.type = type;
            r.taille = taille;
            r.duree = 10.0f;
            unTick (m, r);
            MoteurInspecteur in { m };
            const auto& c = reverbe::CARACTERES[type];
            for (int i = 0; i < 16; ++i)
            {
                const double ms = c.retardMinMs * std::pow (c.retardMaxMs / c.retardMinMs, i / 15.0)
                                  * (1.0 + 0.035 * std::sin (type + 2.3 * i)) * in.echelleActuelle();
                const double arrondi = std::max (8.0, (double) std::lround (ms * 44.1));
                EXPECT_LE (std::abs (in.ligne (reverbe::ORDRE[i]).retard - arrondi), 100.0)
                    << "type " << type << " size " << taille << " delay " << i << " (" << ms << " ms)";
            }
            for (int a = 0; a < 16; ++a)
            {
                EXPECT_GE (in.ligne (a).retard, 8.0);
                for (int b = a + 1; b < 16; ++b)
                    EXPECT_EQ (std::gcd ((long) in.ligne (a).retard, (long) in.ligne (b).retard), 1)
                        << "type " << type << " size " << taille << " lines " << a << "," << b;
            }
        }
}

TEST (Tick, EarlyReflectionTapsFollowThePattern)
{
    Moteur m;
    m.preparer (48000.0, 2);
    Reglages r;
    r.type = 0;
    unTick (m, r);
    MoteurInspecteur in { m };
    ASSERT_EQ (in.nbPremieres(), 16);
    for (int c = 0; c < 2; ++c)
    {
        // The scale is written as 1.0 because the default Size and Decay give it for this type;
        // other settings would need the engine's own scale, as in the size test above.
        const auto motif = reverbe::reflexions (0, 1.0, c);
        for (int t = 0; t < 16; ++t)
        {
            EXPECT_EQ (in.retardPremiere (c, t), std::lround (motif[(size_t) t].tempsMs * 48.0));
            EXPECT_EQ (in.gainPremiere (c, t), motif[(size_t) t].gain);
        }
    }
    // 3.2091 x 48 = 154.04 and 3.2271 x 48 = 154.90: the two sides differ by one sample after
    // rounding, where truncation would have made both 154.
    EXPECT_EQ (in.retardPremiere (0, 1), 154); // 3.2091 ms
    EXPECT_EQ (in.retardPremiere (1, 1), 155); // 3.2271 ms

    // Plate: a single tap at 0 ms with gain 1.
    Moteur p;
    p.preparer (48000.0, 2);
    unTick (p, Reglages {});
    MoteurInspecteur ip { p };
    EXPECT_EQ (ip.nbPremieres(), 1);
    EXPECT_EQ (ip.retardPremiere (0, 0), 0);
    EXPECT_EQ (ip.retardPremiere (1, 0), 0);
    EXPECT_EQ (ip.gainPremiere (0, 0), 1.0);
}

TEST (Tick, MixGainsFollowTheEqualPowerLaw)
{
    struct Cas { float mix; bool toutwet; double sec, humide; };
    // Mix turns a quarter circle: 25 % is 22.5 degrees, or pi / 8, giving 0.924 dry and 0.383 wet,
    // whose squares add up to 1. The last two rows show that toutwet overrides whatever Mix says.
    const Cas cas[] = {
        { 25.0f, false, std::cos (M_PI / 8), std::sin (M_PI / 8) },
        { 0.0f, false, 1.0, 0.0 },
        { 100.0f, false, 0.0, 1.0 },
        { 0.0f, true, 0.0, 1.0 },
        { 37.0f, true, 0.0, 1.0 },
    };
    for (const auto& c : cas)
    {
        Moteur m;
        m.preparer (48000.0, 2);
        Reglages r;
        r.mix = c.mix;
        r.toutwet = c.toutwet;
        unTick (m, r);
        MoteurInspecteur in { m };
        EXPECT_NEAR (in.secCible(), c.sec, 1e-15) << c.mix << " " << c.toutwet;
        EXPECT_NEAR (in.humideCible(), c.humide, 1e-15) << c.mix << " " << c.toutwet;
        EXPECT_EQ (in.sec(), in.secCible()); // the first tick snaps
        EXPECT_EQ (in.humide(), in.humideCible());
    }
}

TEST (Tick, SizeScaleAndDecayDerivedTargets)
{
    struct Cas { int type; float taille, duree; double echelle; };
    const Cas cas[] = {
        { 2, 100.0f, 10.0f, 2.0 },
        { 2, 100.0f, 0.5f, 0.5 / 0.6 },
        { 0, 0.0f, 0.2f, 0.5 },
        { 1, 50.0f, 1.8f, 1.0 },
        // Decay / (6 x the type's longest delay) when that is under 2^((Size - 50) / 50).
        { 2, 0.0f, 0.2f, (double) 0.2f / 0.6 }, // Size 0 gives 0.5
    };
    for (const auto& c : cas)
    {
        Moteur m;
        m.preparer (48000.0, 2);
        Reglages r;
        r.type = c.type;
        r.taille = c.taille;
        r.duree = c.duree;
        unTick (m, r);
        EXPECT_NEAR (MoteurInspecteur { m }.echelleActuelle(), c.echelle, 1e-12) << c.type << " " << c.taille;
    }

    struct Decay { float duree; double compensation, diffusion1, diffusion2; };
    const double plein = reverbe::CARACTERES[1].diffusion;
    const Decay decays[] = {
        { 1.8f, 1.0, plein, 0.6 },
        { 0.2f, std::pow (0.2f / 1.8, -0.35), 0.55 * plein, 0.0 },
        { 0.5f, std::pow (0.5 / 1.8, -0.35), plein, 0.06 },
    };
    for (const auto& d : decays)
    {
        Moteur m;
        m.preparer (48000.0, 2);
        Reglages r;
        r.duree = d.duree;
        unTick (m, r);
        const auto& a = MoteurInspecteur { m }.actuelles();
        EXPECT_NEAR (a.compensation, d.compensation, 1e-7) << d.duree;
        EXPECT_NEAR (a.diffusion1, d.diffusion1, 1e-7) << d.duree;
        EXPECT_NEAR (a.diffusion2, d.diffusion2, 1e-7) << d.duree;
    }
}

TEST (Tick, DuckingTargetFromSteadyInput)
{
    // A steady sine whose power sits at the given level; Ducking 100 %.
    struct Cas { double niveauDb; double gainCible; };
    // The gains are 20 dB, 10 dB and no reduction: at -75 dB the input gets half of the full
    // reduction, counted in decibels, and at -90 dB none.
    const Cas cas[] = { { -6.0, 0.1 }, { -75.0, std::pow (10.0, -0.5) }, { -90.0, 1.0 } };
    for (const auto& c : cas)
    {
        Moteur m;
        m.preparer (48000.0, 1);
        Reglages r;
        r.ducking = 100.0f;
        // Mono power is x^2: a constant input at the level gives exactly that power.
        const float x = (float) std::pow (10.0, c.niveauDb / 20.0);
        // One second of constant input lets the level measurement settle before the target is
        // read. The target is compared, not the smoothed gain, so the smoothing time does not
        // matter here.
        std::vector<float> v (48000, x);
        float* can[1] = { v.data() };
        m.traiter (can, 1, (int) v.size(), r, nullptr, nullptr, nullptr);
        EXPECT_NEAR (MoteurInspecteur { m }.gainDuckingCible(), c.gainCible, 2e-3 * c.gainCible) << c.niveauDb;
    }
}

TEST (Tick, HighCutLimitedBelowNyquist)
{
    Moteur m;
    m.preparer (44100.0, 2);
    Reglages r;
    r.aigus = 20000.0f;
    unTick (m, r);
    // The cutoff is held at 0.45 of the rate: 0.45 x 44100 = 19845 Hz, under the 20000 asked for.
    // Near Nyquist the tangent grows without bound, so the limit keeps the coefficients usable. At
    // 48 kHz it would be 21600 and would not act.
    const double g = std::tan (M_PI * 19845.0 / 44100.0);
    EXPECT_NEAR (MoteurInspecteur { m }.coupeAigus().a1, 1.0 / (1.0 + g * (g + std::sqrt (2.0))), 1e-12);
}

TEST (Tick, MemesComparesEveryFieldWithinTheSnap)
{
    // Every one of the twelve fields, each alone: the same within 1e-7 (where the
    // smoothing snaps to its target), different beyond it or when not a number.
    using Champ = double Moteur::Cibles::*;
    const std::pair<Champ, const char*> champs[] = {
        { &Moteur::Cibles::lnDuree, "lnDuree" },           { &Moteur::Cibles::rapportGraves, "rapportGraves" },
        { &Moteur::Cibles::rapportAigus, "rapportAigus" }, { &Moteur::Cibles::lnAmorti, "lnAmorti" },
        { &Moteur::Cibles::modulationMs, "modulationMs" }, { &Moteur::Cibles::diffusion1, "diffusion1" },
        { &Moteur::Cibles::diffusion2, "diffusion2" },     { &Moteur::Cibles::niveauPremieres, "niveauPremieres" },
        { &Moteur::Cibles::niveauType, "niveauType" },     { &Moteur::Cibles::lnCoupeGraves, "lnCoupeGraves" },
        { &Moteur::Cibles::lnCoupeAigus, "lnCoupeAigus" }, { &Moteur::Cibles::compensation, "compensation" },
    };
    static_assert (sizeof (Moteur::Cibles) == std::size (champs) * sizeof (double), "a field left out of the table");
    const Moteur::Cibles a;
    EXPECT_TRUE (Moteur::memes (a, a));
    for (const auto& [champ, nom] : champs)
    {
        for (const double ecart : { 0.9e-7, -0.9e-7, 1.1e-7, -1.1e-7 })
        {
            auto b = a;
            b.*champ += ecart;
            EXPECT_EQ (Moteur::memes (a, b), std::abs (ecart) < 1e-7) << nom << " " << ecart;
            EXPECT_EQ (Moteur::memes (b, a), std::abs (ecart) < 1e-7) << nom << " " << ecart;
        }
        auto b = a;
        b.*champ = std::nan ("");
        EXPECT_FALSE (Moteur::memes (a, b)) << nom;
        EXPECT_FALSE (Moteur::memes (b, b)) << nom;
    }
}

TEST (Reglages, OutOfRangeAndNonFiniteSettingsAreSanitised)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Reglages bas;
    bas.type = -4; bas.duree = 0.01f; bas.predelai = -5; bas.taille = -1; bas.aigus = 10;
    bas.graves = 1; bas.largeur = -3; bas.ducking = -9; bas.mix = -1;
    Reglages haut;
    haut.type = 9; haut.duree = 50; haut.predelai = 900; haut.taille = 300; haut.aigus = 40000;
    haut.graves = 5000; haut.largeur = 200; haut.ducking = 101; haut.mix = 150;
    Reglages nonFinis;
    // Non-finite values are expected to give the field's default and not the nearest limit: an
    // infinite pre-delay does not become 500 ms.
    nonFinis.duree = nan; nonFinis.predelai = inf; nonFinis.taille = -inf; nonFinis.aigus = nan;
    nonFinis.graves = inf; nonFinis.largeur = nan; nonFinis.ducking = nan; nonFinis.mix = -inf;
    // The type is an integer and cannot be non-finite; a valid 2 shows that one bad field does not
    // reset the others.
    nonFinis.type = 2;

    struct Cas { Reglages entree; Reglages attendu; };
    Reglages aBas; aBas.type = 0; aBas.duree = 0.2f; aBas.predelai = 0; aBas.taille = 0; aBas.aigus = 1000;
    aBas.graves = 20; aBas.largeur = 0; aBas.ducking = 0; aBas.mix = 0;
    Reglages aHaut; aHaut.type = 3; aHaut.duree = 10; aHaut.predelai = 500; aHaut.taille = 100; aHaut.aigus = 20000;
    aHaut.graves = 1000; aHaut.largeur = 100; aHaut.ducking = 100; aHaut.mix = 100;
    Reglages aDefaut; aDefaut.type = 2;
    const Cas cas[] = { { bas, aBas }, { haut, aHaut }, { nonFinis, aDefaut } };

    for (const auto& c : cas)
    {
        Moteur m;
        m.preparer (48000.0, 2);
        // Noise goes through the engine as well, since settings read back correctly could still
        // have reached a coefficient before being sanitised.
        essai::Stereo s (4096);
        s.g = essai::bruit (4096, 0.5f);
        s.d = essai::bruit (4096, 0.5f, 7);
        essai::rendre (m, s, c.entree, 512);
        const auto& r = MoteurInspecteur { m }.reglagesMoteur();
        EXPECT_EQ (r.type, c.attendu.type);
        EXPECT_EQ (r.duree, c.attendu.duree);
        EXPECT_EQ (r.predelai, c.attendu.predelai);
        EXPECT_EQ (r.taille, c.attendu.taille);
        EXPECT_EQ (r.aigus, c.attendu.aigus);
        EXPECT_EQ (r.graves, c.attendu.graves);
        EXPECT_EQ (r.largeur, c.attendu.largeur);
        EXPECT_EQ (r.ducking, c.attendu.ducking);
        EXPECT_EQ (r.mix, c.attendu.mix);
        for (size_t i = 0; i < s.size(); ++i)
            ASSERT_TRUE (std::isfinite (s.g[i]) && std::isfinite (s.d[i])) << i;
    }
}

// Each block of the engine on its own interface: what it must do, whatever its inside.

#include "reverbe/Diffuseurs.h"
#include "reverbe/Ducking.h"
#include "reverbe/Entree.h"
#include "reverbe/Memoire.h"
#include "reverbe/Premieres.h"
#include "reverbe/Reflexions.h"
#include "reverbe/Reseau.h"
#include "reverbe/Sortie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace reverbe;

TEST (Memoire, WritesReadsBackAndInterpolatesQuadraticsExactlyAcrossTheWrap)
{
    Memoire m;
    m.preparer (2, 64);
    EXPECT_EQ (m.taille(), 64);
    EXPECT_EQ (m.totale(), 128u);
    // A quadratic written through the end of the ring and on: the Hermite reader gives
    // the quadratic back at any fractional position, wrapped or not.
    auto courbe = [] (double t) { return 0.001 * t * t - 0.05 * t + 1.0; };
    for (int n = 0; n < 90; ++n)
    {
        m.ecrire (1, courbe (n));
        EXPECT_EQ (m.lire (1, 0), (double) (float) courbe (n)); // the sample just written
        m.avancer();
    }
    // Written position of sample n is n & 63; sample n sits at position n (mod 64).
    for (double q : { 60.25, 62.5, 63.75, 64.5, 70.125, 85.9 })
        EXPECT_NEAR (hermite (m.ligne (1), m.masque(), q), courbe (q), 1e-5) << q;
    // Values too small to matter are stored as exact zeros; line 0 was never written.
    m.ecrire (0, 1e-30);
    EXPECT_EQ (m.ligne (0)[m.position()], 0.0f);
    m.effacer();
    EXPECT_EQ (m.position(), 0);
    EXPECT_EQ (m.ligne (1)[5], 0.0f);
}

TEST (ChaineDiffusion, IsAnAllpassWhoseFourthStageFeedsAtTheSumOfFourLengths)
{
    ChaineDiffusion chaine;
    chaine.preparer (48000.0, 1);
    const double gains[6] = { 0.7, 0.7, 0.49, 0.49, 0.6, 0.6 };
    double energie = 0.0, energieQuatre = 0.0;
    for (int n = 0; n < 48000; ++n)
    {
        double quatrieme = 0.0;
        const double v = chaine.traiter (n == 0 ? 1.0 : 0.0, gains, quatrieme);
        energie += v * v;
        energieQuatre += quatrieme * quatrieme;
    }
    EXPECT_NEAR (energie, 1.0, 1e-5);
    EXPECT_NEAR (energieQuatre, 1.0, 1e-5);

    // Gains of zero: a plain delay of the six lengths, the fourth output after four.
    chaine.effacer();
    const double nuls[6] = {};
    int quatre = 0;
    for (int j = 0; j < 4; ++j)
        quatre += chaine.longueur (j);
    const int total = quatre + chaine.longueur (4) + chaine.longueur (5);
    for (int n = 0; n <= total; ++n)
    {
        double quatrieme = 0.0;
        const double v = chaine.traiter (n == 0 ? 1.0 : 0.0, nuls, quatrieme);
        EXPECT_EQ (v, n == total ? 1.0 : 0.0) << n;
        EXPECT_EQ (quatrieme, n == quatre ? 1.0 : 0.0) << n;
    }
}

TEST (BancAmortissement, LoopGainGivesTheDecayAt1kHzAndTheRatiosAtTheEnds)
{
    const double fs = 48000.0;
    double longueurs[16];
    for (int k = 0; k < 16; ++k)
        longueurs[k] = 1000.0 + 150.0 * k;
    BancAmortissement banc;
    banc.regler (longueurs, 2.0, 1.3, 0.45, std::log (3500.0), fs);
    for (int k = 0; k < 16; ++k)
    {
        // Time for the loop to lose 60 dB at a frequency.
        auto t60 = [&] (double hz) { return -3.0 * longueurs[k] / fs / std::log10 (banc.module (k, 2.0 * M_PI * hz / fs)); };
        EXPECT_NEAR (t60 (1000.0), 2.0, 1e-9) << k;
        EXPECT_NEAR (t60 (20.0) / 2.0, 1.3, 0.15) << k;
        EXPECT_NEAR (t60 (20000.0) / 2.0, 0.45, 0.03) << k;
    }

    // Processing agrees with the stated response: a steady 1 kHz sine on every line.
    double v[16], o[16], crete = 0.0;
    for (int n = 0; n < 4800; ++n)
    {
        for (double& x : v)
            x = std::sin (2.0 * M_PI * 1000.0 * n / fs);
        banc.traiter (v, o);
        if (n > 2400)
            crete = std::max (crete, std::abs (o[3]));
    }
    EXPECT_NEAR (crete, banc.module (3, 2.0 * M_PI * 1000.0 / fs), 1e-3);
}

TEST (Reseau, DelaysAreMutuallyPrimeAndTheFeedbackIsLosslessWithoutDamping)
{
    const double fs = 48000.0;
    Reseau r;
    r.preparer (16384);
    r.reconstruire (2, 1.0, fs);
    r.installer();
    for (int a = 0; a < 16; ++a)
        for (int b = a + 1; b < 16; ++b)
            EXPECT_EQ (std::gcd ((long) r.retardActuel (a), (long) r.retardActuel (b)), 1) << a << "," << b;
    // Shelves of ratio 1 and an endless decay: every line passes unchanged.
    r.reglerAmortissement (0.0, 1e9, 1.0, 1.0, std::log (5000.0), fs);

    // Energy of what the lines hold between their write position and their delay.
    auto energie = [&] {
        double s = 0.0;
        for (int k = 0; k < 16; ++k)
            for (int j = 1; j <= (int) r.retardActuel (k); ++j)
            {
                const double x = r.lignes().ligne (k)[(r.lignes().position() - j) & r.lignes().masque()];
                s += x * x;
            }
        return s;
    };
    double lu[16], o[16] = {}, g = 0.0, d = 0.0;
    r.ecrire (o, 1.0, -1.0); // one impulse from each chain
    const double depart = energie();
    EXPECT_NEAR (depart, 16.0 / 8.0, 1e-6);
    double sortie = 0.0;
    for (int n = 0; n < 20000; ++n)
    {
        r.lire (0.0, false, 1.0, lu);
        r.amortir (lu, o, g, d);
        sortie += g * g + d * d;
        r.ecrire (o, 0.0, 0.0);
    }
    EXPECT_NEAR (energie() / depart, 1.0, 1e-5);
    EXPECT_GT (sortie, 1.0);
}

TEST (BancPremieres, ImpulseResponseIsThePatternAndTheNewSetFadesIn)
{
    const double fs = 48000.0;
    BancPremieres banc;
    banc.preparer (8192, fs);
    banc.regler (0, 1.0, fs);
    banc.installer();
    const double sansModulation[MAX_REFLEXIONS] = {};
    for (int c = 0; c < 2; ++c)
    {
        banc.effacer();
        const auto motif = reflexions (0, 1.0, c);
        std::vector<double> reponse (400);
        for (int n = 0; n < 400; ++n)
        {
            banc.ecrire (c, n == 0 ? 1.0 : 0.0);
            reponse[(size_t) n] = banc.lire (c, sansModulation, false, 1.0);
            banc.avancer();
        }
        std::vector<double> attendu (400, 0.0);
        for (const auto& r : motif)
            attendu[(size_t) std::lround (r.tempsMs * fs / 1000.0)] += r.gain;
        EXPECT_EQ (reponse, attendu) << "chain " << c;
    }

    // Plate's single tap as the new set, halfway through the fade: half of each.
    banc.effacer();
    banc.regler (1, 1.0, fs);
    banc.ecrire (0, 1.0);
    const double ancien = reflexions (0, 1.0, 0)[0].gain;
    EXPECT_EQ (banc.lire (0, sansModulation, true, 0.5), ancien + (1.0 - ancien) * 0.5);
    EXPECT_EQ (banc.nbTaps (true), 16);
    banc.installer();
    EXPECT_EQ (banc.nombre(), 1);
}

TEST (EtageEntree, PreDelayIsExactAndItsCrossfadeLastsItsLength)
{
    EtageEntree etage;
    etage.preparer (1024, 1.0 / 100.0);
    etage.reglerCoupes (std::log (1.0), std::log (1e6), 48000.0); // both cuts far outside the band
    etage.viserPreDelai (37, true);
    int pic = -1;
    double crete = 0.0;
    for (int n = 0; n < 200; ++n)
    {
        const double v = etage.traiter (0, n == 0 ? 1.0 : 0.0);
        etage.avancer();
        if (std::abs (v) > crete)
            crete = std::abs (v), pic = n;
    }
    EXPECT_EQ (pic, 37);
    EXPECT_GT (crete, 0.5);
    // Beyond the memory it holds what it can; a change fades over 100 samples.
    etage.viserPreDelai (5000, false);
    EXPECT_EQ (etage.avancement(), 0.0);
    for (int n = 0; n < 99; ++n)
        etage.avancer();
    EXPECT_LT (etage.avancement(), 1.0);
    etage.avancer();
    EXPECT_EQ (etage.avancement(), 1.0);
    EXPECT_EQ (etage.retardActuel(), 1024 - 1 - 4);
}

TEST (Ducking, LowersTheGainByTheDepthWhileLoudAndRecovers)
{
    const double fs = 48000.0;
    struct Cas { double profondeur, attendu; };
    for (const auto& c : { Cas { 20.0, 0.1 }, Cas { 6.0, std::pow (10.0, -0.3) }, Cas { 0.0, 1.0 } })
    {
        Ducking d;
        d.preparer (fs);
        auto jouer = [&] (double p, int n) {
            for (int i = 0; i < n; ++i)
            {
                if (i % 32 == 0)
                    d.actualiser (c.profondeur, false);
                d.suivre (p);
                d.avancer();
            }
        };
        jouer (0.25, 48000);
        EXPECT_NEAR (d.gainActuel(), c.attendu, 1e-3 * c.attendu) << c.profondeur;
        EXPECT_NEAR (d.reductionDb(), -20.0 * std::log10 (c.attendu), 1e-2) << c.profondeur;
        jouer (0.0, 5 * 48000);
        EXPECT_EQ (d.gainActuel(), 1.0) << c.profondeur;
        EXPECT_TRUE (d.auRepos());
    }
}

TEST (EtageSortie, EqualPowerMixWidthAndUntouchedDry)
{
    EtageSortie s;
    s.preparer (0.01);
    Reglages r;
    for (float mix : { 0.0f, 10.0f, 50.0f, 90.0f, 100.0f })
    {
        r.mix = mix;
        s.viser (r, true);
        EXPECT_NEAR (s.secVise() * s.secVise() + s.humideVise() * s.humideVise(), 1.0, 1e-15) << mix;
    }
    // Mix 0: the buffers keep their bits.
    r.mix = 0.0f;
    s.viser (r, true);
    float g = 0.3f, d = -0.7f;
    s.ecrireStereo (g, d, 0.3, -0.7, 0.5, 0.5);
    EXPECT_EQ (g, 0.3f);
    EXPECT_EQ (d, -0.7f);
    // 100 % Wet, width 0: no dry, both sides the mid.
    r.toutwet = true;
    r.largeur = 0.0f;
    s.viser (r, true);
    double sg, sd;
    s.paire (1.0, 0.2, 0.5, sg, sd);
    EXPECT_EQ (sg, 0.3);
    EXPECT_EQ (sd, 0.3);
    s.ecrireStereo (g, d, 0.3, -0.7, sg, sd);
    EXPECT_EQ (g, 0.3f);
    EXPECT_EQ (d, 0.3f);
    // Gains glide to new targets and land on them.
    r.toutwet = false;
    r.mix = 50.0f;
    s.viser (r, false);
    EXPECT_FALSE (s.poses());
    for (int i = 0; i < 5000; ++i)
        s.avancer();
    EXPECT_TRUE (s.poses());
}

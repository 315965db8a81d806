// Each block of the engine on its own interface: what it must do, whatever its inside.

#include "reverbe/Caracteres.h"
#include "reverbe/Diffuseurs.h"
#include "reverbe/Ducking.h"
#include "reverbe/Entree.h"
#include "reverbe/Memoire.h"
#include "reverbe/Premieres.h"
#include "reverbe/Reflexions.h"
#include "reverbe/Reseau.h"
#include "reverbe/Sortie.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

using namespace reverbe;

TEST (Memoire, RingsOfAnyLengthReadBackAndInterpolateAcrossTheirEnd)
{
    Memoire m;
    const std::int32_t longueurs[2] = { 50, 64 };
    m.preparer (2, longueurs, TRANCHE);
    EXPECT_EQ (m.longueur (0), 50);
    EXPECT_EQ (m.longueur (1), 64);
    // A quadratic written in runs of 15 and 7 through the ends of both rings, many times
    // over: each run reads back what it wrote, and what was written as long before as
    // each ring holds.
    auto courbe = [] (double t) { return 0.001 * t * t - 0.05 * t + 1.0; };
    int n = 0;
    for (int tour = 0; tour < 24; ++tour)
    {
        const int tranche = tour % 2 == 0 ? 15 : 7;
        double v[15], lu[15];
        for (int t = 0; t < tranche; ++t)
            v[t] = courbe (n + t);
        for (int k = 0; k < 2; ++k)
        {
            m.ecrireBloc (k, v, tranche);
            for (const int retard : { 0, 1, 17, m.longueur (k) - tranche })
            {
                if (n - retard < 0)
                    continue;
                m.lireBloc (k, retard, lu, tranche);
                for (int t = 0; t < tranche; ++t)
                    ASSERT_EQ (lu[t], (double) (float) courbe (n + t - retard)) << k << ", " << n + t << ", " << retard;
            }
        }
        m.avancer (tranche);
        n += tranche;
        for (int k = 0; k < 2; ++k)
        {
            ASSERT_EQ (m.position (k), n % m.longueur (k));
            EXPECT_EQ (m.lire (k, 3), (double) (float) courbe (n - 3));
        }
    }

    // The Hermite reader gives the quadratic back at any fractional position. Sample s
    // lies at index s - n + position of the 50-float ring; a read straddling the ring's
    // start takes its points from the copy in front of it, one wholly before the start
    // may also be shifted by the ring's length. Consecutive samples or scattered.
    while (m.position (0) != 5)
    {
        const double zero[1] = { courbe (n) };
        m.ecrireBloc (0, zero, 1);
        m.avancer (1);
        ++n;
    }
    const std::int32_t decalage = m.position (0) - n;
    using Q = std::array<double, 4>;
    const Q cas[] = { { -9.25, -8.25, -7.25, -6.25 }, { -30.5, -29.5, -28.5, -27.5 }, { -12.7, -25.1, -6.0, -20.3 } };
    for (const Q& q : cas)
        for (const std::int32_t d : { decalage, decalage + 50 })
        {
            if (d != decalage && q[0] > -20.0)
                continue;
            std::array<double, 4> v {};
            vec::ranger (v.data(),
                         vec::lireQuatreDecale (m.ligne (0), d, vec::quatre (n + q[0], n + q[1], n + q[2], n + q[3])));
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR (v[(size_t) j], courbe (n + q[(size_t) j]), 1e-4) << q[(size_t) j] << ", " << d;
        }

    // Values too small to matter are stored as exact zeros.
    const double infime = 1e-30;
    m.ecrireBloc (1, &infime, 1);
    EXPECT_EQ (m.ligne (1)[m.position (1)], 0.0f);
    m.effacer();
    EXPECT_EQ (m.position (0), 0);
    EXPECT_EQ (m.ligne (1)[5], 0.0f);
}

TEST (ChaineDiffusion, IsAnAllpassWhoseFourthStageFeedsAtTheSumOfFourLengths)
{
    // Runs of 32 samples, and of 5 so that the stages' rings end inside a run.
    for (const int tranche : { 32, 5 })
    {
        ChaineDiffusion chaine;
        chaine.preparer (48000.0, 1);
        double gains[3][TRANCHE];
        for (int t = 0; t < TRANCHE; ++t)
            gains[0][t] = 0.7, gains[1][t] = 0.49, gains[2][t] = 0.6;
        double energie = 0.0, energieQuatre = 0.0;
        for (int n = 0; n < 48000; n += tranche)
        {
            double signal[TRANCHE] = {}, quatrieme[TRANCHE];
            signal[0] = n == 0 ? 1.0 : 0.0;
            chaine.traiterBloc (signal, gains, quatrieme, tranche);
            for (int t = 0; t < tranche; ++t)
                energie += signal[t] * signal[t], energieQuatre += quatrieme[t] * quatrieme[t];
        }
        EXPECT_NEAR (energie, 1.0, 1e-5) << tranche;
        EXPECT_NEAR (energieQuatre, 1.0, 1e-5) << tranche;

        // Gains of zero: a plain delay of the six lengths, the fourth output after four.
        chaine.effacer();
        const double nuls[3][TRANCHE] = {};
        int quatre = 0;
        for (int j = 0; j < 4; ++j)
            quatre += chaine.longueur (j);
        const int total = quatre + chaine.longueur (4) + chaine.longueur (5);
        for (int n = 0; n <= total; n += tranche)
        {
            double signal[TRANCHE] = {}, quatrieme[TRANCHE];
            signal[0] = n == 0 ? 1.0 : 0.0;
            chaine.traiterBloc (signal, nuls, quatrieme, tranche);
            for (int t = 0; t < tranche; ++t)
            {
                EXPECT_EQ (signal[t], n + t == total ? 1.0 : 0.0) << n + t;
                EXPECT_EQ (quatrieme[t], n + t == quatre ? 1.0 : 0.0) << n + t;
            }
        }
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
        auto t60 = [&] (double hz)
        { return -3.0 * longueurs[k] / fs / std::log10 (banc.module (k, 2.0 * M_PI * hz / fs)); };
        EXPECT_NEAR (t60 (1000.0), 2.0, 1e-9) << k;
        EXPECT_NEAR (t60 (20.0) / 2.0, 1.3, 0.15) << k;
        EXPECT_NEAR (t60 (20000.0) / 2.0, 0.45, 0.03) << k;
    }

    // Processing agrees with the stated response: a steady 1 kHz sine on every line,
    // in runs of 30 samples (not a multiple of four).
    double v[TRANCHE][16], o[16][TRANCHE], crete = 0.0;
    for (int n = 0; n < 4800; n += 30)
    {
        for (int t = 0; t < 30; ++t)
            for (double& x : v[t])
                x = std::sin (2.0 * M_PI * 1000.0 * (n + t) / fs);
        banc.traiterBloc (30, v, o);
        for (int t = 0; t < 30; ++t)
            if (n + t > 2400)
                crete = std::max (crete, std::abs (o[3][t]));
    }
    EXPECT_NEAR (crete, banc.module (3, 2.0 * M_PI * 1000.0 / fs), 1e-3);
}

TEST (BancAmortissement, CoefficientsAreThoseOfTheDirectFormulasWhateverCameBefore)
{
    // One bank through a sequence of rates, decays, ratios (equal ones among them: a
    // gain computed once for two) and shelf corners; after each setting, its response is
    // bit for bit the one of the coefficients computed from scratch.
    auto section = [] (double b0, double b1, double a1, double c)
    { return std::sqrt ((b0 * b0 + b1 * b1 + 2.0 * b0 * b1 * c) / (1.0 + a1 * a1 + 2.0 * a1 * c)); };
    BancAmortissement banc;
    double longueurs[16];
    for (int k = 0; k < 16; ++k)
        longueurs[k] = 523.0 + 211.5 * k;
    const double rapports[][2] = { { 1.0, 0.55 }, { 0.8, 0.8 }, { 1.3, 0.45 }, { 1.0, 1.0 }, { 0.65, 1.0 } };
    for (const double fs : { 48000.0, 8000.0, 96000.0, 48000.0 })
        for (const double t : { 1.8, 0.2, 9.5 })
            for (const auto& r : rapports)
                for (const double amorti : { 5000.0, 3500.0, 5000.0 })
                {
                    const double ln = std::log (amorti);
                    banc.regler (longueurs, t, r[0], r[1], ln, fs);
                    const double gg = std::tan (M_PI * std::min (250.0, 0.45 * fs) / fs);
                    const double ga = std::tan (M_PI * std::min (std::exp (ln), 0.45 * fs) / fs);
                    const double cosOmega = std::cos (2.0 * M_PI * std::min (1000.0, 0.45 * fs) / fs);
                    for (int k = 0; k < 16; ++k)
                    {
                        const double d = longueurs[k], lnMille = 6.907755278982138;
                        const double gm = std::exp (-lnMille * d / (t * fs));
                        const double ag = std::sqrt (std::exp (-lnMille * d / (r[0] * t * fs)) / gm);
                        const double aa = std::sqrt (std::exp (-lnMille * d / (r[1] * t * fs)) / gm);
                        const double denG = gg / ag + 1.0, denA = ga + 1.0 / aa;
                        const double g[3] = { (ag * gg + 1.0) / denG, (ag * gg - 1.0) / denG, (gg / ag - 1.0) / denG };
                        const double a[3] = { (ga + aa) / denA, (ga - aa) / denA, (ga - 1.0 / aa) / denA };
                        const double gain =
                            gm / (section (g[0], g[1], g[2], cosOmega) * section (a[0], a[1], a[2], cosOmega));
                        for (const double w : { 0.01, 0.3, 2.5 })
                        {
                            const double c = std::cos (w);
                            ASSERT_EQ (banc.module (k, w),
                                       section (g[0], g[1], g[2], c) * section (a[0], a[1], a[2], c) * std::abs (gain))
                                << fs << " Hz, " << t << " s, ratios " << r[0] << "/" << r[1] << ", " << amorti
                                << " Hz, line " << k;
                        }
                    }
                }
}

TEST (Reseau, DelaysAreMutuallyPrimeAndTheFeedbackIsLosslessWithoutDamping)
{
    const double fs = 48000.0;
    Reseau r;
    r.preparer (fs, 16384);
    r.reglerRetards (reverbe::TypeReverbe::salle, 1.0, fs);
    r.installer();
    for (int a = 0; a < 16; ++a)
        for (int b = a + 1; b < 16; ++b)
            EXPECT_EQ (std::gcd ((long) r.retardActuel (a), (long) r.retardActuel (b)), 1) << a << "," << b;
    // Shelves of ratio 1 and an endless decay: every line passes unchanged.
    r.reglerAmortissement (0.0, 1e9, 1.0, 1.0, std::log (5000.0), fs);
    EXPECT_EQ (r.trancheMax (0.0, false), TRANCHE);

    // Energy of what the lines hold between their write position and their delay.
    auto energie = [&]
    {
        double s = 0.0;
        for (int k = 0; k < 16; ++k)
            for (int j = 1; j <= (int) r.retardActuel (k); ++j)
            {
                const double x = r.lignes().lire (k, j);
                s += x * x;
            }
        return s;
    };
    static double sinus[16][TRANCHE], cosinus[16][TRANCHE];
    const double fondus[TRANCHE] = {};
    double gauche[TRANCHE] = { 1.0 }, droite[TRANCHE] = { -1.0 }; // one impulse from each chain
    double sommeG[TRANCHE], sommeD[TRANCHE];
    r.osciller (1, sinus, cosinus, false);
    r.traiterBloc (1, 0.0, sinus, fondus, false, gauche, droite, sommeG, sommeD);
    const double depart = energie();
    EXPECT_NEAR (depart, 16.0 / 8.0, 1e-6);
    gauche[0] = droite[0] = 0.0;
    double sortie = 0.0;
    for (int n = 0; n < 20000; n += TRANCHE)
    {
        r.osciller (TRANCHE, sinus, cosinus, false);
        r.traiterBloc (TRANCHE, 0.0, sinus, fondus, false, gauche, droite, sommeG, sommeD);
        for (int t = 0; t < TRANCHE; ++t)
            sortie += sommeG[t] * sommeG[t] + sommeD[t] * sommeD[t];
    }
    EXPECT_NEAR (energie() / depart, 1.0, 1e-5);
    EXPECT_GT (sortie, 1.0);
}

// The network's delays as the search over greatest common divisors finds them, straight
// from the type's table: the reference the prepared tables must match.
std::array<double, NB_LIGNES> retardsDirects (TypeReverbe type, double echelle, double fs)
{
    const auto& rangee = caractere (type);
    std::array<double, NB_LIGNES> retards {};
    long comptes[NB_LIGNES];
    for (int i = 0; i < NB_LIGNES; ++i)
    {
        const double ms = rangee.retardMinMs * std::pow (rangee.retardMaxMs / rangee.retardMinMs, i / 15.0)
                          * (1.0 + 0.035 * std::sin ((double) indice (type) + 2.3 * (double) i)) * echelle;
        const long v = std::max (8L, std::lround (ms / 1000.0 * fs));
        long choisi = v;
        for (int essai = 0; i > 0 && essai <= 199; ++essai)
        {
            const long ecart = (essai + 1) / 2;
            const long candidat = essai == 199 ? v + 100 : std::max (8L, essai % 2 == 1 ? v + ecart : v - ecart);
            bool premier = true;
            for (int k = 0; k < i; ++k)
                premier = premier && std::gcd (candidat, comptes[k]) == 1;
            if (premier || essai == 199)
            {
                choisi = candidat;
                break;
            }
        }
        comptes[i] = choisi;
        retards[(size_t) ORDRE[i]] = (double) choisi;
    }
    return retards;
}

TEST (Reseau, DelaysAndTapsAtAnyRateAndSizeAreThoseOfTheDirectComputation)
{
    // Scales from the smallest to the largest Size and past it (a scale no setting gives
    // still gets mutually prime delays).
    std::vector<double> echelles;
    for (int taille = 0; taille <= 100; taille += 3)
        echelles.push_back (std::max (0.3, std::pow (2.0, (taille - 50.0) / 50.0)));
    echelles.push_back (echelleMax());
    echelles.push_back (2.6);
    auto reseau = std::make_unique<Reseau>();
    auto banc = std::make_unique<BancPremieres>();
    for (const double fs : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        reseau->preparer (fs, 1 << 20);
        const auto longueur = (std::int32_t) std::ceil (0.11 * fs + 0.0001 * fs) + 16 + TRANCHE;
        const std::int32_t grille = 1 << (int) std::ceil (std::log2 ((double) longueur));
        banc->preparer (longueur, grille, fs);
        const long marge = (long) std::ceil (0.0001 * fs);
        const long plusLong = std::min<long> (grille - 1, longueur - TRANCHE) - marge - 4;
        for (int t = 0; t < NB_TYPES; ++t)
            for (const double e : echelles)
            {
                const auto type = typeDe (t);
                reseau->reglerRetards (type, e, fs);
                const auto attendus = retardsDirects (type, e, fs);
                for (int k = 0; k < NB_LIGNES; ++k)
                    ASSERT_EQ (reseau->retardVise (k), attendus[(size_t) k]) << fs << " Hz, type " << t << ", " << e;

                banc->regler (type, e, fs);
                banc->installer();
                for (int c = 0; c < 2; ++c)
                {
                    const auto motif = reflexions (t, e, c);
                    ASSERT_EQ (banc->nombre(), (int) motif.size());
                    for (int r = 0; r < banc->nombre(); ++r)
                    {
                        const long d = std::lround (motif[(size_t) r].tempsMs / 1000.0 * fs);
                        ASSERT_EQ (banc->retard (c, r), r == 0 ? d : std::clamp (d, marge + 3, plusLong))
                            << fs << " Hz, type " << t << ", " << e << ", chain " << c << ", tap " << r;
                        ASSERT_EQ (banc->gain (c, r), motif[(size_t) r].gain);
                    }
                }
            }
    }
    // At a rate other than the prepared one, the same.
    reseau->reglerRetards (TypeReverbe::salle, 1.0, 44100.0);
    const auto attendus = retardsDirects (TypeReverbe::salle, 1.0, 44100.0);
    for (int k = 0; k < NB_LIGNES; ++k)
        EXPECT_EQ (reseau->retardVise (k), attendus[(size_t) k]);
}

TEST (BancPremieres, ImpulseResponseIsThePatternAndTheNewSetFadesIn)
{
    const double fs = 48000.0;
    BancPremieres banc;
    banc.preparer (8192, 8192, fs);
    banc.regler (TypeReverbe::piece, 1.0, fs);
    banc.installer();
    // Oscillators at rest: no modulation.
    static const double nuls[NB_LIGNES][TRANCHE] = {};
    const double fondus[TRANCHE] = {};
    // Long enough for Room's pattern (32 ms at 48 kHz is 1,536 samples).
    const int longueur = 1600;
    std::vector<double> reponse[2];
    for (int n = 0; n < longueur; n += 20)
    {
        double entree[TRANCHE] = {}, er[2][TRANCHE];
        entree[0] = n == 0 ? 1.0 : 0.0;
        banc.ecrireBloc (0, entree, 20);
        banc.ecrireBloc (1, entree, 20);
        banc.traiterBloc (20, nuls, nuls, false, fondus, er);
        for (int c = 0; c < 2; ++c)
            reponse[c].insert (reponse[c].end(), er[c], er[c] + 20);
    }
    for (int c = 0; c < 2; ++c)
    {
        std::vector<double> attendu ((size_t) longueur, 0.0);
        for (const auto& r : reflexions (0, 1.0, c))
            attendu.at ((size_t) std::lround (r.tempsMs * fs / 1000.0)) += r.gain;
        EXPECT_EQ (reponse[c], attendu) << "chain " << c;
    }

    // Plate's single tap as the new set, halfway through the fade: half of each.
    banc.effacer();
    banc.regler (TypeReverbe::plaque, 1.0, fs);
    const double un = 1.0, moitie[TRANCHE] = { 0.5 };
    double er[2][TRANCHE];
    banc.ecrireBloc (0, &un, 1);
    banc.traiterBloc (1, nuls, nuls, true, moitie, er);
    const double ancien = reflexions (0, 1.0, 0)[0].gain;
    EXPECT_EQ (er[0][0], ancien + (1.0 - ancien) * 0.5);
    EXPECT_EQ (banc.nbTaps (true), 16);
    banc.installer();
    EXPECT_EQ (banc.nombre(), 1);
}

TEST (EtageEntree, PreDelayIsExactAndItsCrossfadeLastsItsLength)
{
    EtageEntree etage;
    etage.preparer (1000, 1.0 / 100.0);
    etage.reglerCoupes (std::log (1.0), std::log (1e6), 48000.0); // both cuts far outside the band
    etage.reglerPreDelai (37, true);
    int pic = -1;
    double crete = 0.0;
    double entrees[2][TRANCHE] = {}, filtres[2][TRANCHE], sortie[2][TRANCHE];
    for (int n = 0; n < 200; n += 25)
    {
        entrees[0][0] = n == 0 ? 1.0 : 0.0;
        etage.traiterFiltres (25, entrees, filtres);
        etage.traiterPreDelai (25, filtres, sortie);
        for (int t = 0; t < 25; ++t)
            if (std::abs (sortie[0][t]) > crete)
                crete = std::abs (sortie[0][t]), pic = n + t;
    }
    EXPECT_EQ (pic, 37);
    EXPECT_GT (crete, 0.5);
    // Beyond the memory it holds what it can; a change fades over 100 samples.
    etage.reglerPreDelai (5000, false);
    EXPECT_EQ (etage.avancement(), 0.0);
    entrees[0][0] = 0.0;
    for (int n = 0; n < 99; n += 11)
    {
        etage.traiterFiltres (11, entrees, filtres);
        etage.traiterPreDelai (11, filtres, sortie);
    }
    EXPECT_LT (etage.avancement(), 1.0);
    etage.traiterPreDelai (1, filtres, sortie);
    EXPECT_EQ (etage.avancement(), 1.0);
    EXPECT_EQ (etage.retardActuel(), 1000 - TRANCHE - 8);
}

TEST (Ducking, LowersTheGainByTheDepthWhileLoudAndRecovers)
{
    const double fs = 48000.0;
    struct Cas
    {
        double profondeur, attendu;
    };
    for (const auto& c : { Cas { 20.0, 0.1 }, Cas { 6.0, std::pow (10.0, -0.3) }, Cas { 0.0, 1.0 } })
    {
        Ducking d;
        d.preparer (fs);
        auto jouer = [&] (double p, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                if (i % 32 == 0)
                    d.regler (c.profondeur, false);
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
        s.regler (r, true);
        EXPECT_NEAR (s.secVise() * s.secVise() + s.humideVise() * s.humideVise(), 1.0, 1e-15) << mix;
    }
    // Mix 0: the buffers keep their bits.
    r.mix = 0.0f;
    s.regler (r, true);
    float g = 0.3f, d = -0.7f;
    s.ecrireStereo (g, d, 0.3, -0.7, 0.5, 0.5);
    EXPECT_EQ (g, 0.3f);
    EXPECT_EQ (d, -0.7f);
    // 100 % Wet, width 0: no dry, both sides the mid.
    r.toutwet = true;
    r.largeur = 0.0f;
    s.regler (r, true);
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
    s.regler (r, false);
    EXPECT_FALSE (s.poses());
    for (int i = 0; i < 5000; ++i)
        s.avancer();
    EXPECT_TRUE (s.poses());
}

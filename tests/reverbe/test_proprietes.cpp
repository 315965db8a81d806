// Properties of the rendered sound: block-size independence, the mix, the early path,
// decay times, click-free parameter moves and robustness against bad input.

#include "Inspecteur.h"
#include "Rendu.h"
#include "reverbe/Moteur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using reverbe::Moteur;
using reverbe::MoteurInspecteur;
using reverbe::Reglages;
using essai::Stereo;

namespace
{
// Music-like test signal: a few decaying plucked tones over quiet noise.
Stereo musique (std::size_t n, double fs = 48000.0)
{
    Stereo s (n);
    // Different seeds give each side its own noise, so swapped or merged channels would show up in
    // a comparison.
    const auto b1 = essai::bruit (n, 0.05f, 3), b2 = essai::bruit (n, 0.05f, 11);
    const double notes[] = { 220.0, 277.18, 329.63, 440.0, 164.81 };
    for (std::size_t i = 0; i < n; ++i)
    {
        double v = 0.0;
        for (int k = 0; k < 5; ++k)
        {
            // The five tones repeat at unequal periods, from 0.37 s for the first to 0.37 x 2.2 =
            // 0.814 s for the last. With the offset of k x 1234 samples, their attacks are spread
            // over the signal.
            const double periode = 0.37 * fs * (1.0 + 0.3 * k);
            const double t = std::fmod ((double) i + k * 1234.0, periode) / fs;
            // The phase restarts with t, so each pluck begins at sine 0 and full envelope; the
            // envelope has fallen to about a tenth after 0.37 s.
            v += 0.2 * std::exp (-6.0 * t) * std::sin (2.0 * M_PI * notes[k] * t);
        }
        s.g[i] = (float) v + b1[i];
        s.d[i] = (float) (0.8 * v) + b2[i];
    }
    return s;
}

// A settings change at a given sample.
struct Changement
{
    // Entries must be sorted by this position. The first one applies from sample 0 whatever it
    // says, because the renderer looks ahead only from the second on.
    std::size_t debut;
    Reglages reglages;
};

// Renders the whole buffer as a host would: blocks of at most `bloc` samples, also cut
// where the settings change. Optionally collects the three measurement arrays.
void rendreAvecChangements (Moteur& m, float* g, float* d, std::size_t n, const std::vector<Changement>& plan,
                            int bloc, std::vector<float>* mesures = nullptr)
{
    if (mesures != nullptr)
        for (int k = 0; k < 3; ++k)
            mesures[k].assign (n, 0.0f);
    std::size_t i = 0, etape = 0;
    while (i < n)
    {
        // A loop and not a single test, so that when several entries share a position the last one
        // wins. It leaves the next change strictly after i, which guarantees that the block below
        // is not empty.
        while (etape + 1 < plan.size() && plan[etape + 1].debut <= i)
            ++etape;
        std::size_t fin = std::min (n, i + (std::size_t) bloc);
        // The cut puts a change on its exact sample at any block size: with blocks of 4096 and a
        // change at 12000, the third block ends at 12000 instead of 12288. Without it, larger
        // blocks would apply settings at other times and the comparison between sizes would mean
        // nothing.
        if (etape + 1 < plan.size())
            fin = std::min (fin, plan[etape + 1].debut);
        float* canaux[2] = { g + i, d != nullptr ? d + i : nullptr };
        // The measurement arrays advance with the audio, so each value lands at the index of the
        // sample it describes.
        m.traiter (canaux, d != nullptr ? 2 : 1, (int) (fin - i), plan[etape].reglages,
                   mesures != nullptr ? mesures[0].data() + i : nullptr,
                   mesures != nullptr ? mesures[1].data() + i : nullptr,
                   mesures != nullptr ? mesures[2].data() + i : nullptr);
        i = fin;
    }
}

std::vector<Changement> planVarie()
{
    Reglages a;
    a.type = 0; a.ducking = 60; a.mix = 40; a.predelai = 12.5f;
    // Each entry starts from the previous one and changes several fields at once, so type, size,
    // filters, pre-delay and mix all move together in mid-signal.
    Reglages b = a;
    b.type = 2; b.taille = 85; b.predelai = 120; b.largeur = 40; b.aigus = 4000;
    Reglages c = b;
    c.type = 3; c.taille = 20; c.duree = 0.6f; c.graves = 600; c.mix = 70;
    Reglages d = c;
    d.type = 1; d.toutwet = true; d.duree = 4.0f; d.predelai = 0;
    // 12000 and 52000 are multiples of 32 while 30011 is not, so changes are tried both on and off
    // such a boundary.
    return { { 0, a }, { 12000, b }, { 30011, c }, { 52000, d } };
}

// Both-sided 1 kHz-ish band filter: two identical RBJ band-pass sections.
std::vector<double> bande (const std::vector<float>& x, double f0, double fs)
{
    const double w0 = 2.0 * M_PI * f0 / fs, q = 1.4142, alpha = std::sin (w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    // This band-pass form has unit gain at its centre and a zero b1, which is why the recursion
    // below has no x1 term.
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w0) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> y (x.begin(), x.end());
    for (int passe = 0; passe < 2; ++passe)
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        // Samples are replaced in place, so the second pass filters the first one's output. The
        // filter state is cleared between the passes.
        for (auto& v : y)
        {
            const double in = v;
            const double out = b0 * in + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1; x1 = in; y2 = y1; y1 = out;
            v = out;
        }
    }
    return y;
}

// Reverberation time from Schroeder backward integration: a least-squares line through
// the energy decay curve between -5 and -35 dB, extrapolated to 60 dB.
double tempsReverberation (const std::vector<double>& y, double fs)
{
    std::vector<double> edc (y.size());
    double somme = 0.0;
    // The decrement inside the condition lets an unsigned index reach 0 and stop. Each entry holds
    // the energy from that sample to the end, a curve that never rises, unlike the squared signal
    // itself.
    for (std::size_t i = y.size(); i-- > 0;)
        edc[i] = (somme += y[i] * y[i]);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (std::size_t i = 0; i < y.size(); ++i)
    {
        // Relative to the total energy, so the curve starts at 0 dB. The tiny constant keeps the
        // logarithm finite once the remaining energy is zero.
        const double db = 10.0 * std::log10 (edc[i] / edc[0] + 1e-300);
        // Leaving out the first 5 dB keeps the direct and early sound out of the slope, and
        // stopping at -35 dB keeps the line away from the end of the recording, where the curve
        // drops because the energy runs out.
        if (db <= -5.0 && db >= -35.0)
        {
            const double t = (double) i / fs;
            sx += t; sy += db; sxx += t * t; sxy += t * db; ++n;
        }
    }
    const double pente = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    // The slope is in dB per second: -33.3 dB/s gives -60 / -33.3 = 1.8 s.
    return -60.0 / pente;
}
} // namespace

TEST (Proprietes, OutputDoesNotDependOnHostBlockSize)
{
    const std::size_t n = 90000;
    const auto source = musique (n);
    const auto plan = planVarie();

    for (bool stereo : { true, false })
    {
        SCOPED_TRACE (stereo ? "stereo" : "mono");
        Stereo reference = source;
        std::vector<float> mesuresReference[3];
        {
            Moteur m;
            m.preparer (48000.0, stereo ? 2 : 1);
            // Blocks of one sample serve as the reference, as they split the engine's internal
            // runs at every possible place.
            rendreAvecChangements (m, reference.g.data(), stereo ? reference.d.data() : nullptr, n, plan, 1,
                                   mesuresReference);
        }
        // The sizes mix powers of two with 441, whose block ends drift against any internal run
        // length that is a power of two.
        for (int bloc : { 32, 441, 512, 4096 })
        {
            Stereo s = source;
            std::vector<float> mesures[3];
            Moteur m;
            m.preparer (48000.0, stereo ? 2 : 1);
            rendreAvecChangements (m, s.g.data(), stereo ? s.d.data() : nullptr, n, plan, bloc, mesures);
            // Bytes are compared, which is stricter than comparing values: +0 and -0 would differ.
            EXPECT_EQ (0, std::memcmp (s.g.data(), reference.g.data(), n * sizeof (float))) << "block " << bloc;
            // In mono the right buffer is not handed to the engine, so there both sides still hold
            // the source and this holds by itself.
            EXPECT_EQ (0, std::memcmp (s.d.data(), reference.d.data(), n * sizeof (float))) << "block " << bloc;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ (0, std::memcmp (mesures[k].data(), mesuresReference[k].data(), n * sizeof (float)))
                    << "block " << bloc << " measure " << k;
        }
        // The render is not trivially the input.
        EXPECT_NE (0, std::memcmp (reference.g.data(), source.g.data(), n * sizeof (float)));
    }
}

TEST (Proprietes, MixZeroIsBitExactWhileTheReverbRuns)
{
    const auto source = musique (20000);
    Stereo s = source;
    Moteur m;
    m.preparer (48000.0, 2);
    Reglages r;
    r.mix = 0.0f;
    r.type = 2;
    std::vector<float> mesures[3];
    rendreAvecChangements (m, s.g.data(), s.d.data(), s.size(), { { 0, r } }, 256, mesures);
    EXPECT_EQ (s.g, source.g);
    EXPECT_EQ (s.d, source.d);

    // The tail builds up all the same: its power is measured, and Mix 100 plays it at once.
    double puissance = 0.0;
    for (auto p : mesures[1])
        puissance += p;
    EXPECT_EQ (puissance, 0.0); // wet power is measured after the wet gain
    r.mix = 100.0f;
    // The same engine goes on with a silent input, so any output can only be the tail built up
    // while Mix was 0. Only 64 samples are rendered, so the wet signal must be there almost at
    // once.
    Stereo silence (64);
    essai::rendre (m, silence, r, 64);
    double energie = 0.0;
    for (std::size_t i = 0; i < 64; ++i)
        energie += silence.g[i] * silence.g[i] + silence.d[i] * silence.d[i];
    EXPECT_GT (energie, 1e-6);
}

TEST (Proprietes, FullWetRemovesTheDrySignal)
{
    // An impulse behind 100 ms of pre-delay: nothing of the wet path can answer before.
    struct Cas { float mix; bool toutwet; double seche; };
    // 50 % gives cos (45 degrees) = 0.707 for the dry impulse; the other rows must remove it
    // completely.
    const Cas cas[] = { { 0.0f, true, 0.0 }, { 37.0f, true, 0.0 }, { 100.0f, false, 0.0 },
                        { 50.0f, false, std::cos (M_PI / 4) } };
    for (const auto& c : cas)
    {
        Moteur m;
        m.preparer (48000.0, 2);
        Reglages r;
        r.mix = c.mix;
        r.toutwet = c.toutwet;
        r.predelai = 100.0f;
        Stereo s (12000);
        s.g[1000] = s.d[1000] = 1.0f;
        essai::rendre (m, s, r, 512);
        EXPECT_FLOAT_EQ (s.g[1000], (float) c.seche);
        EXPECT_FLOAT_EQ (s.d[1000], (float) c.seche);
        // 100 ms is 4800 samples, so the impulse at 1000 can be answered from 5800 on at the
        // earliest. Until then the output must be exactly zero, not merely quiet.
        for (std::size_t i = 1001; i < 1000 + 4800; ++i)
            ASSERT_EQ (s.g[i], 0.0f) << i;
        double energie = 0.0;
        for (std::size_t i = 5800; i < s.size(); ++i)
            energie += s.g[i] * s.g[i];
        EXPECT_GT (energie, 1e-4);
    }
}

TEST (Proprietes, PlateEarlyPathIsTheFourthDiffuserAtItsLevel)
{
    // Independent model of the path before the network: Low Cut and High Cut
    // state-variable filters, no pre-delay, four allpasses, one tap at 0 ms, level 0.44.
    const double fs = 48000.0;
    const int longueurs[2][4] = { { 229, 173, 611, 447 }, { 223, 163, 631, 425 } };
    const double diffusion = reverbe::CARACTERES[1].diffusion; // full strength at 1.8 s
    // The third and fourth allpasses run at 0.7 times the strength of the first two.
    const double gains[4] = { diffusion, diffusion, 0.7 * diffusion, 0.7 * diffusion };
    const std::size_t n = 500; // the shortest Plate line is about 590 samples
    const auto entree = essai::bruit (n, 0.8f, 5);

    std::vector<double> attendu[2];
    for (int c = 0; c < 2; ++c)
    {
        struct Svf { double a1, a2, a3, k, ic1 = 0, ic2 = 0; };
        // The usual state-variable coefficients: g is the tangent of half the normalised cutoff
        // angle, and k = sqrt (2) gives a Butterworth response. The two states keep their zero
        // defaults, so the model starts at rest like a newly prepared engine.
        auto svf = [fs] (double fc) {
            const double g = std::tan (M_PI * fc / fs), k = std::sqrt (2.0);
            const double a1 = 1.0 / (1.0 + g * (g + k));
            return Svf { a1, g * a1, g * g * a1, k };
        };
        Svf hp = svf (20.0), lp = svf (20000.0);
        std::vector<std::vector<double>> ap (4);
        for (int j = 0; j < 4; ++j)
            ap[j].assign ((std::size_t) longueurs[c][j], 0.0);
        std::size_t pos[4] = {};
        for (std::size_t i = 0; i < n; ++i)
        {
            // One step of the filter: m1 is the band output and m2 the low output. Each state is
            // then updated as twice the output minus the old state, the trapezoidal rule; updating
            // before both outputs are computed would change the response.
            auto pas = [] (Svf& f, double v, double& m1, double& m2) {
                const double m3 = v - f.ic2;
                m1 = f.a1 * f.ic1 + f.a2 * m3;
                m2 = f.ic2 + f.a2 * f.ic1 + f.a3 * m3;
                f.ic1 = 2 * m1 - f.ic1;
                f.ic2 = 2 * m2 - f.ic2;
            };
            double m1, m2;
            pas (hp, entree[i], m1, m2);
            // The high-pass is what remains of the input after the band part, weighted by k, and
            // the low part are taken away. The result feeds the low-pass, so the order of the two
            // filters matters.
            const double h = entree[i] - hp.k * m1 - m2;
            pas (lp, h, m1, m2);
            double a = m2;
            for (int j = 0; j < 4; ++j)
            {
                // Allpass step: the delayed value z is fed back into w, and w is subtracted from
                // the output with the same gain. In 500 samples the lines of 611 and 631 never
                // come round, so those stages contribute just their direct part.
                const double z = ap[j][pos[j]], w = a + gains[j] * z;
                // The line keeps single precision while the arithmetic is double; storing doubles
                // would let the model drift from an engine that keeps floats.
                ap[j][pos[j]] = (float) w;
                a = z - gains[j] * w;
                pos[j] = (pos[j] + 1) % ap[j].size();
            }
            attendu[c].push_back (0.44 * a);
        }
    }

    Moteur m;
    m.preparer (fs, 2);
    Stereo s (n);
    // Both sides get the same input, so any difference between the outputs comes from the
    // channels' own diffuser lengths.
    s.g = entree;
    s.d = entree;
    essai::rendre (m, s, essai::humide (1, 1.8f), 64);
    for (std::size_t i = 0; i < n; ++i)
    {
        ASSERT_NEAR (s.g[i], attendu[0][i], 1e-5) << i;
        ASSERT_NEAR (s.d[i], attendu[1][i], 1e-5) << i;
    }
}

TEST (Proprietes, DecayTimeAt1kHzAndLowBandDirection)
{
    const double fs = 48000.0;
    for (int type = 0; type < 4; ++type)
        for (float duree : { 0.5f, 1.8f, 5.0f })
        {
            // Twice the expected decay plus half a second, stretched by the bass ratio when the
            // lows last longer. At a ratio of 1 and 1.8 s this is 4.1 s, long enough for the curve
            // to pass -35 dB well before the end.
            const auto n = (std::size_t) ((2.0 * duree * std::max (1.0, reverbe::CARACTERES[type].rapportGraves) + 0.5) * fs);
            Moteur m;
            m.preparer (fs, 2);
            Stereo s (n);
            s.g[0] = s.d[0] = 1.0f;
            essai::rendre (m, s, essai::humide (type, duree), 1024);

            const double t1k = tempsReverberation (bande (s.g, 1000.0, fs), fs);
            const double tGraves = tempsReverberation (bande (s.g, 80.0, fs), fs);
            const double rapport = reverbe::CARACTERES[type].rapportGraves;
            const double mesure = tGraves / t1k;
            std::printf ("type %d decay %.1f: T60(1 kHz) %.3f s, T60(80 Hz) / T60(1 kHz) %.3f (ratio %.2f)\n",
                         type, duree, t1k, mesure, rapport);
            EXPECT_NEAR (t1k, duree, 0.1 * duree) << "type " << type;
            // At least half of the intended effect is required: a ratio of 1.2 must measure above
            // 1.1. 80 Hz lies on the shelf's slope or close to it, so the full ratio is not
            // demanded.
            if (rapport > 1.0)
                EXPECT_GT (mesure, 1.0 + 0.5 * (rapport - 1.0)) << "type " << type << " decay " << duree;
            else if (rapport < 1.0)
                EXPECT_LT (mesure, 1.0 - 0.5 * (1.0 - rapport)) << "type " << type << " decay " << duree;
            else // the high shelf, unity at DC, leaves the lows slightly longer than 1 kHz
                EXPECT_NEAR (mesure, 1.0, 0.2) << "type " << type << " decay " << duree;
        }
}

namespace
{
// Largest sample-to-sample step of the output relative to what a sine of frequency f
// can do at the local peak level: a clean sine gives at most 1, a step of the signal
// itself (a click) tens.
double sautRelatif (const std::vector<float>& y, double f, double fs, std::size_t depuis)
{
    // Between two samples a sine of amplitude A moves by at most 2 A sin (pi f / fs). For 200 Hz
    // at 48 kHz that is 0.026 A, so a jump of the whole amplitude reads as about 38.
    const double pente = 2.0 * std::sin (M_PI * f / fs);
    // 480 samples on each side make 20 ms at 48 kHz, four periods of the 200 Hz sine, so a true
    // crest always falls inside the window. The start index must be at least this large, or the
    // unsigned subtraction below wraps around.
    const std::size_t fenetre = 480;
    double pire = 0.0;
    for (std::size_t i = depuis; i + fenetre < y.size(); ++i)
    {
        double crete = 0.0;
        for (std::size_t k = i - fenetre; k <= i + fenetre; k += 4)
            crete = std::max (crete, (double) std::abs (y[k]));
        // Dividing by the local peak makes quiet and loud passages comparable; the small constant
        // avoids a division by zero in silence.
        pire = std::max (pire, std::abs ((double) y[i] - (double) y[i - 1]) / (pente * crete + 1e-9));
    }
    return pire;
}

// Renders a steady 200 Hz sine through the engine, the settings given per 256-sample block.
template <typename Reglage>
Stereo sinusBalaye (double fs, std::size_t n, Reglage&& reglage)
{
    Stereo s (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        s.g[i] = (float) (0.5 * std::sin (2.0 * M_PI * 200.0 * (double) i / fs));
        // The right side is one radian ahead, so the two channels are not identical and a fault in
        // one cannot hide behind the other.
        s.d[i] = (float) (0.5 * std::sin (2.0 * M_PI * 200.0 * (double) i / fs + 1.0));
    }
    Moteur m;
    m.preparer (fs, 2);
    for (std::size_t i = 0; i < n; i += 256)
    {
        const int bloc = (int) std::min<std::size_t> (256, n - i);
        float* c[2] = { s.g.data() + i, s.d.data() + i };
        // Settings are evaluated at the start of each block, so a sweep moves in steps of 256
        // samples, about 5.3 ms at 48 kHz.
        m.traiter (c, 2, bloc, reglage ((double) i / fs), nullptr, nullptr, nullptr);
    }
    return s;
}
} // namespace

TEST (Proprietes, SizeTypeAndPreDelayMovesAreClickFree)
{
    const double fs = 48000.0;
    // The first 0.3 s are left out, because the tail building up from nothing is not a steady
    // sine. This also keeps the start index above the peak window.
    const std::size_t n = (std::size_t) (4.0 * fs), depuis = (std::size_t) (0.3 * fs);
    // Bound: every step stays within 1.6 times the largest step a 200 Hz sine of the
    // local peak level can make. A delay switched without a crossfade steps by about
    // the signal's amplitude, some 30 times that.
    const double borne = 1.6;

    // The worst value with settings that do not move tells how much of the result comes from the
    // reverb and the measure themselves.
    double pireFixe = 0.0;
    for (int type = 0; type < 4; ++type)
    {
        const auto s = sinusBalaye (fs, n / 2, [type] (double) { auto r = essai::humide (type, 1.8f); return r; });
        pireFixe = std::max ({ pireFixe, sautRelatif (s.g, 200.0, fs, depuis), sautRelatif (s.d, 200.0, fs, depuis) });
    }

    struct Balayage { const char* nom; std::function<Reglages (double)> reglage; };
    // Size runs as a triangle from 100 down to 0 and back every 2 s. The type changes every 0.37
    // s, about ten times in 4 s, so each of the four steps between types occurs at least twice.
    // The pre-delay jumps between 0 and 151.25 ms, or 7260 samples. The last sweep overlaps all
    // three at unrelated periods, so moves start while others are still running.
    const Balayage balayages[] = {
        { "size", [] (double t) { auto r = essai::humide (2, 3.0f);
                                  r.taille = (float) std::round (100.0 * std::abs (std::fmod (t, 2.0) - 1.0)); return r; } },
        { "type", [] (double t) { auto r = essai::humide ((int) (t / 0.37) % 4, 1.8f); return r; } },
        { "pre-delay", [] (double t) { auto r = essai::humide (0, 1.8f);
                                       r.predelai = ((int) (t / 0.29) % 2) == 0 ? 0.0f : 151.25f; return r; } },
        { "all", [] (double t) { auto r = essai::humide ((int) (t / 0.41) % 4, 2.5f);
                                 r.taille = (float) std::round (100.0 * std::abs (std::fmod (t, 1.3) / 1.3 * 2.0 - 1.0));
                                 r.predelai = (float) (100.0 + 80.0 * std::sin (7.0 * t)); return r; } },
    };
    for (const auto& b : balayages)
    {
        const auto s = sinusBalaye (fs, n, b.reglage);
        const double pire = std::max (sautRelatif (s.g, 200.0, fs, depuis), sautRelatif (s.d, 200.0, fs, depuis));
        std::printf ("%s sweep: largest step %.3f of a clean sine's (fixed settings: %.3f)\n", b.nom, pire, pireFixe);
        EXPECT_LT (pire, borne) << b.nom;
    }
    // The same limit must hold without any move, or a failure above could not be blamed on the
    // sweep.
    EXPECT_LT (pireFixe, borne);
}

TEST (Proprietes, NonFiniteAndHugeInputsDoNotPoisonTheTail)
{
    // The reverb must hear exactly what a cleaned-up input would give: non-finite as 0,
    // huge values clamped to +-10000. Only the dry part of those samples differs.
    const float inf = std::numeric_limits<float>::infinity();
    struct Mauvais { std::size_t i; float brut, propre; };
    const Mauvais mauvais[] = { { 1000, std::numeric_limits<float>::quiet_NaN(), 0.0f }, { 2000, inf, 0.0f },
                                { 2500, -inf, 0.0f }, { 3000, 1e30f, 10000.0f }, { 3500, -3e38f, -10000.0f } };
    for (bool stereo : { true, false })
    {
        Stereo brut = musique (30000), propre = brut;
        for (const auto& m : mauvais)
        {
            brut.g[m.i] = m.brut;
            propre.g[m.i] = m.propre;
            if (stereo)
            {
                // The right channel gets its bad samples 7 later than the left, so each channel is
                // cleaned on its own while the other is still good.
                brut.d[m.i + 7] = m.brut;
                propre.d[m.i + 7] = m.propre;
            }
        }
        Reglages r;
        r.type = 2;
        r.mix = 30.0f;
        for (auto* s : { &brut, &propre })
        {
            Moteur m;
            m.preparer (48000.0, stereo ? 2 : 1);
            rendreAvecChangements (m, s->g.data(), stereo ? s->d.data() : nullptr, s->size(), { { 0, r } }, 512);
        }
        // True for samples whose dry part was altered in that channel. These are left out of the
        // comparison, since the two inputs differ there by design; all their successors must match
        // exactly.
        auto special = [&] (std::size_t i, int canal) {
            for (const auto& m : mauvais)
                if (i == m.i + (canal == 1 ? 7 : 0))
                    return true;
            return false;
        };
        for (std::size_t i = 0; i < brut.size(); ++i)
        {
            if (! special (i, 0))
            {
                ASSERT_EQ (brut.g[i], propre.g[i]) << (stereo ? "stereo " : "mono ") << i;
            }
            if (stereo && ! special (i, 1))
            {
                ASSERT_EQ (brut.d[i], propre.d[i]) << i;
            }
            ASSERT_TRUE (std::isfinite (propre.g[i]) && std::isfinite (propre.d[i])) << i;
        }
        // The dry path carries the sample as received.
        EXPECT_TRUE (std::isnan (brut.g[1000]));
        // Infinity times the dry gain stays infinite, and a finite wet part does not change it.
        // This also shows that the engine cleans its own copy of the input and not the host's
        // samples.
        EXPECT_EQ (brut.g[2000], inf);
        EXPECT_EQ (brut.g[2500], -inf);
        EXPECT_TRUE (std::isfinite (brut.g[3000]));
    }
}

TEST (Proprietes, SampleRateChangesKeepTheTailFiniteAndDecaying)
{
    Moteur m;
    Reglages r = essai::humide (2, 1.0f);
    for (double fs : { 44100.0, 96000.0, 22050.0 })
    {
        SCOPED_TRACE ("fs " + std::to_string (fs));
        // The same engine is prepared again at each rate, up and then down, so buffers and
        // coefficients must follow both a larger and a smaller size.
        m.preparer (fs, 2);
        EXPECT_EQ (MoteurInspecteur { m }.frequence(), fs);
        const auto n = (std::size_t) (2.0 * fs), salve = (std::size_t) (0.3 * fs);
        Stereo s (n);
        const auto b = essai::bruit (salve, 0.5f, 9);
        std::copy (b.begin(), b.end(), s.g.begin());
        std::copy (b.begin(), b.end(), s.d.begin());
        essai::rendre (m, s, r, 512);
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns a number.
        auto energie = [&] (double t0, double t1) {
            double e = 0.0;
            for (auto i = (std::size_t) (t0 * fs); i < (std::size_t) (t1 * fs); ++i)
            {
                EXPECT_TRUE (std::isfinite (s.g[i]) && std::isfinite (s.d[i]));
                e += (double) s.g[i] * s.g[i] + (double) s.d[i] * s.d[i];
            }
            return e;
        };
        // The first window opens as the 0.3 s burst ends, so it holds tail alone, and the second
        // covers the last 0.2 s of the render.
        const double debut = energie (0.3, 0.5), fin = energie (1.8, 2.0);
        EXPECT_GT (debut, 1.0);
        // 1.3 s later at a 1 s decay: about 78 dB down; demand 50.
        EXPECT_LT (fin, debut * 1e-5);
    }
}

TEST (Proprietes, MonoIsTheStereoWetPairFoldedDown)
{
    const std::size_t n = 24000;
    const auto source = musique (n);
    Reglages r = essai::humide (0, 1.8f);
    r.predelai = 15.0f;

    Stereo s;
    // The stereo engine hears the mono source on both sides, so the two engines are driven by the
    // same signal and only the fold-down differs.
    s.g = s.d = source.g;
    Moteur st;
    st.preparer (48000.0, 2);
    essai::rendre (st, s, r, 256);

    // Width must not matter in mono: it changes the difference between the sides, which cancels in
    // their sum. One stereo render therefore serves as the reference for both widths.
    for (float largeur : { 100.0f, 0.0f })
    {
        r.largeur = largeur;
        std::vector<float> mono = source.g;
        Moteur mo;
        mo.preparer (48000.0, 1);
        rendreAvecChangements (mo, mono.data(), nullptr, n, { { 0, r } }, 256);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR (mono[i], (s.g[i] + s.d[i]) * 0.70710678, 1e-5) << "width " << largeur << " sample " << i;
    }
}

TEST (Proprietes, SilentRightInputStillGetsATail)
{
    Stereo s (48000);
    s.g[0] = 1.0f;
    Moteur m;
    m.preparer (48000.0, 2);
    essai::rendre (m, s, essai::humide (2, 2.0f), 512);
    double eg = 0.0, ed = 0.0;
    // The first 0.2 s are skipped so that the late tail is compared and not the early reflections.
    for (std::size_t i = 9600; i < s.size(); ++i)
    {
        eg += s.g[i] * s.g[i];
        ed += s.d[i] * s.d[i];
    }
    // A right side at least 10 dB below the left at worst shows that the network spreads an input
    // heard on one side over both outputs.
    EXPECT_GT (ed, 0.1 * eg);
}

TEST (Proprietes, DuckingLowersTheWetSignalAndReportsIt)
{
    // Loud steady input: at Ducking 0 the gain stays 1 and nothing is reported; at
    // 100 % the wet output drops by the reported reduction (20 dB when the input holds
    // its own peak level).
    const std::size_t n = 48000;
    const auto b = essai::bruit (n, 0.9f, 4);
    double energie[2] = {};
    for (int k = 0; k < 2; ++k)
    {
        Reglages r = essai::humide (0, 1.8f);
        r.ducking = k == 0 ? 0.0f : 100.0f;
        Stereo s;
        s.g = s.d = b;
        std::vector<float> mesures[3];
        Moteur m;
        m.preparer (48000.0, 2);
        rendreAvecChangements (m, s.g.data(), s.d.data(), n, { { 0, r } }, 512, mesures);
        if (k == 0)
        {
            // The reported reduction must be exactly 0, not just small, when Ducking is off.
            for (auto v : mesures[2])
                ASSERT_EQ (v, 0.0f);
            EXPECT_EQ (MoteurInspecteur { m }.gainDucking(), 1.0);
        }
        else
        {
            EXPECT_NEAR (mesures[2][n - 1], 20.0f, 0.5f);
            EXPECT_NEAR (MoteurInspecteur { m }.gainDucking(), 0.1, 0.01);
        }
        // Just the second half is summed, once the tail has built up and the ducking gain has
        // settled.
        for (std::size_t i = n / 2; i < n; ++i)
            energie[k] += (double) s.g[i] * s.g[i];
    }
    // A gain of 0.1 is 0.01 in energy, or -20 dB, so the output must agree with the reduction
    // reported above.
    EXPECT_NEAR (10.0 * std::log10 (energie[1] / energie[0]), -20.0, 1.0);
}

// The decay curves of the pictures (--plot) measured on synthetic responses whose decay
// is known: exponentially decaying noise, long and cut short.

#include "Decroissances.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Stereo noise decaying by 60 dB every `rt60` seconds from the amplitude `debut`, the
// same noise whatever the length.
juce::AudioBuffer<float> bruitDecroissant (double frequence, double rt60, double dureeS, float debut)
{
    const int n = (int) std::lround (dureeS * frequence);
    juce::AudioBuffer<float> b (2, n);
    juce::Random hasard (7);
    for (int i = 0; i < n; ++i)
    {
        const double enveloppe = debut * std::pow (10.0, -3.0 * (i / frequence) / rt60);
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (float) (enveloppe * (hasard.nextFloat() * 2.0f - 1.0f)));
    }
    return b;
}
} // namespace

// A response cut before it has faded: every band's curve is drawn only where the end of
// the backward integration lowers it by at most BIAIS_MAX_DB (checked against the same
// noise left to fade), and is not cut much earlier than that. The response is faint
// (-100 dBFS at first, the level of a long hall's low bands): the bands are followed
// down without any value taken for zero.
TEST (Decroissances, CoupeeOuLaFinLesFausse)
{
    const double fs = 48000.0, rt60 = 3.0, coupe = 2.5;
    const auto longue = rendu::mesurerDecroissances (bruitDecroissant (fs, rt60, 12.0, 1e-5f), fs);
    const auto courte = rendu::mesurerDecroissances (bruitDecroissant (fs, rt60, coupe, 1e-5f), fs);
    ASSERT_EQ (longue.size(), courte.size());
    // The energy missing at t lowers the curve by 1 dB where what remains is 10^0.1 - 1
    // times it: 10 log10 (1 / (1 - 10^-0.1)) dB above the cut on the decay line.
    const double attendueS = coupe - 10.0 * std::log10 (1.0 / (1.0 - std::pow (10.0, -0.1))) * rt60 / 60.0;
    for (size_t b = 0; b < courte.size(); ++b)
    {
        const auto& c = courte[b].edcDb;
        const auto& l = longue[b].edcDb;
        const auto f = courte[b].frequence;
        EXPECT_NEAR (courte[b].rt60, rt60, 0.03 * rt60) << f;
        EXPECT_NEAR (longue[b].rt60, rt60, 0.03 * rt60) << f;
        ASSERT_LE (c.size(), l.size()) << f;
        double ecartMax = 0.0;
        for (size_t k = 0; k < c.size(); ++k)
            ecartMax = std::max (ecartMax, (double) std::abs (c[k] - l[k]));
        EXPECT_LE (ecartMax, rendu::BIAIS_MAX_DB + 0.1) << f;
        EXPECT_GE ((double) c.size() / 1000.0, attendueS - 0.15) << f;
        // The long response reaches far below the plot's floor, no curve plunges.
        ASSERT_FALSE (l.empty());
        EXPECT_LT (l.back(), rendu::PLANCHER_DB) << f;
        for (size_t k = 100; k < l.size(); k += 100)
            EXPECT_GT (l[k] - l[k - 100], -3.0 * 0.1 * 60.0 / rt60) << f << " à " << k << " ms";
    }
}

#include "Demo.h"

#include <cmath>
#include <vector>

namespace rendu
{
namespace
{
constexpr double PI = 3.14159265358979323846;

// Adds a mono voice into the stereo buffer at time t (seconds), panned from -1 (left)
// to +1 (right) with equal power.
void poser (juce::AudioBuffer<float>& sortie, const std::vector<float>& voix, double t, double pan)
{
    const int debut = (int) std::lround (t * DEMO_FREQUENCE);
    const double angle = (pan + 1.0) * PI / 4.0;
    const float g[2] = { (float) std::cos (angle), (float) std::sin (angle) };
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < voix.size() && debut + (int) i < sortie.getNumSamples(); ++i)
            sortie.addSample (c, debut + (int) i, voix[i] * g[c]);
}

// Short fades at both ends so that no voice starts or stops with a click.
void adoucir (std::vector<float>& v, double attaqueS, double relacheS)
{
    const auto a = std::min (v.size(), (size_t) (attaqueS * DEMO_FREQUENCE));
    const auto r = std::min (v.size(), (size_t) (relacheS * DEMO_FREQUENCE));
    for (size_t i = 0; i < a; ++i)
        v[i] *= (float) i / (float) a;
    for (size_t i = 0; i < r; ++i)
        v[v.size() - 1 - i] *= (float) i / (float) r;
}

// A plucked string: a noise burst circulating in a delay line one period long, each
// pass through a two-point average (Karplus-Strong).
std::vector<float> pincer (double frequence, double dureeS, juce::Random& hasard)
{
    const int periode = std::max (2, (int) std::lround (DEMO_FREQUENCE / frequence));
    std::vector<float> corde ((size_t) periode);
    float precedent = 0.0f;
    for (auto& e : corde)
    {
        // Slightly low-passed noise: a softer pluck.
        const float bruit = hasard.nextFloat() * 2.0f - 1.0f;
        e = 0.6f * bruit + 0.4f * precedent;
        precedent = e;
    }

    std::vector<float> v ((size_t) (dureeS * DEMO_FREQUENCE));
    size_t k = 0;
    for (auto& s : v)
    {
        const size_t suivant = (k + 1) % corde.size();
        s = corde[k];
        corde[k] = 0.4985f * (corde[k] + corde[suivant]);
        k = suivant;
    }
    adoucir (v, 0.0005, 0.02);
    return v;
}

// A struck bar or bell: inharmonic partials, each with its own exponential decay.
std::vector<float> frapper (double frequence, double dureeS, double tenueS)
{
    static constexpr double RAPPORTS[] = { 1.0, 2.756, 5.404, 8.933 };
    static constexpr double NIVEAUX[] = { 1.0, 0.5, 0.25, 0.12 };
    std::vector<float> v ((size_t) (dureeS * DEMO_FREQUENCE));
    for (size_t i = 0; i < v.size(); ++i)
    {
        const double t = (double) i / DEMO_FREQUENCE;
        double s = 0.0;
        for (int p = 0; p < 4; ++p)
            s += NIVEAUX[p] * std::sin (2.0 * PI * frequence * RAPPORTS[p] * t) * std::exp (-t * (1.0 + p) / tenueS);
        v[i] = (float) (0.5 * s);
    }
    adoucir (v, 0.002, 0.03);
    return v;
}
} // namespace

juce::AudioBuffer<float> creerDemo()
{
    juce::AudioBuffer<float> demo (2, (int) (7.0 * DEMO_FREQUENCE));
    demo.clear();
    juce::Random hasard (20260101);

    // Phrase 1: a rising plucked arpeggio, then a gap.
    const double arpege[] = { 220.0, 329.63, 440.0, 554.37, 659.26 };
    for (int i = 0; i < 5; ++i)
        poser (demo, pincer (arpege[i], 0.35, hasard), 0.25 * i, -0.6 + 0.3 * i);

    // Phrase 2: struck bars and a bell, then a gap.
    poser (demo, frapper (261.63, 0.6, 0.15), 2.4, -0.3);
    poser (demo, frapper (392.0, 0.6, 0.15), 2.7, 0.3);
    poser (demo, frapper (1046.5, 1.0, 0.35), 3.1, 0.0);

    // Phrase 3: a strummed chord, cut short, then silence to the end.
    const double accord[] = { 146.83, 220.0, 293.66, 349.23, 440.0 };
    for (int i = 0; i < 5; ++i)
        poser (demo, pincer (accord[i], 0.5, hasard), 5.0 + 0.03 * i, -0.5 + 0.25 * i);

    const float crete = demo.getMagnitude (0, demo.getNumSamples());
    if (crete > 0.0f)
        demo.applyGain (0.5f / crete); // -6 dBFS
    return demo;
}
} // namespace rendu

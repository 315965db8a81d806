#include "Decroissances.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace rendu
{
namespace
{
// Energy of one octave band: two band-pass sections (a fourth-order band) per channel,
// in double precision and without snapping small values to zero (as JUCE's float
// filters do below 1e-8), so that a band is followed down through a long tail.
std::vector<double> energieBande (const juce::AudioBuffer<float>& ir, double frequence, double centre)
{
    std::vector<double> e ((size_t) ir.getNumSamples(), 0.0);
    if (centre >= 0.45 * frequence)
        return e;
    // The band-pass of the audio EQ cookbook (constant 0 dB peak), Q = sqrt 2.
    const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * centre / frequence);
    const double inverseQ = 1.0 / std::sqrt (2.0);
    const double c = 1.0 / (1.0 + inverseQ * n + n * n);
    const double b0 = c * n * inverseQ, a1 = c * 2.0 * (1.0 - n * n), a2 = c * (1.0 - inverseQ * n + n * n);
    struct Section
    {
        double v1 = 0.0, v2 = 0.0;
    };
    for (int canal = 0; canal < ir.getNumChannels(); ++canal)
    {
        Section sections[2];
        const float* x = ir.getReadPointer (canal);
        for (int i = 0; i < ir.getNumSamples(); ++i)
        {
            double y = x[i];
            for (auto& s : sections)
            {
                // Transposed direct form II; b1 is 0 and b2 is -b0.
                const double entree = y;
                y = b0 * entree + s.v1;
                s.v1 = -a1 * y + s.v2;
                s.v2 = -b0 * entree - a2 * y;
            }
            e[(size_t) i] += y * y;
        }
    }
    return e;
}

// RT60 from the straight line fitted to the curve between -5 dB and -35 dB (T30), or
// -25 dB (T20) when the curve does not reach -35 dB well before its end; unmeasurable
// (rt60 0) when neither range is there.
Ajustement ajuster (const std::vector<float>& edcDb)
{
    const auto n = edcDb.size();
    for (const double bas : { -35.0, -25.0 })
    {
        double st = 0, sy = 0, stt = 0, sty = 0;
        int k = 0;
        bool atteint = false;
        for (size_t i = 0; i < n; ++i)
        {
            const double y = edcDb[i];
            if (y <= bas)
            {
                atteint = i < n - n / 10;
                break;
            }
            if (y <= -5.0)
            {
                const double t = (double) i / 1000.0;
                st += t, sy += y, stt += t * t, sty += t * y, ++k;
            }
        }
        if (! atteint || k < 5)
            continue;
        const double pente = (k * sty - st * sy) / (k * stt - st * st);
        if (pente < 0.0)
            return { -60.0 / pente, pente, (sy - pente * st) / k, bas };
    }
    return {};
}

} // namespace

std::vector<Decroissance> mesurerDecroissances (const juce::AudioBuffer<float>& ir, double frequence)
{
    std::vector<Decroissance> bandes;
    const int pasMs = std::max (1, (int) std::lround (frequence / 1000.0));
    // Where the response ends: its last sample that is not zero (the processor ends a
    // tail that has faded out with exact zeros).
    int fin = ir.getNumSamples();
    auto nul = [&] (int i)
    {
        for (int c = 0; c < ir.getNumChannels(); ++c)
            if (ir.getSample (c, i) != 0.0f)
                return false;
        return true;
    };
    while (fin > 1 && nul (fin - 1))
        --fin;
    const double finS = fin / frequence;
    for (const double centre : BANDES_HZ)
    {
        Decroissance d;
        d.frequence = centre;
        auto e = energieBande (ir, frequence, centre);
        // Schroeder's backward integration: the energy still to come at each instant.
        for (size_t i = e.size(); i-- > 1;)
            e[i - 1] += e[i];
        const double debut = e.empty() ? 0.0 : e[0];
        for (size_t i = 0; debut > 0.0 && i < e.size(); i += (size_t) pasMs)
            d.edcDb.push_back ((float) (10.0 * std::log10 (std::max (e[i] / debut, 1e-12))));
        d.ajustement = ajuster (d.edcDb);
        d.rt60 = d.ajustement.rt60;
        // The integration stops where the response does: each point lacks the energy that
        // would have come after. That energy, read off the fitted line at the end, is
        // small against the early points and not against the last ones; the curve is
        // drawn as far as it lowers a point by at most BIAIS_MAX_DB.
        if (d.rt60 > 0.0)
        {
            const double manque = std::pow (10.0, (d.ajustement.origine + d.ajustement.pente * finS) / 10.0);
            const double seuil = manque / (std::pow (10.0, BIAIS_MAX_DB / 10.0) - 1.0);
            size_t garde = 0;
            while (garde < d.edcDb.size() && std::pow (10.0, d.edcDb[garde] / 10.0) >= seuil)
                ++garde;
            d.edcDb.resize (garde);
        }
        bandes.push_back (std::move (d));
    }
    return bandes;
}
} // namespace rendu

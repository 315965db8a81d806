#pragma once

// Deterministic music-like stereo test signal for the engine benchmarks: plucked
// tones with a little noise, different on the two channels.

#include <cmath>
#include <cstdint>
#include <vector>

namespace banc
{
inline void musique (std::vector<float>& g, std::vector<float>& d, std::size_t n, double fs)
{
    g.assign (n, 0.0f);
    d.assign (n, 0.0f);
    const double notes[] = { 220.0, 277.18, 329.63, 440.0, 164.81, 98.0 };
    std::uint32_t graine = 1;
    for (std::size_t i = 0; i < n; ++i)
    {
        double v = 0.0, w = 0.0;
        for (int k = 0; k < 6; ++k)
        {
            const double periode = 0.41 * fs * (1.0 + 0.27 * k);
            const double t = std::fmod ((double) i + k * 1931.0, periode) / fs;
            const double note = 0.15 * std::exp (-5.0 * t) * std::sin (2.0 * M_PI * notes[k] * t);
            v += note * (k % 2 == 0 ? 1.0 : 0.6);
            w += note * (k % 2 == 0 ? 0.6 : 1.0);
        }
        graine = graine * 1664525u + 1013904223u;
        const double bruit = 0.02 * ((double) (graine >> 8) / 8388608.0 - 1.0);
        g[i] = (float) (v + bruit);
        d[i] = (float) (w - bruit);
    }
}

// n samples of white noise (+-0.5, different on the two channels) for the first
// `duree` samples, silence after.
inline void bruit (std::vector<float>& g, std::vector<float>& d, std::size_t n, std::size_t duree)
{
    g.assign (n, 0.0f);
    d.assign (n, 0.0f);
    std::uint32_t graine = 7;
    const auto tirer = [&graine]
    {
        graine = graine * 1664525u + 1013904223u;
        return (float) ((double) (graine >> 8) / 16777216.0 - 0.5);
    };
    for (std::size_t i = 0; i < duree && i < n; ++i)
    {
        g[i] = tirer();
        d[i] = tirer();
    }
}
} // namespace banc

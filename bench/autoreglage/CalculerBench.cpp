// Time of one Auto analysis on a full capture: six seconds of 48 kHz stereo.

#include "autoreglage/AutoReverbe.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
juce::AudioBuffer<float> capture()
{
    constexpr double fs = 48000.0;
    juce::AudioBuffer<float> b (2, 288000);
    std::mt19937 g (1);
    std::uniform_real_distribution<float> bruit (-1.0f, 1.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / fs;
            const double coup = std::exp (-std::fmod (t, 0.25) / 0.03);
            b.setSample (c, i, (float) (0.3 * std::sin (2 * 3.14159265358979 * 110.0 * t) + 0.2 * coup * bruit (g)));
        }
    return b;
}

void calculerSixSecondes (benchmark::State& etat)
{
    const auto b = capture();
    const bool toutWet = etat.range (0) != 0;
    for (auto _ : etat)
        benchmark::DoNotOptimize (reverbe::autoreverbe::calculer (b, 48000.0, {}, 120.0, toutWet));
}
} // namespace

// 0: Mix computed (two passes of the engine); 1: 100 % Wet, features only.
BENCHMARK (calculerSixSecondes)
    ->Arg (0)
    ->Arg (1)
    ->Unit (benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

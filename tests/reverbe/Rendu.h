#pragma once

// Small rendering helpers shared by the engine tests.

#include "reverbe/Moteur.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace essai
{
struct Stereo
{
    std::vector<float> g, d;
    explicit Stereo (std::size_t n = 0) : g (n, 0.0f), d (n, 0.0f) {}
    std::size_t size() const { return g.size(); }
};

// Deterministic white noise in [-a, a].
inline std::vector<float> bruit (std::size_t n, float a, std::uint32_t graine = 1)
{
    std::vector<float> v (n);
    for (auto& x : v)
    {
        graine = graine * 1664525u + 1013904223u;
        x = a * ((float) (graine >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// Runs the engine over a whole stereo buffer in place, in blocks of at most `bloc`.
inline void rendre (reverbe::Moteur& m, Stereo& s, const reverbe::Reglages& r, int bloc, std::size_t debut = 0,
                    std::size_t fin = SIZE_MAX)
{
    fin = std::min (fin, s.size());
    for (std::size_t i = debut; i < fin;)
    {
        const int n = (int) std::min<std::size_t> ((std::size_t) bloc, fin - i);
        float* canaux[2] = { s.g.data() + i, s.d.data() + i };
        m.traiter (canaux, 2, n, r, nullptr, nullptr, nullptr);
        i += (std::size_t) n;
    }
}

inline reverbe::Reglages humide (int type, float duree)
{
    reverbe::Reglages r;
    r.type = type;
    r.duree = duree;
    r.predelai = 0.0f;
    r.graves = 20.0f;
    r.aigus = 20000.0f;
    r.toutwet = true;
    return r;
}
} // namespace essai

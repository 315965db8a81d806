// Cost of Moteur::traiter at 48 kHz, block 256, in nanoseconds per stereo frame
// ("ns/trame") and real-time factor ("temps_reel": how many times faster than real time).

#include "Signal.h"
#include "Chemin.h"
#include "reverbe/Moteur.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
constexpr double FS = 48000.0;
constexpr int BLOC = 256;

enum class Entree
{
    musique,
    silence
};

struct Banc
{
    std::unique_ptr<reverbe::Moteur> moteur = std::make_unique<reverbe::Moteur>();
    std::vector<float> g, d;
    std::vector<float> tg = std::vector<float> (BLOC), td = std::vector<float> (BLOC);
    std::vector<float> mesures[3] = { std::vector<float> (BLOC), std::vector<float> (BLOC), std::vector<float> (BLOC) };
    std::size_t position = 0;
    int canaux = 2;

    explicit Banc (int nbCanaux) : canaux (nbCanaux)
    {
        banc::musique (g, d, (std::size_t) (10 * FS), FS);
        banc::choisirChemin (*moteur);
        moteur->preparer (FS, canaux);
    }

    void bloc (const reverbe::Reglages& r, Entree entree)
    {
        if (entree == Entree::musique)
        {
            std::memcpy (tg.data(), g.data() + position, BLOC * sizeof (float));
            std::memcpy (td.data(), d.data() + position, BLOC * sizeof (float));
            position += BLOC;
            if (position + BLOC > g.size())
                position = 0;
        }
        else
        {
            std::fill (tg.begin(), tg.end(), 0.0f);
            std::fill (td.begin(), td.end(), 0.0f);
        }
        float* c[2] = { tg.data(), td.data() };
        moteur->traiter (c, canaux, BLOC, r, mesures[0].data(), mesures[1].data(), mesures[2].data());
    }
};

void compter (benchmark::State& etat)
{
    const auto trames = (double) etat.iterations() * BLOC;
    etat.counters["ns/trame"] =
        benchmark::Counter (trames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    etat.counters["temps_reel"] = benchmark::Counter (trames / FS, benchmark::Counter::kIsRate);
}

reverbe::Reglages reglagesType (int type)
{
    reverbe::Reglages r;
    r.type = type;
    return r;
}

// Each type at the default settings, stereo music.
void Type (benchmark::State& etat)
{
    Banc b (2);
    const auto r = reglagesType ((int) etat.range (0));
    for (int i = 0; i < 200; ++i)
        b.bloc (r, Entree::musique);
    for (auto _ : etat)
        b.bloc (r, Entree::musique);
    compter (etat);
}
BENCHMARK (Type)->DenseRange (0, 3)->ArgName ("type");

// Mono in, mono out (both chains still run).
void Mono (benchmark::State& etat)
{
    Banc b (1);
    const auto r = reglagesType (1);
    for (auto _ : etat)
        b.bloc (r, Entree::musique);
    compter (etat);
}
BENCHMARK (Mono);

// Size swept continuously: a network crossfade almost all the time.
void BalayageTaille (benchmark::State& etat)
{
    Banc b (2);
    auto r = reglagesType (2);
    int pas = 0;
    for (auto _ : etat)
    {
        r.taille = (float) std::abs ((pas++ % 200) - 100);
        b.bloc (r, Entree::musique);
    }
    compter (etat);
}
BENCHMARK (BalayageTaille);

// Tail: music, then silent input while the reverb rings out (measured over the first
// 2 s after the input stops, then again from the start).
void Queue (benchmark::State& etat)
{
    Banc b (2);
    const auto r = reglagesType ((int) etat.range (0));
    int bloc = 0;
    for (auto _ : etat)
    {
        if (bloc == 0)
        {
            etat.PauseTiming();
            for (int i = 0; i < 400; ++i)
                b.bloc (r, Entree::musique);
            etat.ResumeTiming();
        }
        b.bloc (r, Entree::silence);
        bloc = (bloc + 1) % 375; // 2 s
    }
    compter (etat);
}
BENCHMARK (Queue)->Arg (1)->Arg (2)->ArgName ("type");

// Long silence: the tail has died away completely (60 s of silence first).
void Silence (benchmark::State& etat)
{
    Banc b (2);
    const auto r = reglagesType (1);
    for (int i = 0; i < 200; ++i)
        b.bloc (r, Entree::musique);
    for (int i = 0; i < (int) (60 * FS / BLOC); ++i)
        b.bloc (r, Entree::silence);
    for (auto _ : etat)
        b.bloc (r, Entree::silence);
    compter (etat);
}
BENCHMARK (Silence);
} // namespace

namespace
{
// Decay lowered from 1.8 s to 0.3 s long ago: the smoothed gain of the last two
// diffusers has glided toward zero for a minute.
void DecayAbaissee (benchmark::State& etat)
{
    Banc b (2);
    auto r = reglagesType (0);
    for (int i = 0; i < 200; ++i)
        b.bloc (r, Entree::musique);
    r.duree = 0.3f;
    for (int i = 0; i < (int) (60 * FS / BLOC); ++i)
        b.bloc (r, Entree::musique);
    for (auto _ : etat)
        b.bloc (r, Entree::musique);
    compter (etat);
}
BENCHMARK (DecayAbaissee);

// The same decay from the start, for comparison.
void DecayCourte (benchmark::State& etat)
{
    Banc b (2);
    auto r = reglagesType (0);
    r.duree = 0.3f;
    for (int i = 0; i < (int) (60 * FS / BLOC); ++i)
        b.bloc (r, Entree::musique);
    for (auto _ : etat)
        b.bloc (r, Entree::musique);
    compter (etat);
}
BENCHMARK (DecayCourte);
} // namespace

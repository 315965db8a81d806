// The engine alone under automation: 48 kHz stereo music-like audio through
// Moteur::traiter in blocks of 256, Size and Decay switched between two values every
// N blocks, each block's thread CPU time measured apart. Prints, per pass, the median
// block, the 99th percentile, the worst and worst / median, and the mean block at each
// place of the switching cycle (place 0: the block that gets the new settings), which
// shows which block of the cycle carries the cost.
//
//   pire_bloc [type] [taille A:B] [duree A:B] [tous N] [passages P] [secondes S]
//   pire_bloc 2 30:70 1.5:3 10 5 30
//
// PIRE_BLOC_TEMPS in the environment writes every block to the standard error, one
// "pass block thread_ns wall_ns context_switches" line each: a block whose wall time
// exceeds its thread time by far, with a context switch, was preempted. Under callgrind, --toggle-collect='changement*'
// counts the blocks that get new settings alone, 'suivant*' the blocks right after
// them (the same crossfade and glides, no new settings) and 'ordinaire*' the others;
// the instructions over the calls give one such block's cost (changement.sh):
//
//   valgrind --tool=callgrind --toggle-collect='changement*' build/bench/reverbe/pire_bloc 2 30:70 1.5:3 10 1 3

#include "Signal.h"
#include "reverbe/Moteur.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace
{
constexpr double FS = 48000.0;
constexpr int BLOC = 256;
constexpr int CHAUFFE = 100;

struct Rendu
{
    reverbe::Moteur moteur;
    std::vector<float> tg = std::vector<float> (BLOC), td = std::vector<float> (BLOC);
    std::vector<float> mesures[3] = { std::vector<float> (BLOC), std::vector<float> (BLOC), std::vector<float> (BLOC) };
};

double ns (clockid_t horloge)
{
    timespec t {};
    clock_gettime (horloge, &t);
    return (double) t.tv_sec * 1e9 + (double) t.tv_nsec;
}

double nsFil()
{
    return ns (CLOCK_THREAD_CPUTIME_ID);
}

// Voluntary and involuntary context switches of the calling thread so far.
long commutations()
{
    rusage u {};
    getrusage (RUSAGE_THREAD, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

void deux (const char* texte, float& a, float& b)
{
    if (std::sscanf (texte, "%f:%f", &a, &b) != 2)
    {
        std::fprintf (stderr, "pire_bloc : A:B attendu (reçu « %s »)\n", texte);
        std::exit (2);
    }
}

double mediane (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

// One block, in place; two names so that callgrind can count each kind apart (noipa:
// the compiler must not fold the two identical bodies into one).
__attribute__ ((noipa)) void changement (Rendu& r, const reverbe::Reglages& reglages)
{
    float* c[2] = { r.tg.data(), r.td.data() };
    r.moteur.traiter (c, 2, BLOC, reglages, r.mesures[0].data(), r.mesures[1].data(), r.mesures[2].data());
}

__attribute__ ((noipa)) void suivant (Rendu& r, const reverbe::Reglages& reglages)
{
    float* c[2] = { r.tg.data(), r.td.data() };
    r.moteur.traiter (c, 2, BLOC, reglages, r.mesures[0].data(), r.mesures[1].data(), r.mesures[2].data());
}

__attribute__ ((noipa)) void ordinaire (Rendu& r, const reverbe::Reglages& reglages)
{
    float* c[2] = { r.tg.data(), r.td.data() };
    r.moteur.traiter (c, 2, BLOC, reglages, r.mesures[0].data(), r.mesures[1].data(), r.mesures[2].data());
}

int main (int argc, char** argv)
{
    reverbe::Reglages r;
    r.type = argc > 1 ? std::atoi (argv[1]) : 2;
    float tailleA = 30.0f, tailleB = 70.0f, dureeA = 1.5f, dureeB = 3.0f;
    if (argc > 2)
        deux (argv[2], tailleA, tailleB);
    if (argc > 3)
        deux (argv[3], dureeA, dureeB);
    const int tous = std::max (1, argc > 4 ? std::atoi (argv[4]) : 10);
    const int passages = std::max (1, argc > 5 ? std::atoi (argv[5]) : 5);
    const double secondes = argc > 6 ? std::atof (argv[6]) : 30.0;

    std::vector<float> g, d;
    banc::musique (g, d, (std::size_t) (secondes * FS), FS);
    const std::size_t blocs = g.size() / BLOC;
    if (blocs <= (std::size_t) CHAUFFE)
        return 2;

    static Rendu rendu;
    rendu.moteur.preparer (FS, 2);
    const bool detail = std::getenv ("PIRE_BLOC_TEMPS") != nullptr;
    std::vector<double> temps (blocs), murs (blocs), rapports;
    std::vector<long> commutes (blocs);
    std::vector<double> parPlace ((std::size_t) tous);
    for (int p = 0; p < passages; ++p)
    {
        for (std::size_t b = 0; b < blocs; ++b)
        {
            const bool versB = (b / (std::size_t) tous) % 2 == 1;
            r.taille = versB ? tailleB : tailleA;
            r.duree = versB ? dureeB : dureeA;
            std::copy_n (g.begin() + (long) (b * BLOC), BLOC, rendu.tg.begin());
            std::copy_n (d.begin() + (long) (b * BLOC), BLOC, rendu.td.begin());
            const long c0 = detail ? commutations() : 0;
            const double m0 = detail ? ns (CLOCK_MONOTONIC) : 0.0;
            const double t0 = nsFil();
            if (b % (std::size_t) tous == 0)
                changement (rendu, r);
            else if (b % (std::size_t) tous == 1)
                suivant (rendu, r);
            else
                ordinaire (rendu, r);
            temps[b] = nsFil() - t0;
            if (detail)
            {
                murs[b] = ns (CLOCK_MONOTONIC) - m0;
                commutes[b] = commutations() - c0;
            }
        }
        for (std::size_t b = 0; detail && b < blocs; ++b)
            std::fprintf (stderr, "%d %zu %.0f %.0f %ld\n", p, b, temps[b], murs[b], commutes[b]);
        const std::vector<double> mesures (temps.begin() + CHAUFFE, temps.end());
        std::vector<double> tries = mesures;
        std::sort (tries.begin(), tries.end());
        const double med = tries[tries.size() / 2] / 1000.0;
        const double p99 = tries[(std::size_t) std::ceil (0.99 * (double) tries.size()) - 1] / 1000.0;
        const double pire = tries.back() / 1000.0;
        rapports.push_back (pire / med);
        std::fill (parPlace.begin(), parPlace.end(), 0.0);
        for (std::size_t b = CHAUFFE; b < blocs; ++b)
            parPlace[b % (std::size_t) tous] += temps[b] / 1000.0;
        std::printf ("passage %d : médiane %.2f µs, p99 %.2f µs, pire %.2f µs, pire ÷ médiane %.2f ; par place :",
                     p + 1, med, p99, pire, pire / med);
        for (double x : parPlace)
            std::printf (" %.1f", x / (double) (blocs - CHAUFFE) * (double) tous);
        std::printf ("\n");
    }
    std::printf ("resultat pire_sur_mediane=%.3f chemin=%s\n", mediane (rapports), reverbe::Moteur::cheminCalcul());
    return 0;
}

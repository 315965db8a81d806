// A small fixed render for instruction counts under callgrind: 2 s of 48 kHz stereo
// music-like audio through Moteur::traiter in blocks of 256, after 0.5 s of warm-up.
//
//   valgrind --tool=callgrind --callgrind-out-file=/tmp/rendu.cg
//       --toggle-collect='reverbe::Moteur::traiter*' build/bench/reverbe/rendu_fixe [type] [silence|balayage]
//   callgrind_annotate /tmp/rendu.cg | head -20
//
// Instructions per stereo frame = the total Ir / 96000 (the program prints the frame count).

#include "Signal.h"
#include "reverbe/Moteur.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    const double fs = 48000.0;
    const int bloc = 256;
    const int type = argc > 1 ? std::atoi (argv[1]) : 1;
    const bool silence = argc > 2 && std::strcmp (argv[2], "silence") == 0;
    const bool balayage = argc > 2 && std::strcmp (argv[2], "balayage") == 0;
    std::vector<float> g, d;
    banc::musique (g, d, (std::size_t) (2.5 * fs), fs);
    if (silence)
        std::fill (g.begin() + (std::ptrdiff_t) (0.5 * fs), g.end(), 0.0f),
            std::fill (d.begin() + (std::ptrdiff_t) (0.5 * fs), d.end(), 0.0f);

    static reverbe::Moteur moteur;
    moteur.preparer (fs, 2);
    reverbe::Reglages r;
    r.type = type;
    std::vector<float> mesures[3] = { std::vector<float> (bloc), std::vector<float> (bloc), std::vector<float> (bloc) };
    double somme = 0.0;
    int pas = 0;
    for (std::size_t i = 0; i + bloc <= g.size(); i += bloc)
    {
        if (balayage) // Size swept back and forth: network crossfades almost all the time
            r.taille = (float) std::abs ((pas++ % 200) - 100);
        float* c[2] = { g.data() + i, d.data() + i };
        moteur.traiter (c, 2, bloc, r, mesures[0].data(), mesures[1].data(), mesures[2].data());
        somme += (double) g[i] + (double) d[i];
    }
    std::printf ("frames %zu (warm-up included), checksum %.9g\n", g.size() / bloc * bloc, somme);
    return 0;
}

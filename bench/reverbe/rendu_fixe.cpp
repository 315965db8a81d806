// A small fixed render for instruction counts under callgrind: 48 kHz stereo music-like
// audio through Moteur::traiter in blocks of 256. Only the calls made from mesurer()
// are meant to be counted:
//
//   valgrind --tool=callgrind --callgrind-out-file=/tmp/rendu.cg --toggle-collect='mesurer*'
//       build/bench/reverbe/rendu_fixe [type] [queue|silence|balayage]
//   callgrind_annotate /tmp/rendu.cg | head -20
//
// Cases: music (2.5 s, all counted); queue: 0.5 s of music then 2 s of silence while
// the tail rings (all counted); silence: the same, then 30 s of silence uncounted and
// 2 s counted, long after the tail has died; balayage: music with Size swept back and
// forth (network crossfades almost all the time); rafale: Hall with Decay 4 s, 4 s of
// noise then 60 s of silence (all counted), and bruit: the same settings on 64 s of
// noise, the two sides of bench/reverbe/extinction.sh. The program prints the number
// of counted frames and the instruction set the engine chose; rafale also prints when
// the output last reached -150 dBFS, -200 dBFS and last was not exactly zero.

#include "Chemin.h"
#include "Signal.h"
#include "reverbe/Moteur.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr double FS = 48000.0;
constexpr int BLOC = 256;

struct Rendu
{
    reverbe::Moteur moteur;
    std::vector<float> mesures[3] = { std::vector<float> (BLOC), std::vector<float> (BLOC), std::vector<float> (BLOC) };
    double somme = 0.0;

    void bloc (float* g, float* d, const reverbe::Reglages& r)
    {
        float* c[2] = { g, d };
        moteur.traiter (c, 2, BLOC, r, mesures[0].data(), mesures[1].data(), mesures[2].data());
        somme += (double) g[0] + (double) d[0];
    }
};
} // namespace

// The counted part.
__attribute__ ((noinline)) void mesurer (Rendu& rendu, std::vector<float>& g, std::vector<float>& d,
                                         reverbe::Reglages r, bool balayage)
{
    int pas = 0;
    for (std::size_t i = 0; i + BLOC <= g.size(); i += BLOC)
    {
        if (balayage)
            r.taille = (float) std::abs ((pas++ % 200) - 100);
        rendu.bloc (g.data() + i, d.data() + i, r);
    }
}

int main (int argc, char** argv)
{
    const int type = argc > 1 ? std::atoi (argv[1]) : 1;
    const char* cas = argc > 2 ? argv[2] : "";
    const bool queue = std::strcmp (cas, "queue") == 0;
    const bool silence = std::strcmp (cas, "silence") == 0;
    const bool balayage = std::strcmp (cas, "balayage") == 0;
    const bool rafale = std::strcmp (cas, "rafale") == 0;
    const bool bruit = std::strcmp (cas, "bruit") == 0;

    static Rendu rendu;
    banc::choisirChemin (rendu.moteur);
    rendu.moteur.preparer (FS, 2);
    reverbe::Reglages r;
    r.type = type;

    std::vector<float> g, d;
    if (rafale || bruit)
    {
        r.duree = 4.0f;
        banc::bruit (g, d, (std::size_t) (64 * FS), (std::size_t) ((bruit ? 64 : 4) * FS));
        mesurer (rendu, g, d, r, false);
        std::printf ("trames %zu\nchemin %s\n", g.size() / BLOC * BLOC,
                     reverbe::Moteur::nomChemin (rendu.moteur.chemin()));
        if (rafale)
        {
            // Output as rendered in place: the last sample at or above each level.
            const auto dernier = [&] (double seuil)
            {
                for (std::size_t i = g.size(); i-- > 0;)
                    if (std::abs ((double) g[i]) >= seuil || std::abs ((double) d[i]) >= seuil)
                        return (double) (i + 1) / FS;
                return 0.0;
            };
            std::printf ("dernier_150dB %.3f\ndernier_200dB %.3f\ndernier_non_nul %.3f\n",
                         dernier (3.1622776601683795e-8), dernier (1e-10), dernier (1e-300));
        }
        return 0;
    }
    banc::musique (g, d, (std::size_t) (2.5 * FS), FS);
    if (queue || silence)
    {
        std::fill (g.begin() + (std::ptrdiff_t) (0.5 * FS), g.end(), 0.0f);
        std::fill (d.begin() + (std::ptrdiff_t) (0.5 * FS), d.end(), 0.0f);
    }
    if (silence)
    {
        std::vector<float> zg (BLOC), zd (BLOC);
        for (std::size_t i = 0; i + BLOC <= g.size(); i += BLOC)
            rendu.bloc (g.data() + i, d.data() + i, r);
        for (int i = 0; i < (int) (30 * FS / BLOC); ++i)
        {
            std::fill (zg.begin(), zg.end(), 0.0f); // processing is in place
            std::fill (zd.begin(), zd.end(), 0.0f);
            rendu.bloc (zg.data(), zd.data(), r);
        }
        g.assign ((std::size_t) (2 * FS), 0.0f);
        d.assign ((std::size_t) (2 * FS), 0.0f);
    }
    mesurer (rendu, g, d, r, balayage);
    std::printf ("trames %zu\nchemin %s\nsomme %.9g\n", g.size() / BLOC * BLOC,
                 reverbe::Moteur::nomChemin (rendu.moteur.chemin()), rendu.somme);
    return 0;
}

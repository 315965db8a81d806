#pragma once

// The build of the sample path a benchmark runs: the fastest the processor has, or
// the one NIMBRA_CHEMIN names ("portable", "avx2", "avx2-fma"), to compare them on
// one machine.

#include "reverbe/Moteur.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace banc
{
inline void choisirChemin (reverbe::Moteur& m)
{
    const char* nom = std::getenv ("NIMBRA_CHEMIN");
    if (nom == nullptr || *nom == '\0')
        return;
    for (auto c : { reverbe::Chemin::portable, reverbe::Chemin::avx2, reverbe::Chemin::avx2Fma })
        if (std::strcmp (nom, reverbe::Moteur::nomChemin (c)) == 0)
        {
            if (! m.choisirChemin (c))
            {
                std::fprintf (stderr, "NIMBRA_CHEMIN=%s : ce processeur ne l'a pas\n", nom);
                std::exit (2);
            }
            return;
        }
    std::fprintf (stderr, "NIMBRA_CHEMIN=%s : inconnu (portable, avx2, avx2-fma)\n", nom);
    std::exit (2);
}
} // namespace banc

/*
 * Builds one channel's pattern in two passes: tap 0 plus jittered, decaying taps of random sign,
 * then gain normalisation and time scaling. The generator is seeded afresh on each call, so no
 * state carries over. The vector form wraps the array form.
 */
#include "Reflexions.h"
#include "Caracteres.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace reverbe
{
namespace
{
// 32-bit linear congruential generator; a draw is the top 24 bits of the new state
// as a number in [0, 1).
struct Aleatoire
{
    std::uint32_t etat;

    double tirer() noexcept
    {
        etat = etat * 1664525u + 1013904223u;
        return (double) (etat >> 8) * (1.0 / 16777216.0);
    }
};
} // namespace

int reflexionsDans (int type, double echelle, int canal, Reflexion (&sortie)[MAX_REFLEXIONS])
{
    const auto& rangee = caractere (typeDe (type));
    int nb = 1;
    sortie[0] = { 0.0, 1.0 };

    // At least two entries keep n - 1 above zero in the divisions below; otherwise tap 0 stands
    // alone.
    if (rangee.nbPremieres >= 2)
    {
        const int n = std::min<int> (rangee.nbPremieres, MAX_REFLEXIONS);
        const double e = rangee.etalementMs;
        Aleatoire alea { (std::uint32_t) type * 977u + ((canal & 1) != 0 ? 31u : 0u) + 12345u };

        for (int i = 1; i < n; ++i)
        {
            // Three draws per tap in this order: adding or moving one changes the pattern.
            const double u1 = alea.tirer();
            const double u2 = alea.tirer();
            const double u3 = alea.tirer();
            // evenly spread from 6 % to 100 % of the span, jittered by up to
            // +-0.35 of the spacing
            const double t =
                ((double) i / (double) (n - 1) * 0.94 + 0.06) * e + (u1 - 0.5) * 0.7 * (e / (double) (n - 1));
            const double tt = t < 0.4 ? 0.4 : std::min (t, e);
            // Taken before scaling, so echelle leaves the gains alone; at tt = e this is
            // exp(-1/0.55), about 0.16.
            const double m = std::exp (-tt / (0.55 * e));
            const double signe = u2 < 0.5 ? -m : m;
            sortie[nb++] = { tt, signe * (0.75 + 0.5 * u3) };
        }
        sortie[0].gain = 0.6;
    }

    double energie = 0.0;
    for (int i = 0; i < nb; ++i)
        energie += sortie[i].gain * sortie[i].gain;
    // Never zero, since tap 0 alone adds at least 0.36.
    const double norme = std::sqrt (energie);
    for (int i = 0; i < nb; ++i)
    {
        sortie[i].gain /= norme;
        sortie[i].tempsMs *= echelle;
    }
    return nb;
}

std::vector<Reflexion> reflexions (int type, double echelle, int canal)
{
    Reflexion tampon[MAX_REFLEXIONS];
    const int nb = reflexionsDans (type, echelle, canal, tampon);
    // Copies just the nb filled entries.
    return std::vector<Reflexion> (tampon, tampon + nb);
}
} // namespace reverbe

#include "Reseau.h"
#include "Caracteres.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace reverbe
{
namespace
{
constexpr double ANGLE_OR = 2.399963229728653; // pi * (3 - sqrt 5)

// Per-line modulation rate multipliers.
constexpr double VITESSES_RELATIVES[Reseau::NB] = { 0.55, 1.21, 0.83, 1.45, 0.67, 1.09, 0.97, 1.33,
                                                    0.61, 1.15, 0.77, 1.39, 0.91, 1.03, 0.71, 1.27 };

// The delays of a type at a size scale in milliseconds, line by line, before they are
// made whole and mutually prime.
void retardsMs (TypeReverbe type, double echelle, double (&ms)[Reseau::NB]) noexcept
{
    const auto& rangee = caractere (type);
    const double rapport = rangee.retardMaxMs / rangee.retardMinMs;
    for (int i = 0; i < Reseau::NB; ++i)
        ms[ORDRE[i]] = rangee.retardMinMs * std::pow (rapport, (double) i / (Reseau::NB - 1))
                       * (1.0 + 0.035 * std::sin ((double) indice (type) + 2.3 * (double) i)) * echelle;
}

// The deepest modulation of any type, in samples.
double profondeurMax (double fs) noexcept
{
    double ms = 0.0;
    for (const auto& rangee : CARACTERES)
        ms = std::max (ms, rangee.modulationMs);
    return ms / 1000.0 * fs;
}

// How far the search for mutually prime counts may move a delay, at most.
constexpr long ECART_PREMIERS = 100;
} // namespace

std::int32_t Reseau::portee (int k, double fs) noexcept
{
    long plusLong = 8;
    for (int t = 0; t < NB_TYPES; ++t)
    {
        double ms[NB];
        retardsMs (typeDe (t), echelleMax(), ms);
        plusLong = std::max (plusLong, std::lround (ms[k] / 1000.0 * fs) + ECART_PREMIERS);
    }
    // The interpolation reads one point before a position and two after.
    return (std::int32_t) (plusLong + (long) std::ceil (profondeurMax (fs)) + 4);
}

void Reseau::preparer (double fs, std::int32_t periodeLectures)
{
    std::int32_t longueurs[NB];
    for (int k = 0; k < NB; ++k)
        longueurs[k] = portee (k, fs);
    // In front of each ring, what a run's reads straddling its start can reach.
    memoire.preparer (NB, longueurs, Memoire::avantLectures (profondeurMax (fs)));
    memoire.reglerGrille (periodeLectures);
    for (int k = 0; k < NB; ++k)
        retard[k] = retardNouveau[k] = 100.0;
    effacer();
}

void Reseau::effacer() noexcept
{
    memoire.effacer();
    amortissement.effacer();
    for (int k = 0; k < NB; ++k)
    {
        cosP[k] = std::cos (k * ANGLE_OR);
        sinP[k] = std::sin (k * ANGLE_OR);
    }
}

void Reseau::reglerRetards (TypeReverbe type, double echelle, double fs) noexcept
{
    const auto& rangee = caractere (type);
    double ms[NB];
    retardsMs (type, echelle, ms);

    // Mutually prime sample counts, shortest first: each line takes the nearest count
    // (alternately above and below) sharing no factor with the lines before it.
    long comptes[NB];
    for (int i = 0; i < NB; ++i)
    {
        const int j = ORDRE[i];
        long v = std::lround (ms[j] / 1000.0 * fs);
        if (v < 9)
            v = 8;
        long choisi = v;
        if (i > 0)
        {
            choisi = v + ECART_PREMIERS;
            for (int essai = 0; essai < 2 * ECART_PREMIERS - 1; ++essai)
            {
                const long ecart = (essai + 1) / 2;
                long candidat = (essai % 2 == 1) ? v + ecart : v - ecart;
                if (candidat < 9)
                    candidat = 8;
                bool premierEntre = true;
                for (int k = 0; k < i && premierEntre; ++k)
                    premierEntre = std::gcd (candidat, comptes[k]) == 1;
                if (premierEntre)
                {
                    choisi = candidat;
                    break;
                }
            }
        }
        comptes[i] = choisi;
        retardNouveau[j] = (double) choisi;
    }

    for (int k = 0; k < NB; ++k)
    {
        const double theta = VITESSES_RELATIVES[k] * rangee.vitesseHz * (2.0 * calcul::PI) / fs;
        cosPas[k] = std::cos (theta);
        sinPas[k] = std::sin (theta);
    }
    reglerQuarts();
}

void Reseau::reglerQuarts() noexcept
{
    // Steps of 1, 2, 3 and 4 samples, from the one-sample step by products (the same
    // bits on every processor, unlike a library's cosine).
    for (int k = 0; k < NB; ++k)
    {
        const double c1 = cosPas[k], s1 = sinPas[k];
        const double c2 = c1 * c1 - s1 * s1, s2 = 2.0 * c1 * s1;
        const double c3 = c2 * c1 - s2 * s1, s3 = s2 * c1 + c2 * s1;
        const double cs[4] = { 1.0, c1, c2, c3 }, ss[4] = { 0.0, s1, s2, s3 };
        for (int j = 0; j < 4; ++j)
        {
            cosDepart[k][j] = cs[j];
            sinDepart[k][j] = ss[j];
        }
        cosQuatre[k] = c2 * c2 - s2 * s2;
        sinQuatre[k] = 2.0 * c2 * s2;
    }
}

void Reseau::installer() noexcept
{
    for (int k = 0; k < NB; ++k)
        retard[k] = retardNouveau[k];
}

void Reseau::reglerAmortissement (double avance, double duree, double rapportGraves, double rapportAigus,
                                  double lnAmorti, double fs) noexcept
{
    double longueurs[NB];
    for (int k = 0; k < NB; ++k)
        longueurs[k] = retard[k] + (retardNouveau[k] - retard[k]) * avance;
    amortissement.regler (longueurs, duree, rapportGraves, rapportAigus, lnAmorti, fs);
}

std::int32_t Reseau::trancheMax (double profondeur, bool enFondu) const noexcept
{
    double plusCourt = retard[0];
    for (int k = 0; k < NB; ++k)
    {
        plusCourt = std::min (plusCourt, retard[k]);
        if (enFondu)
            plusCourt = std::min (plusCourt, retardNouveau[k]);
    }
    // The last point a read at delay d touches lies d - |profondeur| - 2 samples back.
    const double marge = plusCourt - std::ceil (std::abs (profondeur)) - 3.0;
    return (std::int32_t) std::clamp (marge, 1.0, (double) TRANCHE);
}

void Reseau::nettoyer() noexcept
{
    for (int k = 0; k < NB; ++k)
    {
        const double n = 1.5 - 0.5 * (cosP[k] * cosP[k] + sinP[k] * sinP[k]);
        cosP[k] *= n;
        sinP[k] *= n;
    }
    amortissement.nettoyer();
}

} // namespace reverbe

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

// The delays of a type at size scale 1 in milliseconds, line by line.
void retardsMsUnite (TypeReverbe type, double (&ms)[Reseau::NB]) noexcept
{
    const auto& rangee = caractere (type);
    const double rapport = rangee.retardMaxMs / rangee.retardMinMs;
    for (int i = 0; i < Reseau::NB; ++i)
        ms[ORDRE[i]] = rangee.retardMinMs * std::pow (rapport, (double) i / (Reseau::NB - 1))
                       * (1.0 + 0.035 * std::sin ((double) indice (type) + 2.3 * (double) i));
}

// The delays of a type at a size scale in milliseconds, line by line, before they are
// made whole and mutually prime: those at scale 1, scaled.
void retardsMs (const double (&unite)[Reseau::NB], double echelle, double (&ms)[Reseau::NB]) noexcept
{
    for (int k = 0; k < Reseau::NB; ++k)
        ms[k] = unite[k] * echelle;
}

// The deepest modulation of any type, in samples.
double profondeurMax (double fs) noexcept
{
    double ms = 0.0;
    for (const auto& rangee : CARACTERES)
        ms = std::max (ms, rangee.modulationMs);
    return ms / 1000.0 * fs;
}

// Line k's oscillator step at rate fs for a type.
void pasOscillateur (TypeReverbe type, int k, double fs, double& cosPas, double& sinPas) noexcept
{
    const double theta = VITESSES_RELATIVES[k] * caractere (type).vitesseHz * (2.0 * calcul::PI) / fs;
    cosPas = std::cos (theta);
    sinPas = std::sin (theta);
}

// How far the search for mutually prime counts may move a delay, at most.
constexpr long ECART_PREMIERS = 100;

// The search as the shortest line's count first, then each line's nearest count
// (alternately above and below) for which premierAvec says it shares no factor with
// the lines before it; that line's count is then given to marquer.
template <typename PremierAvec, typename Marquer>
void chercherPremiers (const long (&v)[Reseau::NB], long (&comptes)[Reseau::NB], PremierAvec premierAvec,
                       Marquer marquer) noexcept
{
    for (int i = 0; i < Reseau::NB; ++i)
    {
        long choisi = v[i];
        if (i > 0)
        {
            choisi = v[i] + ECART_PREMIERS;
            for (int essai = 0; essai < 2 * ECART_PREMIERS - 1; ++essai)
            {
                const long ecart = (essai + 1) / 2;
                long candidat = (essai % 2 == 1) ? v[i] + ecart : v[i] - ecart;
                if (candidat < 9)
                    candidat = 8;
                if (premierAvec (candidat, i))
                {
                    choisi = candidat;
                    break;
                }
            }
        }
        comptes[i] = choisi;
        marquer (choisi);
    }
}
} // namespace

std::int32_t Reseau::portee (int k, double fs) noexcept
{
    long plusLong = 8;
    for (int t = 0; t < NB_TYPES; ++t)
    {
        double unite[NB], ms[NB];
        retardsMsUnite (typeDe (t), unite);
        retardsMs (unite, echelleMax(), ms);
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

    for (int t = 0; t < NB_TYPES; ++t)
    {
        auto& p = parType[t];
        retardsMsUnite (typeDe (t), p.ms);
        for (int k = 0; k < NB; ++k)
            pasOscillateur (typeDe (t), k, fs, p.cosPas[k], p.sinPas[k]);
    }
    frequenceTables = fs;

    // Smallest prime factors (a linear sieve) of every count the memory's lines can hold.
    std::int32_t plusLongue = 0;
    for (int k = 0; k < NB; ++k)
        plusLongue = std::max (plusLongue, longueurs[k]);
    const auto taille = (std::size_t) plusLongue + 1;
    facteurs.assign (taille, 0);
    quotients.assign (taille, 1);
    marques.assign ((taille + 63) / 64, 0);
    nbMarquees = 0;
    std::vector<std::uint32_t> premiers;
    for (std::uint32_t n = 2; n < taille; ++n)
    {
        if (facteurs[n] == 0)
        {
            facteurs[n] = n;
            premiers.push_back (n);
        }
        for (const std::uint32_t p : premiers)
        {
            const std::uint64_t multiple = (std::uint64_t) p * n;
            if (p > facteurs[n] || multiple >= taille)
                break;
            facteurs[multiple] = p;
            quotients[multiple] = n;
        }
    }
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
    // At the prepared rate from the tables; at any other, computed here.
    const bool auTaux = fs == frequenceTables;
    double unite[NB], ms[NB];
    if (! auTaux)
        retardsMsUnite (type, unite);
    retardsMs (auTaux ? parType[indice (type)].ms : unite, echelle, ms);

    // Mutually prime sample counts, shortest first: each line takes the nearest count
    // (alternately above and below) sharing no factor with the lines before it.
    long v[NB], comptes[NB];
    long plusGrand = 0;
    for (int i = 0; i < NB; ++i)
    {
        v[i] = std::lround (ms[ORDRE[i]] / 1000.0 * fs);
        if (v[i] < 9)
            v[i] = 8;
        plusGrand = std::max (plusGrand, v[i]);
    }
    // The table of factors holds every count up to the longest line prepared: when the
    // search stays within it (always, at the prepared rate and up to the largest Size),
    // it walks the candidates' primes; past it, greatest common divisors.
    if (plusGrand + ECART_PREMIERS < (long) facteurs.size())
        premiersEntreEux (v, comptes);
    else
        chercherPremiers (
            v, comptes,
            [&comptes] (long candidat, int i)
            {
                for (int k = 0; k < i; ++k)
                    if (std::gcd (candidat, comptes[k]) != 1)
                        return false;
                return true;
            },
            [] (long) {});
    for (int i = 0; i < NB; ++i)
        retardNouveau[ORDRE[i]] = (double) comptes[i];

    for (int k = 0; k < NB; ++k)
    {
        if (auTaux)
        {
            cosPas[k] = parType[indice (type)].cosPas[k];
            sinPas[k] = parType[indice (type)].sinPas[k];
        }
        else
            pasOscillateur (type, k, fs, cosPas[k], sinPas[k]);
    }
    reglerQuarts();
}

void Reseau::premiersEntreEux (const long (&v)[NB], long (&comptes)[NB]) noexcept
{
    chercherPremiers (
        v, comptes, [this] (long candidat, int) { return sansFacteurMarque (candidat); },
        [this] (long choisi) { marquerFacteurs (choisi); });
    for (int i = 0; i < nbMarquees; ++i)
        marques[marquees[i] / 64] = 0;
    nbMarquees = 0;
}

bool Reseau::sansFacteurMarque (long n) const noexcept
{
    for (auto m = (std::uint32_t) n; m > 1; m = quotients[m])
    {
        const std::uint32_t p = facteurs[m];
        if ((marques[p / 64] >> (p % 64) & 1) != 0)
            return false;
    }
    return true;
}

void Reseau::marquerFacteurs (long n) noexcept
{
    for (auto m = (std::uint32_t) n; m > 1; m = quotients[m])
    {
        const std::uint32_t p = facteurs[m];
        auto& mot = marques[p / 64];
        if ((mot >> (p % 64) & 1) == 0 && nbMarquees < NB * 10)
        {
            mot |= std::uint64_t (1) << (p % 64);
            marquees[nbMarquees++] = p;
        }
    }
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

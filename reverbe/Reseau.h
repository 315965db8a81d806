#pragma once

// The feedback delay network: modulated Hermite reads of its NB lines, the
// damping bank, a fixed sign pattern per output side, and the Hadamard feedback
// (a fast Walsh-Hadamard transform, scaled by 0.25) plus the diffused input written
// back. A new set of delays fades in over the old one.
//
// Each line holds what its longest delay reaches, at the largest Size of any type,
// and no more. The reads' positions are reckoned on the memory's grid (Memoire.h), a
// count of the samples modulo `periode` (a power of two above the longest delay): a
// fractional position is that count less the delay and the modulation, and where a
// read falls between two samples depends on the count's magnitude in the last bit.
// Renders stay bit-identical to those of earlier releases, whose lines were all
// `periode` long and written at that count.

#include "Amortissement.h"
#include "Calcul.h"
#include "Parametres.h"
#include "Memoire.h"
#include "Vecteurs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace reverbe
{
// Whether the network's oscillators run their four groups side by side (one AVX
// register per group) or one group after the other (SSE2 pairs): the same bits.
#if defined(__AVX__)
constexpr bool OSCILLATEURS_ENSEMBLE = true;
#else
constexpr bool OSCILLATEURS_ENSEMBLE = false;
#endif

class Reseau
{
public:
    static constexpr int NB = NB_LIGNES;

    // Lines for rate fs, their reads reckoned modulo `periode` (a power of two above
    // the longest delay and its modulation); and what reglerRetards needs at any size
    // at this rate, so that a change of Size costs the tick little.
    void preparer (double fs, std::int32_t periode);
    // Clears the lines and the damping states; the oscillators restart at their
    // initial phases (line k at k times the golden angle).
    void effacer() noexcept;

    // What line k must hold at rate fs: the longest delay any type deals it at the
    // largest Size, its modulation and the interpolation's points.
    static std::int32_t portee (int k, double fs) noexcept;

    // New delays for a type at a size scale: NB mutually prime sample counts, and the
    // oscillator rates of the type.
    void reglerRetards (TypeReverbe type, double echelle, double fs) noexcept;
    // The new delays become the ones in use.
    void installer() noexcept;

    // Damping for the delays `avance` of the way from the old set to the new one.
    void reglerAmortissement (double avance, double duree, double rapportGraves, double rapportAigus, double lnAmorti,
                              double fs) noexcept;

    // The oscillators as each of the next n samples (n <= TRANCHE) finds them, before
    // its step, line by line (sinus[k][t]); the padding up to a multiple of four holds
    // the state after n steps. The oscillators then stand n steps on.
    // The cosines are stored only when `avecCosinus`.
    NIMBRA_EN_LIGNE void osciller (int n, double (&sinus)[NB][TRANCHE], double (&cosinus)[NB][TRANCHE],
                                   bool avecCosinus) noexcept
    {
        // Each group of four oscillators is a chain from one sample to the next. With
        // AVX (one register per group) the groups go side by side so that their chains
        // overlap; with SSE2 pairs that would need more registers than there are, and
        // they go one after the other. Both give the same bits.
#if NIMBRA_FUSION
        // The run's part of the tick's oscillators (oscillerTick).
        for (int k = 0; k < NB; ++k)
            for (int t = 0; t < n; t += 4)
            {
                vec::ranger (sinus[k] + t, vec::charger (sinusTick[k] + dansTick + t));
                if (avecCosinus)
                    vec::ranger (cosinus[k] + t, vec::charger (cosinusTick[k] + dansTick + t));
            }
        dansTick += n;
#else
        if constexpr (OSCILLATEURS_ENSEMBLE)
            oscillerEnsemble (n, sinus, cosinus, avecCosinus);
        else
            oscillerParGroupe (n, sinus, cosinus, avecCosinus);
#endif
    }

    // The longest run of samples whose reads (at a modulation depth up to `profondeur`)
    // all fall on what was written before the run: at most TRANCHE, at least 1.
    std::int32_t trancheMax (double profondeur, bool enFondu) const noexcept;

    // n samples (n <= trancheMax) at once: the reads at the delays offset by
    // sinus x profondeur (crossfaded towards the new delays by fondus[t] while
    // enFondu), the damping, the two output sums per sample, and the feedback with
    // the diffused inputs written; the write position moves n on.
    NIMBRA_EN_LIGNE void traiterBloc (int n, double profondeur, const double (&sinus)[NB][TRANCHE],
                                      const double* fondus, bool enFondu, const double* entreeGauche,
                                      const double* entreeDroite, double* sommeGauche, double* sommeDroite) noexcept
    {
        lireBloc (n, profondeur, sinus, fondus, enFondu);
        amortissement.traiterBloc (n, lus, amortis);
        ecrireBloc (n, entreeGauche, entreeDroite, sommeGauche, sommeDroite);
    }

    // How many samples the grid of the reads has before it starts again: a run never
    // crosses that point.
    std::int32_t avantTour() const noexcept
    {
        return memoire.avantTour();
    }

    // n samples of silence through a silent network: the oscillators turn and the
    // write positions move, exactly as processing would move them.
    NIMBRA_EN_LIGNE void avancerRepos (int n) noexcept
    {
#if NIMBRA_FUSION
        dansTick += n;
        memoire.avancer (n);
#else
        using namespace vec;
        constexpr int G = NB / 4;
        D4 c[G], s[G], pc[G], ps[G];
        for (int g = 0; g < G; ++g)
        {
            c[g] = charger (cosP + 4 * g);
            s[g] = charger (sinP + 4 * g);
            pc[g] = charger (cosPas + 4 * g);
            ps[g] = charger (sinPas + 4 * g);
        }
        for (int i = 0; i < n; ++i)
            for (int g = 0; g < G; ++g)
            {
                const D4 cp = c[g];
                c[g] = msub (pc[g], cp, ps[g] * s[g]);
                s[g] = madd (pc[g], s[g], ps[g] * cp);
            }
        for (int g = 0; g < G; ++g)
        {
            ranger (cosP + 4 * g, c[g]);
            ranger (sinP + 4 * g, s[g]);
        }
        memoire.avancer (n);
#endif
    }

    // At each tick, in the builds with fused multiply-adds: the oscillators of the whole
    // tick, which its runs then take their parts of, and their phases at the next tick.
    // Worked out a tick at a time, on the ticks' grid, they do not depend on how the
    // tick is cut into runs or blocks. Elsewhere nothing: each run turns them.
    // The cosines are worked out only when `avecCosinus`.
    NIMBRA_EN_LIGNE void oscillerTick (bool avecCosinus) noexcept
    {
#if NIMBRA_FUSION
        if (avecCosinus)
            tournerLignes<true> (PERIODE_TICK, sinusTick, cosinusTick);
        else
            tournerLignes<false> (PERIODE_TICK, sinusTick, cosinusTick);
        dansTick = 0;
#endif
    }

    // Oscillators back on the unit circle, damping states too small to matter to zero.
    void nettoyer() noexcept;
    // The end of a tail: lines and damping states back to zeros; the oscillators, the
    // delays and the write position stay.
    void eteindre() noexcept
    {
        memoire.effacerContenu();
        amortissement.effacer();
    }

    const Memoire& lignes() const noexcept
    {
        return memoire;
    }
    const BancAmortissement& banc() const noexcept
    {
        return amortissement;
    }
    double retardActuel (int k) const noexcept
    {
        return retard[k];
    }
    double retardVise (int k) const noexcept
    {
        return retardNouveau[k];
    }
    double cosinus (int k) const noexcept
    {
        return cosP[k];
    }
    double sinus (int k) const noexcept
    {
        return sinP[k];
    }

    static constexpr double INJECTION = 0.35355339059327373; // 1 / sqrt 8
    static constexpr double SIGNES_ENTREE[NB] = { 1, 1, -1, 1, -1, -1, 1, -1, 1, -1, 1, 1, -1, 1, -1, -1 };
    static constexpr double SIGNES_GAUCHE[NB] = { 1, -1, 1, 1, -1, 1, -1, -1, 1, 1, -1, 1, -1, -1, 1, -1 };
    static constexpr double SIGNES_DROITE[NB] = { 1, -1, 1, 1, 1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, -1 };

private:
    // The new step tables of the oscillators (cosDepart ... sinQuatre).
    void reglerQuarts() noexcept;

    // The oscillators of n samples (a multiple of four), each line's four consecutive
    // samples side by side: the first four from the line's phase turned by 0 to 3
    // steps, then all four turned by four steps at a time. That is one vector per line
    // and per four samples, in the order the reads take it, where a step at a time
    // needs a transpose per four lines. The line's phase then stands n steps on.
    template <bool avecCosinus, int L>
    NIMBRA_EN_LIGNE void tournerLignes (int n, double (&sinus)[NB][L], double (&cosinus)[NB][L]) noexcept
    {
        using namespace vec;
        const int tours = n / 4;
        for (int k = 0; k < NB; ++k)
        {
            const D4 cj = charger (cosDepart[k]), sj = charger (sinDepart[k]);
            const D4 c0 = tous (cosP[k]), s0 = tous (sinP[k]);
            D4 c = msub (c0, cj, s0 * sj);
            D4 s = madd (s0, cj, c0 * sj);
            const D4 c4 = tous (cosQuatre[k]), s4 = tous (sinQuatre[k]);
            for (int g = 0; g < tours; ++g)
            {
                ranger (sinus[k] + 4 * g, s);
                if constexpr (avecCosinus)
                    ranger (cosinus[k] + 4 * g, c);
                const D4 cp = c;
                c = msub (cp, c4, s * s4);
                s = madd (s, c4, cp * s4);
            }
            cosP[k] = voie (c, 0);
            sinP[k] = voie (s, 0);
        }
    }

    NIMBRA_EN_LIGNE void oscillerEnsemble (int n, double (&sinus)[NB][TRANCHE], double (&cosinus)[NB][TRANCHE],
                                           bool avecCosinus) noexcept
    {
        using namespace vec;
        constexpr int G = NB / 4;
        D4 c[G] = {}, s[G] = {}, pc[G] = {}, ps[G] = {};
        for (int g = 0; g < G; ++g)
        {
            c[g] = charger (cosP + 4 * g);
            s[g] = charger (sinP + 4 * g);
            pc[g] = charger (cosPas + 4 * g);
            ps[g] = charger (sinPas + 4 * g);
        }
        for (int t = 0; t < n; t += 4)
        {
            D4 lignesS[G][4];
            D4 lignesC[G][4];
            const int pas = std::min (4, n - t);
            for (int j = 0; j < 4; ++j)
            {
                for (int g = 0; g < G; ++g)
                {
                    lignesS[g][j] = s[g];
                    lignesC[g][j] = c[g];
                    if (j < pas)
                    {
                        const D4 cp = c[g];
                        c[g] = msub (pc[g], cp, ps[g] * s[g]);
                        s[g] = madd (pc[g], s[g], ps[g] * cp);
                    }
                }
            }
            for (int g = 0; g < G; ++g)
            {
                transposer (lignesS[g][0], lignesS[g][1], lignesS[g][2], lignesS[g][3]);
                for (int j = 0; j < 4; ++j)
                    ranger (sinus[4 * g + j] + t, lignesS[g][j]);
                if (avecCosinus)
                {
                    transposer (lignesC[g][0], lignesC[g][1], lignesC[g][2], lignesC[g][3]);
                    for (int j = 0; j < 4; ++j)
                        ranger (cosinus[4 * g + j] + t, lignesC[g][j]);
                }
            }
        }
        for (int g = 0; g < G; ++g)
        {
            ranger (cosP + 4 * g, c[g]);
            ranger (sinP + 4 * g, s[g]);
        }
    }

    NIMBRA_EN_LIGNE void oscillerParGroupe (int n, double (&sinus)[NB][TRANCHE], double (&cosinus)[NB][TRANCHE],
                                            bool avecCosinus) noexcept
    {
        using namespace vec;
        for (int g = 0; g < NB; g += 4)
        {
            D4 c = charger (cosP + g), s = charger (sinP + g);
            const D4 pc = charger (cosPas + g), ps = charger (sinPas + g);
            for (int t = 0; t < n; t += 4)
            {
                D4 lignesS[4], lignesC[4];
                const int pas = std::min (4, n - t);
                for (int j = 0; j < 4; ++j)
                {
                    lignesS[j] = s;
                    lignesC[j] = c;
                    if (j < pas)
                    {
                        const D4 cp = c;
                        c = msub (pc, cp, ps * s);
                        s = madd (pc, s, ps * cp);
                    }
                }
                transposer (lignesS[0], lignesS[1], lignesS[2], lignesS[3]);
                for (int j = 0; j < 4; ++j)
                    ranger (sinus[g + j] + t, lignesS[j]);
                if (avecCosinus)
                {
                    transposer (lignesC[0], lignesC[1], lignesC[2], lignesC[3]);
                    for (int j = 0; j < 4; ++j)
                        ranger (cosinus[g + j] + t, lignesC[j]);
                }
            }
            ranger (cosP + g, c);
            ranger (sinP + g, s);
        }
    }

    // The reads of n samples, four samples of four lines at a time, into lus[t][k].
    NIMBRA_EN_LIGNE void lireBloc (int n, double profondeur, const double (&sinus)[NB][TRANCHE], const double* fondus,
                                   bool enFondu) noexcept
    {
        if (enFondu)
            lireBloc<true> (n, profondeur, sinus, fondus);
        else
            lireBloc<false> (n, profondeur, sinus, fondus);
    }

    template <bool enFondu>
    NIMBRA_EN_LIGNE void lireBloc (int n, double profondeur, const double (&sinus)[NB][TRANCHE],
                                   const double* fondus) noexcept
    {
        using namespace vec;
        // The furthest the run's reads (padded to four) reach past the delay on the grid.
        const std::int32_t marge = (std::int32_t) std::ceil (std::abs (profondeur)) + n + 6;
        alignas (16) std::int32_t decalages[NB], decalagesNouveaux[NB];
        for (int k = 0; k < NB; ++k)
        {
            decalages[k] = memoire.decalage (k, (std::int32_t) retard[k], marge);
            if constexpr (enFondu)
                decalagesNouveaux[k] = memoire.decalage (k, (std::int32_t) retardNouveau[k], marge);
        }
        const double phase = memoire.phase();
        const D4 depart = quatre (phase, phase + 1.0, phase + 2.0, phase + 3.0);
        for (int t = 0; t < n; t += 4)
        {
            const D4 w = depart + tous ((double) t);
            for (int g = 0; g < NB; g += 4)
            {
                D4 v[4];
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j)
                {
                    const int k = g + j;
                    const float* ligne = memoire.ligne (k);
                    const D4 sinusK = charger (sinus[k] + t);
                    v[j] =
                        lireQuatreDecale (ligne, decalages[k], w - madd (sinusK, tous (profondeur), tous (retard[k])));
                    if constexpr (enFondu)
                    {
                        const D4 v2 = lireQuatreDecale (ligne, decalagesNouveaux[k],
                                                        w - madd (sinusK, tous (profondeur), tous (retardNouveau[k])));
                        v[j] = madd (v2 - v[j], charger (fondus + t), v[j]);
                    }
                }
                transposer (v[0], v[1], v[2], v[3]);
                for (int j = 0; j < 4; ++j)
                    ranger (lus[t + j] + g, v[j]);
            }
        }
    }

    // The output sums, the Hadamard transform and the writes of n samples, four samples
    // at a time with each line in one vector.
    NIMBRA_EN_LIGNE void ecrireBloc (int n, const double* entreeGauche, const double* entreeDroite, double* sommeGauche,
                                     double* sommeDroite) noexcept
    {
        using namespace vec;
        float* ecritures[NB];
        for (int k = 0; k < NB; ++k)
            ecritures[k] = memoire.ligne (k) + memoire.position (k);
        for (int t = 0; t < n; t += 4)
        {
            D4 v[NB];
            for (int k = 0; k < NB; ++k)
                v[k] = charger (amortis[k] + t);
            D4 sg = tous (0.0), sd = tous (0.0);
#pragma GCC unroll 16
            for (int k = 0; k < NB; ++k)
            {
                sg = SIGNES_GAUCHE[k] > 0.0 ? sg + v[k] : sg - v[k];
                sd = SIGNES_DROITE[k] > 0.0 ? sd + v[k] : sd - v[k];
            }
            ranger (sommeGauche + t, sg);
            ranger (sommeDroite + t, sd);
            papillonsBloc<1> (v);
            papillonsBloc<2> (v);
            papillonsBloc<4> (v);
            papillonsBloc<8> (v);
            const D4 injection[2] = { INJECTION * charger (entreeGauche + t), INJECTION * charger (entreeDroite + t) };
            const int m = std::min (4, n - t);
            if (m == 4)
            {
#pragma GCC unroll 16
                for (int k = 0; k < NB; ++k)
                    rangerFlottants (ecritures[k] + t,
                                     stocker (madd (tous (0.25), v[k], SIGNES_ENTREE[k] * injection[k & 1])));
            }
            else
                for (int k = 0; k < NB; ++k)
                {
                    const F4 f = stocker (madd (tous (0.25), v[k], SIGNES_ENTREE[k] * injection[k & 1]));
                    for (int j = 0; j < m; ++j)
                        ecritures[k][t + j] = f[j];
                }
        }
        for (int k = 0; k < NB; ++k)
            memoire.replier (k, n);
        memoire.avancer (n);
    }

    template <int ecart> static NIMBRA_EN_LIGNE void papillonsBloc (vec::D4 (&v)[NB]) noexcept
    {
        for (int groupe = 0; groupe < NB; groupe += 2 * ecart)
            for (int k = groupe; k < groupe + ecart; ++k)
            {
                const vec::D4 u = v[k], t = v[k + ecart];
                v[k] = u + t;
                v[k + ecart] = u - t;
            }
    }

    // The search for mutually prime counts over the table of smallest prime factors:
    // comptes[i] for the i-th shortest line from the counts v[i] it starts from.
    void premiersEntreEux (const long (&v)[NB], long (&comptes)[NB]) noexcept;
    // A count sharing no factor with those already chosen (their primes marked).
    bool sansFacteurMarque (long n) const noexcept;
    void marquerFacteurs (long n) noexcept;

    Memoire memoire;
    BancAmortissement amortissement;
    // Per type, what its delays and oscillators are at this rate whatever the size: each
    // line's delay in ms at scale 1 and the oscillators' steps.
    struct ParType
    {
        double ms[NB] = {};
        double cosPas[NB] = {}, sinPas[NB] = {};
    };
    ParType parType[NB_TYPES] = {};
    double frequenceTables = 0.0; // the rate they are for (0: not prepared)
    // For every count up to the longest a line may take: its smallest prime factor and
    // the count divided by it; the primes of the counts already chosen, one bit each,
    // and which they are (to clear them: no count below 2^32 has ten distinct primes).
    std::vector<std::uint32_t> facteurs, quotients;
    std::vector<std::uint64_t> marques;
    std::uint32_t marquees[NB * 10] = {};
    int nbMarquees = 0;
    alignas (32) double cosP[NB] = {}, sinP[NB] = {};
    alignas (32) double cosPas[NB] = {}, sinPas[NB] = {};
    // Each line's oscillator turned by 0 to 3 steps, and by 4 (tournerLignes).
    alignas (32) double cosDepart[NB][4] = {}, sinDepart[NB][4] = {};
    double cosQuatre[NB] = {}, sinQuatre[NB] = {};
    // The tick's oscillators line by line (oscillerTick), four samples of padding past
    // its end, and where the runs of the tick stand in it.
    alignas (32) double sinusTick[NB][PERIODE_TICK + 4] = {}, cosinusTick[NB][PERIODE_TICK + 4] = {};
    int dansTick = 0;
    alignas (32) double retard[NB] = {}, retardNouveau[NB] = {};
    // Scratch of the block-wise path: the reads (sample by sample) and the damped
    // outputs (line by line).
    alignas (32) double lus[TRANCHE][NB] = {};
    alignas (32) double amortis[NB][TRANCHE] = {};
};
} // namespace reverbe

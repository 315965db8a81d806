#pragma once

// Input stage of the two chains: Low Cut (high-pass) then High Cut (low-pass), both
// Butterworth state-variable filters, then the pre-delay, crossfaded to a new length
// when it changes.

#include "Calcul.h"
#include "Memoire.h"
#include "Vecteurs.h"

#include <cstdint>

namespace reverbe
{
struct CoefsSvf
{
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double k = 1.4142135623730951;

    // Corner at exp(lnFrequence), kept below 0.45 fs.
    void regler (double lnFrequence, double fs) noexcept;
};

struct EtatSvf
{
    double ic1 = 0.0, ic2 = 0.0;
};

class EtageEntree
{
public:
    // Pre-delay memory of `taille` samples per chain (a run more than the longest
    // pre-delay); the crossfade lasts 1 / pas samples.
    void preparer (std::int32_t taille, double pas);
    // Clears the memories, the filter states and any crossfade.
    void effacer() noexcept;

    void reglerCoupes (double lnGraves, double lnAigus, double fs) noexcept;

    // New pre-delay in samples, limited to what the memory holds. With snap it takes
    // effect at once; otherwise a crossfade starts unless one is running.
    void reglerPreDelai (long retard, bool snap) noexcept;

    NIMBRA_EN_LIGNE void traiterFiltres (int n, const double (&entrees)[2][TRANCHE],
                                         double (&filtres)[2][TRANCHE]) noexcept
    {
        traiterFiltres (n, entrees, filtres, [] (int) {});
    }

    // Both chains' filters over n samples (n <= TRANCHE), the two chains side by side.
    // `chaqueEchantillon (t)` runs in the same loop, after sample t: a chain of its own
    // from one sample to the next (the ducking envelope) then overlaps the filters'
    // instead of following it.
    template <typename Action>
    NIMBRA_EN_LIGNE void traiterFiltres (int n, const double (&entrees)[2][TRANCHE], double (&filtres)[2][TRANCHE],
                                         Action&& chaqueEchantillon) noexcept
    {
        using vec::D2;
        const D2 deux = { 2.0, 2.0 };
        D2 g1 = { etatsGraves[0].ic1, etatsGraves[1].ic1 }, g2 = { etatsGraves[0].ic2, etatsGraves[1].ic2 };
        D2 e1 = { etatsAigus[0].ic1, etatsAigus[1].ic1 }, e2 = { etatsAigus[0].ic2, etatsAigus[1].ic2 };
        const D2 ga1 = { graves.a1, graves.a1 }, ga2 = { graves.a2, graves.a2 }, ga3 = { graves.a3, graves.a3 };
        const D2 gk = { graves.k, graves.k };
        const D2 aa1 = { aigus.a1, aigus.a1 }, aa2 = { aigus.a2, aigus.a2 }, aa3 = { aigus.a3, aigus.a3 };
        for (int t = 0; t < n; ++t)
        {
            const D2 s = { entrees[0][t], entrees[1][t] };
            D2 m3 = s - g2;
            D2 m1 = vec::madd (ga2, m3, ga1 * g1);
            D2 m2 = vec::madd (ga3, m3, vec::madd (ga2, g1, g2));
            g1 = vec::msub (deux, m1, g1);
            g2 = vec::msub (deux, m2, g2);
            const D2 h = vec::nmadd (gk, m1, s) - m2;

            m3 = h - e2;
            m1 = vec::madd (aa2, m3, aa1 * e1);
            m2 = vec::madd (aa3, m3, vec::madd (aa2, e1, e2));
            e1 = vec::msub (deux, m1, e1);
            e2 = vec::msub (deux, m2, e2);
            filtres[0][t] = m2[0];
            filtres[1][t] = m2[1];
            chaqueEchantillon (t);
        }
        for (int c = 0; c < 2; ++c)
        {
            etatsGraves[c] = { g1[c], g2[c] };
            etatsAigus[c] = { e1[c], e2[c] };
        }
    }

    // The pre-delay of n filtered samples of both chains (n <= TRANCHE): all written,
    // then read sample by sample with the crossfade moving on after each; the write
    // position moves n on.
    NIMBRA_EN_LIGNE void traiterPreDelai (int n, const double (&filtres)[2][TRANCHE],
                                          double (&sortie)[2][TRANCHE]) noexcept
    {
        for (int c = 0; c < 2; ++c)
            preDelai.ecrireBloc (c, filtres[c], n);
        if (fondu >= 1.0)
        {
            for (int c = 0; c < 2; ++c)
                preDelai.lireBloc (c, retard, sortie[c], n);
            preDelai.avancer (n);
            return;
        }
        // Both chains share their write position. An index from it minus a delay is
        // in the ring once wrapped from below; up to the run's end it may also lie past
        // the ring, where this run's samples were just written.
        const auto w = preDelai.position (0);
        const auto longueur = preDelai.longueur (0);
        const float* gauche = preDelai.ligne (0);
        const float* droite = preDelai.ligne (1);
        auto indice = [longueur] (std::int32_t i) noexcept { return i < 0 ? i + longueur : i; };
        for (int t = 0; t < n; ++t)
        {
            const std::int32_t p = w + t;
            double a = gauche[indice (p - retard)], b = droite[indice (p - retard)];
            if (fondu < 1.0)
            {
                const double na = gauche[indice (p - retardNouveau)], nb = droite[indice (p - retardNouveau)];
                a = calcul::madd (na - a, fondu, a);
                b = calcul::madd (nb - b, fondu, b);
                fondu += pas;
                if (fondu >= 1.0)
                {
                    fondu = 1.0;
                    retard = retardNouveau;
                }
            }
            sortie[0][t] = a;
            sortie[1][t] = b;
        }
        preDelai.avancer (n);
    }

    // n samples of silence through a silent stage: only the write position moves.
    void avancerRepos (std::int32_t n) noexcept { preDelai.avancer (n); }

    // Filter states too small to matter become exact zeros.
    void nettoyer() noexcept;
    // The end of a tail: memories and filter states back to zeros; the positions,
    // the delay and any crossfade stay.
    void eteindre() noexcept
    {
        preDelai.effacerContenu();
        for (int c = 0; c < 2; ++c)
        {
            etatsGraves[c] = {};
            etatsAigus[c] = {};
        }
    }

    // True when the filter states are exact zeros and no crossfade runs.
    bool auRepos() const noexcept;

    const Memoire& memoire() const noexcept { return preDelai; }
    const CoefsSvf& coupeGraves() const noexcept { return graves; }
    const CoefsSvf& coupeAigus() const noexcept { return aigus; }
    std::int32_t retardActuel() const noexcept { return retard; }
    double avancement() const noexcept { return fondu; }

private:
    CoefsSvf graves, aigus;
    EtatSvf etatsGraves[2], etatsAigus[2];
    Memoire preDelai;
    std::int32_t retard = 0, retardNouveau = 0;
    double fondu = 1.0, pas = 1.0;
};
} // namespace reverbe

// The engine's sample path, between two ticks. This file is compiled as it stands
// for any processor and, on x86-64, twice more: through TrancheAvx2.cpp with AVX2 and
// through TrancheFma.cpp with AVX2 and FMA. The builds with fused multiply-adds (the
// FMA one, and the portable one on arm64, which always has them) give the same bits as
// each other; those without (the portable and AVX2 ones on x86-64) too (Calcul.h,
// NIMBRA_FUSION). Each build instantiates only its own variant, so no function of one
// can stand in for another's.

#if defined(NIMBRA_TRANCHE_FMA)
#define NIMBRA_FUSION 1
#define NIMBRA_JEU Chemin::avx2Fma
#elif defined(NIMBRA_TRANCHE_AVX2)
#define NIMBRA_JEU Chemin::avx2
#else
#if defined(__aarch64__) || defined(NIMBRA_FUSION_LOGICIELLE)
#define NIMBRA_FUSION 1
#endif
#define NIMBRA_JEU Chemin::portable
#endif

#include "Moteur.h"

namespace reverbe
{
namespace
{
// Input made safe for the reverb: non-finite becomes 0, then clamped to +-10000.
// Written without the standard library's templates: an out-of-line copy of one of
// them made in the AVX2 build could otherwise be the one the linker keeps for all
// (tests/reverbe/test_objet_avx2.sh checks the AVX2 object).
NIMBRA_EN_LIGNE double sur (double v) noexcept
{
    if (! (v - v == 0.0))
        return 0.0;
    return v < -10000.0 ? -10000.0 : (v > 10000.0 ? 10000.0 : v);
}
} // namespace

template <bool stereo, Chemin jeu>
void Moteur::segment (float* gauche, float* droite, int debut, int fin, float* puissanceEntree, float* puissanceReverbe,
                      float* reductionDucking)
{
    // Runs as long as the network's shortest delay allows, ending where the grid of
    // its reads or the taps' grid starts again; a crossfade of the delays ends a run
    // where it ends, so that a run reads one set throughout.
    int i = debut;
    while (i < fin)
    {
        const bool fondu = fonduLignes < 1.0;
        const int tour = std::min ((int) reseau.avantTour(), (int) premieres.avantTour());
        int n = std::min (std::min (fin - i, tour), (int) reseau.trancheMax (profondeurModulation, fondu));
        // The crossfade's position at each sample of the run, and where it stands after.
        double f = fonduLignes;
        if (fondu)
        {
            int k = 0;
            while (k < n)
            {
                tampons.fondus[k++] = f;
                f += pasLignes;
                if (f >= 1.0)
                    break;
            }
            n = k;
            for (int j = n; j < TRANCHE && j < n + 4; ++j)
                tampons.fondus[j] = f;
        }
        if (queueSeule)
            traiterTranche<stereo, true> (gauche, droite, i, n, puissanceEntree, puissanceReverbe, reductionDucking);
        else
            traiterTranche<stereo, false> (gauche, droite, i, n, puissanceEntree, puissanceReverbe, reductionDucking);
        if (fondu)
        {
            fonduLignes = f;
            if (fonduLignes >= 1.0)
                installerNouveauxRetards();
        }
        i += n;
    }
}

template <bool stereo>
NIMBRA_EN_LIGNE void Moteur::entrerTranche (const float* gauche, const float* droite, int debut, int n,
                                            float* puissanceEntree)
{
    auto& b = tampons;
    const double cibleDiffusion1 = actuelles.diffusion1;
    const double cibleDiffusion2 = actuelles.diffusion2;
    // Inputs made safe and their power, four samples at a time where possible.
    alignas (32) double puissances[TRANCHE];
    int t = 0;
    for (; t + 4 <= n; t += 4)
    {
        using namespace vec;
        const int i = debut + t;
        const D4 xs = borner (chargerFlottants (gauche + i), 10000.0);
        const D4 ys = stereo ? borner (chargerFlottants (droite + i), 10000.0) : tous (0.0);
        const D4 p = stereo ? madd (xs, xs, ys * ys) / 2.0 : xs * xs;
        ranger (puissances + t, p);
        ranger (b.entrees[0] + t, xs);
        ranger (b.entrees[1] + t, stereo ? ys : xs);
    }
    for (; t < n; ++t)
    {
        const int i = debut + t;
        const double xs = sur (gauche[i]);
        const double ys = stereo ? sur (droite[i]) : 0.0;
        puissances[t] = stereo ? calcul::madd (xs, xs, ys * ys) / 2.0 : xs * xs;
        b.entrees[0][t] = xs;
        b.entrees[1][t] = stereo ? ys : xs;
    }
    if (puissanceEntree != nullptr)
        for (t = 0; t < n; ++t)
            puissanceEntree[debut + t] = (float) puissances[t];

    const bool gainsPoses = gainsDiffusion.poses (cibleDiffusion1, cibleDiffusion2, coefEchantillon);
    entree.traiterFiltres (n, b.entrees, b.filtres,
                           [&] (int s) NIMBRA_EN_LIGNE_LAMBDA
                           {
                               ducking.suivre (puissances[s]);
                               double gains[ChaineDiffusion::NB];
                               if (gainsPoses)
                                   gainsDiffusion.actuels (gains);
                               else
                                   gainsDiffusion.avancer (cibleDiffusion1, cibleDiffusion2, coefEchantillon, gains);
                               b.gains[0][s] = gains[0];
                               b.gains[1][s] = gains[2];
                               b.gains[2][s] = gains[4];
                           });
}

template <bool stereo>
NIMBRA_EN_LIGNE void Moteur::sortirTranche (float* gauche, float* droite, int debut, int n, float* puissanceReverbe,
                                            float* reductionDucking)
{
    const auto& b = tampons;
    const double niveauPremieres = actuelles.niveauPremieres;
    const double niveauTardif = 0.25 * actuelles.niveauType * actuelles.compensation;
    // Gains that sit on their targets stay there: their steps can be skipped.
    alignas (32) double gainsDucking[TRANCHE];
    const bool duckingPose = ducking.gainActuel() == ducking.gainVise();
    for (int t = 0; t < n; ++t)
        gainsDucking[t] = duckingPose ? ducking.gainActuel() : ducking.avancer();
    if (reductionDucking != nullptr)
        for (int t = 0; t < n; ++t)
            reductionDucking[debut + t] = (float) reductionDb;

    // Wet pair: early reflections plus the network's output sums.
    int t = 0;
    if (sortie.poses())
        for (; t + 4 <= n; t += 4)
        {
            using namespace vec;
            const D4 gl =
                madd (charger (b.premieres[0] + t), tous (niveauPremieres), niveauTardif * charger (b.sommes[0] + t));
            const D4 gr =
                madd (charger (b.premieres[1] + t), tous (niveauPremieres), niveauTardif * charger (b.sommes[1] + t));
            const D4 puissance = sortie.ecrireQuatre<stereo> (gauche + debut + t, stereo ? droite + debut + t : nullptr,
                                                              gl, gr, charger (gainsDucking + t));
            if (puissanceReverbe != nullptr)
                rangerFlottants (puissanceReverbe + debut + t, versFlottants (puissance));
        }
    for (; t < n; ++t)
    {
        const int i = debut + t;
        const double x = gauche[i];
        const double y = stereo ? (double) droite[i] : 0.0;
        sortie.avancer();
        double sortieG, sortieD;
        sortie.paire (calcul::madd (b.premieres[0][t], niveauPremieres, niveauTardif * b.sommes[0][t]),
                      calcul::madd (b.premieres[1][t], niveauPremieres, niveauTardif * b.sommes[1][t]), gainsDucking[t],
                      sortieG, sortieD);
        double puissance;
        if constexpr (stereo)
            puissance = sortie.ecrireStereo (gauche[i], droite[i], x, y, sortieG, sortieD);
        else
            puissance = sortie.ecrireMono (gauche[i], x, sortieG, sortieD);
        if (puissanceReverbe != nullptr)
            puissanceReverbe[i] = (float) puissance;
    }
}

template <bool stereo, bool enQueue>
NIMBRA_EN_LIGNE void Moteur::traiterTranche (float* gauche, float* droite, int debut, int n, float* puissanceEntree,
                                             float* puissanceReverbe, float* reductionDucking)
{
    auto& b = tampons;
    const bool fondu = fonduLignes < 1.0;
    entrerTranche<stereo> (gauche, droite, debut, n, puissanceEntree);
    if (enQueue)
    {
        // Silence through an input side at rest (Moteur::queueSeule): every stage before
        // the network would give zeros and store zeros; only its positions move.
        entree.avancerRepos (n);
        for (auto& d : diffuseurs)
            d.avancerRepos (n);
        premieres.avancerRepos (n);
        reseau.osciller (n, b.sinus, b.cosinus, false);
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < n; ++t)
                b.signal[c][t] = b.premieres[c][t] = 0.0;
    }
    else
    {
        entree.traiterPreDelai (n, b.filtres, b.signal);
        for (int c = 0; c < 2; ++c)
            diffuseurs[c].traiterBloc (b.signal[c], b.gains, b.quatrieme[c], n);

        // The oscillators as each sample finds them feed both the taps and the network.
        reseau.osciller (n, b.sinus, b.cosinus, premieres.nbTaps (fondu) > 1);
        for (int c = 0; c < 2; ++c)
            premieres.ecrireBloc (c, b.quatrieme[c], n);
        premieres.traiterBloc (n, b.sinus, b.cosinus, fondu, b.fondus, b.premieres);
    }
    reseau.traiterBloc (n, profondeurModulation, b.sinus, b.fondus, fondu, b.signal[0], b.signal[1], b.sommes[0],
                        b.sommes[1]);

    sortirTranche<stereo> (gauche, droite, debut, n, puissanceReverbe, reductionDucking);
}

template <Chemin jeu> void Moteur::avancerRepos (int n) noexcept
{
    reseau.avancerRepos (n);
}

template void Moteur::segment<true, NIMBRA_JEU> (float*, float*, int, int, float*, float*, float*);
template void Moteur::segment<false, NIMBRA_JEU> (float*, float*, int, int, float*, float*, float*);
template <Chemin jeu> void Moteur::oscillerTick() noexcept
{
    // The taps follow the cosines too, when there are taps to modulate.
    reseau.oscillerTick (premieres.nbTaps (true) > 1);
}

template void Moteur::avancerRepos<NIMBRA_JEU> (int) noexcept;
template void Moteur::oscillerTick<NIMBRA_JEU>() noexcept;
} // namespace reverbe

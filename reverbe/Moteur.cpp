#include "Moteur.h"
#include "Reflexions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace reverbe
{
namespace calcul
{
std::int32_t puissanceDeDeuxAuMoins (double n)
{
    std::int64_t p = 1;
    while ((double) p < n)
    {
        p <<= 1;
        if (p > (std::int64_t (1) << 30))
            throw std::bad_alloc();
    }
    return (std::int32_t) p;
}
} // namespace calcul


namespace
{
bool processeurA (Chemin c) noexcept
{
    if (c == Chemin::portable)
        return true;
#if NIMBRA_AVX2
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports ("avx2");
    return c == Chemin::avx2 ? avx2 : avx2 && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

// True when every sample of [debut, fin) is +0.0 exactly (a -0.0 or any other value
// takes the full path).
bool entreeNulle (const float* canal, int debut, int fin) noexcept
{
    std::uint32_t bits = 0;
    for (int i = debut; i < fin; ++i)
    {
        std::uint32_t b;
        std::memcpy (&b, canal + i, sizeof b);
        bits |= b;
    }
    return bits == 0;
}
} // namespace

void Moteur::preparer (double frequenceEchantillonnage, int, int)
{
    using calcul::puissanceDeDeuxAuMoins;
    const double fs = (frequenceEchantillonnage > 1000.0 && std::isfinite (frequenceEchantillonnage))
                          ? frequenceEchantillonnage
                          : 48000.0;
    // Every size first: an impossible one throws before anything changes.
    // The grid of the network's reads: a power of two above its longest delay.
    const auto g = puissanceDeDeuxAuMoins (std::ceil (0.209 * fs) + 64);
    // The pre-delay and the reflections' line are written a whole run ahead of their
    // reads: each holds a run more than its longest reach. The power of two above each
    // is the grid of the taps' reads (like the network's) and, for both, part of the
    // silence it takes before the tail may be ended or the idle path taken: longer
    // than any memory. These are the lengths the memories had when all were powers of
    // two, kept because the sample where a faint tail ends is part of the output.
    const double longueurPre = std::ceil (0.5 * fs) + 8 + TRANCHE;
    const double longueurPremieres = std::ceil (0.11 * fs + 0.0001 * fs) + 16 + TRANCHE;
    const auto silencePre = puissanceDeDeuxAuMoins (longueurPre);
    const auto grilleE = puissanceDeDeuxAuMoins (longueurPremieres);
    const auto p = (std::int32_t) longueurPre;
    const auto e = (std::int32_t) longueurPremieres;
    frequence = fs;

    const double t = lissage;
    coefCibles = 1.0 - std::exp (-(double) PERIODE_TICK / (t * fs));
    coefCiblesLent = 1.0 - std::exp (-(double) PERIODE_TICK / (3.0 * t * fs));
    coefEchantillon = 1.0 - std::exp (-1.0 / (0.5 * t * fs));
    pasLignes = 1.0 / ((0.05 * t / 0.02) * fs);

    reseau.preparer (fs, g);
    entree.preparer (p, 1.0 / ((0.03 * t / 0.02) * fs));
    premieres.preparer (e, grilleE, fs);
    for (int c = 0; c < 2; ++c)
        diffuseurs[c].preparer (fs, c);
    ducking.preparer (fs);
    sortie.preparer (coefEchantillon);

    seuilEntree = std::max ({ silencePre, grilleE, diffuseurs[0].plusLongue(), diffuseurs[1].plusLongue() });
    seuilRepos = std::max<std::int64_t> (g, seuilEntree);
    nuls = faibles = nulsEntree = 0;
    pret = true;
    fonduLignes = 1.0;
    reductionDb = 0.0;
    compteur = 0;
    premier = true;
    enMouvement = false;
}

Chemin Moteur::cheminProcesseur() noexcept
{
    for (auto c : { Chemin::avx2Fma, Chemin::avx2 })
        if (processeurA (c))
            return c;
    return Chemin::portable;
}

bool Moteur::cheminPossible (Chemin c) noexcept
{
    return processeurA (c);
}

bool Moteur::fusionne (Chemin c) noexcept
{
#if defined(__aarch64__) || defined(NIMBRA_FUSION_LOGICIELLE)
    return true;
#else
    return c == Chemin::avx2Fma;
#endif
}

const char* Moteur::nomChemin (Chemin c) noexcept
{
    switch (c)
    {
        case Chemin::avx2Fma: return "avx2-fma";
        case Chemin::avx2: return "avx2";
        case Chemin::portable: break;
    }
#if defined(__aarch64__)
    return "neon-fma";
#elif defined(NIMBRA_FUSION_LOGICIELLE)
    return "portable-fma-logicielle";
#else
    return "portable";
#endif
}

const char* Moteur::cheminCalcul() noexcept
{
    return nomChemin (cheminProcesseur());
}

bool Moteur::choisirChemin (Chemin c) noexcept
{
    if (! processeurA (c))
        return false;
    chemin_ = c;
    return true;
}

bool Moteur::memes (const Cibles& a, const Cibles& b)
{
    const double da[] = { a.lnDuree,      a.rapportGraves, a.rapportAigus, a.lnAmorti,
                          a.modulationMs, a.diffusion1,    a.diffusion2,   a.niveauPremieres,
                          a.niveauType,   a.lnCoupeGraves, a.lnCoupeAigus, a.compensation };
    const double db[] = { b.lnDuree,      b.rapportGraves, b.rapportAigus, b.lnAmorti,
                          b.modulationMs, b.diffusion1,    b.diffusion2,   b.niveauPremieres,
                          b.niveauType,   b.lnCoupeGraves, b.lnCoupeAigus, b.compensation };
    for (int i = 0; i < 12; ++i)
        if (! (std::abs (da[i] - db[i]) < 1e-7))
            return false;
    return true;
}


bool Moteur::viserCibles()
{
    const auto& r = reglagesMoteur;
    // The targets depend on these four settings only; most ticks find them unchanged.
    if (ciblesValides && r.type == reglagesVises.type && r.duree == reglagesVises.duree
        && r.graves == reglagesVises.graves && r.aigus == reglagesVises.aigus)
        return false;
    ciblesValides = true;
    reglagesVises = r;
    const auto& rangee = caractere (typeDe (r.type));
    const double duree = (double) r.duree;
    visees.lnDuree = std::log (duree);
    visees.rapportGraves = rangee.rapportGraves;
    visees.rapportAigus = rangee.rapportAigus;
    visees.lnAmorti = std::log (rangee.amortiHz);
    visees.modulationMs = rangee.modulationMs;
    visees.diffusion1 = rangee.diffusion * std::clamp (0.55 + (duree - 0.2) * 0.45 / 0.3, 0.55, 1.0);
    visees.diffusion2 = 0.6 * std::clamp (duree - 0.4, 0.0, 1.0);
    visees.niveauPremieres = rangee.niveauPremieres;
    visees.niveauType = rangee.niveauType;
    visees.lnCoupeGraves = (double) std::log (r.graves);
    visees.lnCoupeAigus = (double) std::log (r.aigus);
    visees.compensation = std::pow (duree / 1.8, -0.35);
    return true;
}

void Moteur::lisserCibles (bool snap)
{
    // Decay and its level correction glide three times slower.
    using calcul::lisser;
    if (snap)
    {
        actuelles = visees;
    }
    else if (! memes (actuelles, visees))
    {
        auto& a = actuelles;
        const auto& v = visees;
        lisser (a.lnDuree, v.lnDuree, coefCiblesLent, 1e-7);
        lisser (a.rapportGraves, v.rapportGraves, coefCibles, 1e-7);
        lisser (a.rapportAigus, v.rapportAigus, coefCibles, 1e-7);
        lisser (a.lnAmorti, v.lnAmorti, coefCibles, 1e-7);
        lisser (a.modulationMs, v.modulationMs, coefCibles, 1e-7);
        lisser (a.diffusion1, v.diffusion1, coefCibles, 1e-7);
        lisser (a.diffusion2, v.diffusion2, coefCibles, 1e-7);
        lisser (a.niveauPremieres, v.niveauPremieres, coefCibles, 1e-7);
        lisser (a.niveauType, v.niveauType, coefCibles, 1e-7);
        lisser (a.lnCoupeGraves, v.lnCoupeGraves, coefCibles, 1e-7);
        lisser (a.lnCoupeAigus, v.lnCoupeAigus, coefCibles, 1e-7);
        lisser (a.compensation, v.compensation, coefCiblesLent, 1e-7);
        enMouvement = true;
    }
}

void Moteur::reglerRetards (TypeReverbe type, bool snap)
{
    // Size scale, limited so that six passes through the longest line fit in the decay.
    const auto& r = reglagesMoteur;
    if (! echelleValide || r.type != reglagesEchelle.type || r.duree != reglagesEchelle.duree
        || r.taille != reglagesEchelle.taille)
    {
        echelleValide = true;
        reglagesEchelle = r;
        echelleVisee = echelleTaille (r);
    }
    const double echelle = echelleVisee;
    if (snap || (fonduLignes >= 1.0 && (type != typeActuel || std::abs (echelle / echelleActuelle - 1.0) > 0.005)))
    {
        reseau.reglerRetards (type, echelle, frequence);
        premieres.regler (type, echelle, frequence);
        typeNouveau = type;
        echelleNouvelle = echelle;
        if (snap)
            installerNouveauxRetards();
        else
            fonduLignes = 0.0;
    }
}

void Moteur::nettoyer() noexcept
{
    // Oscillators back on the unit circle, tiny states to zero.
    reseau.nettoyer();
    entree.nettoyer();
    // The gain of the last two diffusers glides toward exactly 0 for short decays and
    // would otherwise end as a denormal forever. Below 1e-200 its products are far
    // under anything a memory store or an output sample can keep, so this changes no
    // output; it only keeps the arithmetic off the slow denormal path.
    if (std::abs (gainsDiffusion.diffusion2) < 1e-200)
        gainsDiffusion.diffusion2 = 0.0;
}

void Moteur::calculerTick (bool snap)
{
    const auto& r = reglagesMoteur;
    const auto type = typeDe (r.type);
    const double fs = frequence;

    // Settled values under unchanged targets stay settled: nothing to smooth.
    const bool nouvelles = viserCibles();
    const bool recalcul = enMouvement || snap;
    if (nouvelles || recalcul)
    {
        lisserCibles (snap);
        enMouvement = ! memes (actuelles, visees);
    }

    // Mix (equal power), width and ducking depth, straight from the settings.
    sortie.regler (r, snap);
    profondeurDucking = (double) r.ducking / 100.0 * 20.0;
    if (snap)
    {
        gainsDiffusion.diffusion1 = actuelles.diffusion1;
        gainsDiffusion.diffusion2 = actuelles.diffusion2;
    }

    reglerRetards (type, snap);
    entree.reglerPreDelai (std::lround ((double) r.predelai / 1000.0 * fs), snap);

    if (recalcul || enMouvement)
    {
        entree.reglerCoupes (actuelles.lnCoupeGraves, actuelles.lnCoupeAigus, fs);
        profondeurModulation = actuelles.modulationMs / 1000.0 * fs;
    }
    if (recalcul || enMouvement || fonduLignes < 1.0)
        reseau.reglerAmortissement (std::clamp (fonduLignes, 0.0, 1.0), std::exp (actuelles.lnDuree),
                                    actuelles.rapportGraves, actuelles.rapportAigus, actuelles.lnAmorti, fs);

    nettoyer();
    ducking.regler (profondeurDucking, snap);
    premier = false;
}

bool Moteur::auRepos() const noexcept
{
    return reposPermis && nuls >= seuilRepos && fonduLignes >= 1.0 && entree.auRepos() && reseau.banc().auRepos()
           && ducking.auRepos() && sortie.poses()
           && gainsDiffusion.posesPartout (actuelles.diffusion1, actuelles.diffusion2, coefEchantillon);
}

bool Moteur::ecrituresSous (std::int32_t n, double seuil) const noexcept
{
    // The network first: it rings longest, so a ringing tail is seen at its first sample.
    return reseau.lignes().dernieresSous (n, seuil) && premieres.lignes().dernieresSous (n, seuil)
           && diffuseurs[0].dernieresSous (n, seuil) && diffuseurs[1].dernieresSous (n, seuil)
           && entree.memoire().dernieresSous (n, seuil);
}

bool Moteur::ecrituresEntreeSous (std::int32_t n, double seuil) const noexcept
{
    // The allpasses ring longest.
    return diffuseurs[0].dernieresSous (n, seuil) && diffuseurs[1].dernieresSous (n, seuil)
           && premieres.lignes().dernieresSous (n, seuil) && entree.memoire().dernieresSous (n, seuil);
}

void Moteur::suivreExtinction (std::int32_t n) noexcept
{
    // While the network alone runs, nothing is stored before it.
    if (! queueSeule)
        nulsEntree = ecrituresEntreeSous (n, calcul::SEUIL_NUL) ? nulsEntree + n : 0;
    else
        nulsEntree += n;
    if (! ecrituresSous (n, calcul::SEUIL_EXTINCTION))
    {
        faibles = nuls = 0;
        return;
    }
    faibles += n;
    nuls = ecrituresSous (n, calcul::SEUIL_NUL) ? nuls + n : 0;
    // Every memory is written at every sample and none is longer than seuilRepos: all
    // they hold is now below the threshold.
    if (faibles >= seuilRepos && nuls < seuilRepos && extinctionPermise)
        eteindre();
}

void Moteur::eteindre() noexcept
{
    entree.eteindre();
    for (auto& d : diffuseurs)
        d.eteindre();
    premieres.eteindre();
    reseau.eteindre();
    nuls = seuilRepos;
    nulsEntree = seuilEntree;
}

void Moteur::avancerRepos (int debut, int fin, float* puissanceEntree, float* puissanceReverbe,
                           float* reductionDucking) noexcept
{
    // The buffers hold +0.0, which is what the full path would write back; the
    // measurements are what it would give: no power, the last tick's reduction.
    const int n = fin - debut;
    surChemin ([&] (auto jeu) { avancerRepos<decltype (jeu)::value> (n); });
    entree.avancerRepos (n);
    premieres.avancerRepos (n);
    diffuseurs[0].avancerRepos (n);
    diffuseurs[1].avancerRepos (n);
    if (puissanceEntree != nullptr)
        std::fill (puissanceEntree + debut, puissanceEntree + fin, 0.0f);
    if (puissanceReverbe != nullptr)
        std::fill (puissanceReverbe + debut, puissanceReverbe + fin, 0.0f);
    if (reductionDucking != nullptr)
        std::fill (reductionDucking + debut, reductionDucking + fin, (float) reductionDb);
}

template <typename Action> void Moteur::surChemin (Action&& action)
{
    switch (chemin_)
    {
#if NIMBRA_AVX2
        case Chemin::avx2Fma: action (std::integral_constant<Chemin, Chemin::avx2Fma> {}); return;
        case Chemin::avx2: action (std::integral_constant<Chemin, Chemin::avx2> {}); return;
#endif
        default: action (std::integral_constant<Chemin, Chemin::portable> {});
    }
}

void Moteur::installerNouveauxRetards() noexcept
{
    fonduLignes = 1.0;
    reseau.installer();
    premieres.installer();
    typeActuel = typeNouveau;
    echelleActuelle = echelleNouvelle;
}

void Moteur::traiter (float* const* canaux, int nbCanaux, int n, const Reglages& reglages, float* puissanceEntree,
                      float* puissanceReverbe, float* reductionDucking)
{
    if (n <= 0 || ! pret || canaux == nullptr || canaux[0] == nullptr)
        return;

    reglagesMoteur = assainir (reglages);

    const bool stereo = nbCanaux >= 2 && canaux[1] != nullptr;
    int i = 0;
    while (i < n)
    {
        const auto phase = (int) (compteur & (PERIODE_TICK - 1));
        if (phase == 0)
        {
            calculerTick (premier);
            surChemin ([this] (auto jeu) { oscillerTick<decltype (jeu)::value>(); });
            reductionDb = ducking.reductionDb();
        }
        const int fin = std::min (n, i + (PERIODE_TICK - phase));
        const bool silence = entreeNulle (canaux[0], i, fin) && (! stereo || entreeNulle (canaux[1], i, fin));
        if (silence && auRepos())
        {
            avancerRepos (i, fin, puissanceEntree, puissanceReverbe, reductionDucking);
            nuls += fin - i;
        }
        else
        {
            queueSeule = reposPermis && silence && nulsEntree >= seuilEntree && entree.auRepos();
            auto* const d = stereo ? canaux[1] : nullptr;
            surChemin (
                [&] (auto jeu)
                {
                    if (stereo)
                        segment<true, decltype (jeu)::value> (canaux[0], d, i, fin, puissanceEntree, puissanceReverbe,
                                                              reductionDucking);
                    else
                        segment<false, decltype (jeu)::value> (canaux[0], d, i, fin, puissanceEntree, puissanceReverbe,
                                                               reductionDucking);
                });
            if (silence)
                suivreExtinction (fin - i);
            else
                faibles = nuls = nulsEntree = 0;
        }
        compteur += fin - i;
        i = fin;
    }
}

} // namespace reverbe

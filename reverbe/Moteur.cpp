#include "Moteur.h"

#include <algorithm>
#include <cmath>

namespace reverbe
{
namespace
{
std::int32_t puissanceDeDeuxAuMoins (double n)
{
    std::int32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

constexpr double ANGLE_OR = 2.399963229728653; // pi * (3 - sqrt 5)
} // namespace

void Moteur::preparer (double frequenceEchantillonnage, int, int)
{
    frequence = (frequenceEchantillonnage > 1000.0 && std::isfinite (frequenceEchantillonnage))
                    ? frequenceEchantillonnage
                    : 48000.0;
    const double fs = frequence;

    const auto g = puissanceDeDeuxAuMoins (std::ceil (0.209 * fs) + 64);
    masqueLignes = g - 1;
    memoireLignes.assign ((size_t) g * 16, 0.0f);
    for (int i = 0; i < 16; ++i)
        lignes[i].tampon = memoireLignes.data() + (size_t) i * (size_t) g;

    const auto p = puissanceDeDeuxAuMoins (std::ceil (0.5 * fs) + 8);
    masquePreDelai = p - 1;
    const auto e = puissanceDeDeuxAuMoins (std::ceil (0.11 * fs + 0.0001 * fs) + 16);
    masquePremieres = e - 1;
    profondeurPremieres = 0.0001 * fs;

    for (int c = 0; c < 2; ++c)
    {
        preDelai[c].assign ((size_t) p, 0.0f);
        lignesPremieres[c].assign ((size_t) e, 0.0f);
        for (int j = 0; j < 6; ++j)
        {
            const auto longueur = (std::int32_t) std::max (1L, std::lround (DIFFUSION_MS[c * 6 + j] / 1000.0 * fs));
            longueursDiffuseurs[c][j] = longueur;
            diffuseurs[c][j].assign ((size_t) longueur, 0.0f);
        }
    }

    const double t = lissage;
    coefCibles = 1.0 - std::exp (-32.0 / (t * fs));
    coefCiblesLent = 1.0 - std::exp (-32.0 / (3.0 * t * fs));
    coefEchantillon = 1.0 - std::exp (-1.0 / (0.5 * t * fs));
    pasLignes = 1.0 / ((0.05 * t / 0.02) * fs);
    pasPreDelai = 1.0 / ((0.03 * t / 0.02) * fs);

    attaqueEnveloppe = 1.0 - std::exp (-1.0 / (0.005 * fs));
    relacheEnveloppe = 1.0 - std::exp (-1.0 / (0.04 * fs));
    descenteGain = 1.0 - std::exp (-1.0 / (0.02 * fs));
    remonteeGain = 1.0 - std::exp (-1.0 / (0.12 * fs));

    pret = true;

    std::fill (memoireLignes.begin(), memoireLignes.end(), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        std::fill (preDelai[c].begin(), preDelai[c].end(), 0.0f);
        std::fill (lignesPremieres[c].begin(), lignesPremieres[c].end(), 0.0f);
        for (int j = 0; j < 6; ++j)
        {
            std::fill (diffuseurs[c][j].begin(), diffuseurs[c][j].end(), 0.0f);
            positionsDiffuseurs[c][j] = 0;
        }
        etatsCoupeGraves[c] = {};
        etatsCoupeAigus[c] = {};
    }
    for (int i = 0; i < 16; ++i)
    {
        auto& l = lignes[i];
        l.etatGraves = 0.0;
        l.etatAigus = 0.0;
        l.cosPhase = std::cos (i * ANGLE_OR);
        l.sinPhase = std::sin (i * ANGLE_OR);
    }

    ecritureLignes = 0;
    ecriturePremieres = 0;
    ecriturePreDelai = 0;
    fonduPreDelai = 1.0;
    fonduLignes = 1.0;
    enveloppe = 0.0;
    reference = -200.0;
    gainDucking = gainDuckingCible = 1.0;
    reductionDb = 0.0;
    compteur = 0;
    premier = true;
    enMouvement = false;
}

bool Moteur::memes (const Cibles& a, const Cibles& b)
{
    const double da[] = { a.lnDuree, a.rapportGraves, a.rapportAigus, a.lnAmorti, a.modulationMs, a.diffusion1,
                          a.diffusion2, a.niveauPremieres, a.niveauType, a.lnCoupeGraves, a.lnCoupeAigus, a.compensation };
    const double db[] = { b.lnDuree, b.rapportGraves, b.rapportAigus, b.lnAmorti, b.modulationMs, b.diffusion1,
                          b.diffusion2, b.niveauPremieres, b.niveauType, b.lnCoupeGraves, b.lnCoupeAigus, b.compensation };
    for (int i = 0; i < 12; ++i)
        if (! (std::abs (da[i] - db[i]) < 1e-7))
            return false;
    return true;
}

// The control tick and the per-sample loop come with the engine's sound; until
// then the engine leaves the buffers as they are.
void Moteur::calculerTick (bool) { premier = false; }

void Moteur::traiter (float* const* canaux, int, int n, const Reglages& reglages,
                      float* puissanceEntree, float* puissanceReverbe, float* reductionDucking)
{
    if (n <= 0 || ! pret || canaux == nullptr || canaux[0] == nullptr)
        return;
    reglagesMoteur = reglages;
    for (int i = 0; i < n; ++i)
    {
        const double x = canaux[0][i];
        if (puissanceEntree != nullptr) puissanceEntree[i] = (float) (x * x);
        if (puissanceReverbe != nullptr) puissanceReverbe[i] = 0.0f;
        if (reductionDucking != nullptr) reductionDucking[i] = 0.0f;
    }
    compteur += n;
}
} // namespace reverbe

/*
 * Checks the parameter table at compile time and turns raw settings into values the engine can
 * compute with. Moteur::traiter passes its settings through assainir, which sends each numeric
 * field through borner; echelleTaille then works on the result at the tick. Rounding to a
 * parameter's step is separate from bounding, so stepped values leave arrondiAuPas without a range
 * check.
 */
#include "Parametres.h"

#include "Caracteres.h"
#include "Reglages.h"

#include <algorithm>
#include <cmath>

namespace reverbe
{
namespace
{
// The network's size scale for a Size in %, before any limit: 2^((Size - 50) / 50).
double echelleDeTaille (double taille)
{
    return std::pow (2.0, (taille - 50.0) / 50.0);
}

constexpr bool bienRanges()
{
    for (int i = 0; i < NB_PARAMETRES; ++i)
    {
        const auto& p = PARAMETRES[i];
        if (! (p.min < p.max && p.pas > 0.0 && p.defaut >= p.min && p.defaut <= p.max))
            return false;
        // A centre of 0 means linear travel, so only a non-zero one must lie strictly inside the
        // range.
        if (p.centre != 0.0 && ! (p.centre > p.min && p.centre < p.max))
            return false;
        if (p.choix != nullptr && p.nbChoix != (int) p.max + 1)
            return false;
    }
    return true;
}
static_assert (bienRanges(), "every default and centre lies within its parameter's range");
static_assert (indiceDe ("toutwet") == iToutwet && indiceDe ("type") == iType, "indices follow the list");

constexpr bool memesNomsQueLesCaracteres()
{
    for (int i = 0; i < NB_TYPES; ++i)
        if (std::string_view (NOMS_TYPES[i]) != CARACTERES[i].nom)
            return false;
    return true;
}
static_assert (memesNomsQueLesCaracteres(), "the Type choices name the engine's characters, in order");

float dansLesBornes (int i, float v)
{
    return (float) borner (i, (double) v);
}
} // namespace

float arrondiAuPas (int i, float brut)
{
    const auto& p = PARAMETRES[i];
    if (p.affichage == Affichage::interrupteur)
        return brut > 0.5f ? 1.0f : 0.0f;
    // Tested before rounding, because lrint has no defined result for NaN or infinity.
    if (p.affichage == Affichage::choix)
        return ! std::isfinite (brut) ? (float) p.min
                                      : (float) std::clamp (std::lrint (brut), (long) p.min, (long) p.max);
    const auto pas = (float) p.pas;
    return std::round (brut / pas) * pas;
}

double borner (int i, double v)
{
    // std::clamp would let a NaN through, since its comparisons are all false. Infinities also
    // take the default, not the nearest bound.
    if (! std::isfinite (v))
        return PARAMETRES[i].defaut;
    return std::clamp (v, PARAMETRES[i].min, maxMoteur (i));
}

Reglages assainir (const Reglages& r)
{
    Reglages s;
    s.type = std::clamp (r.type, 0, NB_TYPES - 1);
    s.duree = dansLesBornes (iDuree, r.duree);
    s.predelai = dansLesBornes (iPredelai, r.predelai);
    s.taille = dansLesBornes (iTaille, r.taille);
    s.aigus = dansLesBornes (iAigus, r.aigus);
    s.graves = dansLesBornes (iGraves, r.graves);
    s.largeur = dansLesBornes (iLargeur, r.largeur);
    s.ducking = dansLesBornes (iDucking, r.ducking);
    s.mix = dansLesBornes (iMix, r.mix);
    s.toutwet = r.toutwet;
    return s;
}

double echelleTaille (const Reglages& r)
{
    const auto& rangee = caractere (typeDe (r.type));
    const double duree = borner (iDuree, r.duree);
    const double taille = borner (iTaille, r.taille);
    // With a longest delay of 100 ms, six passes take 0.6 s, so a 0.3 s decay caps the scale at
    // 0.5. The 0.3 floor is applied last and wins over that cap.
    return std::max (0.3, std::min (echelleDeTaille (taille), duree / (rangee.retardMaxMs * 6.0 / 1000.0)));
}

double echelleMax()
{
    return echelleDeTaille (PARAMETRES[iTaille].max);
}

double extinctionSecondes (int type, double duree)
{
    // A ratio of 1.2 stretches 2 s to 2.4 s; one below 1 leaves 2 s.
    return std::max (1.0, caractere (typeDe (type)).rapportGraves) * duree;
}
} // namespace reverbe

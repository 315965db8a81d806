/*
 * Prepares and retunes the input stage, whose samples run through the header's block methods.
 * Filter corners arrive as natural logarithms and become state-variable coefficients. A delay
 * change without snap only arms a crossfade, which traiterPreDelai advances and ends by adopting
 * the new delay.
 */
#include "Entree.h"

namespace reverbe
{
void CoefsSvf::regler (double lnFrequence, double fs) noexcept
{
    // Staying below half the sample rate keeps the tangent finite and positive; at 48 kHz the
    // corner stops at 21600 Hz.
    const double fc = std::min (std::exp (lnFrequence), 0.45 * fs);
    const double g = std::tan (calcul::PI * fc / fs);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void EtageEntree::preparer (std::int32_t taille, double pasFondu)
{
    preDelai.preparer (2, taille);
    pas = pasFondu;
    effacer();
}

void EtageEntree::effacer() noexcept
{
    preDelai.effacer();
    for (int c = 0; c < 2; ++c)
    {
        etatsGraves[c] = {};
        etatsAigus[c] = {};
    }
    // retard keeps its old value when a crossfade is cut short here.
    fondu = 1.0;
}

void EtageEntree::reglerCoupes (double lnGraves, double lnAigus, double fs) noexcept
{
    graves.regler (lnGraves, fs);
    aigus.regler (lnAigus, fs);
}

void EtageEntree::reglerPreDelai (long d, bool snap) noexcept
{
    if (d < 0)
        d = 0;
    // A run's writes come before its reads: the longest delay leaves the memory a run
    // and a margin.
    const long plusLong = preDelai.longueur (0) - TRANCHE - 8;
    if (d > plusLong)
        d = plusLong;
    if (snap)
    {
        retard = retardNouveau = (std::int32_t) d;
        fondu = 1.0;
    }
    else if (fondu >= 1.0 && d != retard)
    {
        // A change asked for during a crossfade is dropped, so the caller has to ask again once
        // fondu is back at 1.
        retardNouveau = (std::int32_t) d;
        fondu = 0.0;
    }
}

void EtageEntree::nettoyer() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        etatsGraves[c].ic1 = calcul::nettoyer (etatsGraves[c].ic1);
        etatsGraves[c].ic2 = calcul::nettoyer (etatsGraves[c].ic2);
        etatsAigus[c].ic1 = calcul::nettoyer (etatsAigus[c].ic1);
        etatsAigus[c].ic2 = calcul::nettoyer (etatsAigus[c].ic2);
    }
}

bool EtageEntree::auRepos() const noexcept
{
    for (int c = 0; c < 2; ++c)
        if (etatsGraves[c].ic1 != 0.0 || etatsGraves[c].ic2 != 0.0 || etatsAigus[c].ic1 != 0.0
            || etatsAigus[c].ic2 != 0.0)
            return false;
    return fondu >= 1.0;
}
} // namespace reverbe

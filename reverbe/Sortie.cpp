/*
 * Settings become target gains and width here, and the header's per-sample steps carry the live
 * values toward them, unless snap copies the targets at once.
 */
#include "Sortie.h"

namespace reverbe
{
void EtageSortie::regler (const Reglages& r, bool snap) noexcept
{
    // The gains depend on Mix and 100 % Wet only; most ticks find them unchanged.
    if (! gainsValides || r.mix != dernierMix || r.toutwet != dernierToutwet)
        reglerGains (r);
    gainsValides = true;
    dernierMix = r.mix;
    dernierToutwet = r.toutwet;
    largeurCible = (double) r.largeur / 100.0;
    if (snap)
    {
        sec = secCible;
        humide = humideCible;
        largeur = largeurCible;
    }
}

void EtageSortie::reglerGains (const Reglages& r) noexcept
{
    if (r.toutwet)
    {
        secCible = 0.0;
        humideCible = 1.0;
    }
    else
    {
        const double f = (double) r.mix / 100.0;
        if (f <= 0.0)
        {
            secCible = 1.0;
            humideCible = 0.0;
        }
        else if (f >= 1.0)
        {
            // Set outright because cos (PI / 2) in doubles is not exactly 0 and would leave a
            // trace of dry signal.
            secCible = 0.0;
            humideCible = 1.0;
        }
        else
        {
            // cos² + sin² = 1 keeps the summed power level; Mix 50 gives about 0.707 for both.
            secCible = std::cos (f * calcul::PI / 2.0);
            humideCible = std::sin (f * calcul::PI / 2.0);
        }
    }
}
} // namespace reverbe

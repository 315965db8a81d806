#include "Ducking.h"

namespace reverbe
{
void Ducking::preparer (double fs) noexcept
{
    frequence = fs;
    attaque = 1.0 - std::exp (-1.0 / (0.005 * fs));
    relache = 1.0 - std::exp (-1.0 / (0.04 * fs));
    descente = 1.0 - std::exp (-1.0 / (0.02 * fs));
    remontee = 1.0 - std::exp (-1.0 / (0.12 * fs));
    effacer();
}

void Ducking::effacer() noexcept
{
    enveloppe = 0.0;
    reference = -200.0;
    gain = cible = 1.0;
}

void Ducking::regler (double profondeurDb, bool snap) noexcept
{
    enveloppe = calcul::nettoyer (enveloppe);
    const double niveauDb = 10.0 * std::log10 (enveloppe + 1e-30);
    // The held peak falls 8 dB per second, one step per tick.
    reference = std::max (niveauDb, reference - 8.0 * PERIODE_TICK / frequence);
    const double a = std::clamp ((niveauDb + 80.0) / 10.0, 0.0, 1.0);
    const double b = std::clamp ((niveauDb - (reference - 24.0)) / 12.0, 0.0, 1.0);
    const double reduction = a * b * profondeurDb;
    // No reduction (Ducking off, most ticks) is a gain of exactly 1.
    cible = reduction == 0.0 ? 1.0 : std::pow (10.0, -reduction / 20.0);
    if (snap)
        gain = cible;
}

double Ducking::reductionDb() const noexcept
{
    if (gain >= 1.0)
        return 0.0;
    return std::max (0.0, -20.0 * std::log10 (std::max (1e-6, gain)));
}
} // namespace reverbe

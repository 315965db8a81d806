#pragma once

// Ducking: the wet signal is lowered while the input plays. A power envelope (5 ms
// attack, 40 ms release) against a slowly falling reference of its peak sets, at each
// tick, a gain target: full reduction within 12 dB of the held peak, none 24 dB below
// it, and none for inputs below -80 dB. The gain follows in 20 ms down, 120 ms up.

#include "Calcul.h"

namespace reverbe
{
class Ducking
{
public:
    void preparer (double fs) noexcept;
    void effacer() noexcept;

    // Per sample: the input power enters the envelope.
    NIMBRA_EN_LIGNE void suivre (double p) noexcept
    {
        enveloppe = calcul::madd (p - enveloppe, p > enveloppe ? attaque : relache, enveloppe);
    }

    // Per sample: the gain moves toward its target; returns it.
    NIMBRA_EN_LIGNE double avancer() noexcept
    {
        gain = calcul::madd (cible - gain, gain > cible ? descente : remontee, gain);
        if (std::abs (cible - gain) < 1e-9)
            gain = cible;
        return gain;
    }

    // Per tick: new target for a depth in dB (0 to 20); snap jumps the gain to it.
    void regler (double profondeurDb, bool snap) noexcept;

    // The reduction the gain makes, in dB (positive).
    double reductionDb() const noexcept;

    double gainActuel() const noexcept { return gain; }
    double gainVise() const noexcept { return cible; }
    double niveau() const noexcept { return enveloppe; }
    // True when the envelope is zero and the gain sits on its target.
    bool auRepos() const noexcept { return enveloppe == 0.0 && gain == cible; }

private:
    double frequence = 48000.0;
    double enveloppe = 0.0;
    double reference = -200.0;
    double gain = 1.0, cible = 1.0;
    double attaque = 1.0, relache = 1.0;
    double descente = 1.0, remontee = 1.0;
};
} // namespace reverbe

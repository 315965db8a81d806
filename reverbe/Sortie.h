#pragma once

// Output stage: the wet pair narrowed by Width and lowered by the ducking gain, then
// mixed with the dry input at equal power (or wet only). Width, dry and wet gains glide
// per sample toward the values the tick sets.

#include "Calcul.h"
#include "Reglages.h"
#include "Vecteurs.h"

namespace reverbe
{
class EtageSortie
{
public:
    // Per-sample smoothing fraction.
    void preparer (double coefEchantillon) noexcept { coef = coefEchantillon; }

    // Targets from the (sanitised) settings; snap jumps to them.
    void regler (const Reglages& r, bool snap) noexcept;

    // Per sample: width, dry and wet gains one step closer to their targets.
    NIMBRA_EN_LIGNE void avancer() noexcept
    {
        glisser (largeur, largeurCible);
        glisser (sec, secCible);
        glisser (humide, humideCible);
    }

    // Wet pair from the left and right reverb signals.
    NIMBRA_EN_LIGNE void paire (double gL, double gR, double gainDucking, double& sortieG,
                                double& sortieD) const noexcept
    {
        const double mid = (gL + gR) * 0.5;
        const double side = (gL - gR) * 0.5 * largeur;
        sortieG = (mid + side) * gainDucking;
        sortieD = (mid - side) * gainDucking;
    }

    // Stereo output of one sample; returns the wet power.
    NIMBRA_EN_LIGNE double ecrireStereo (float& gauche, float& droite, double x, double y, double sortieG,
                                         double sortieD) const noexcept
    {
        if (! transparent())
        {
            gauche = (float) calcul::madd (sortieG, humide, x * sec);
            droite = (float) calcul::madd (sortieD, humide, y * sec);
        }
        return calcul::madd (sortieG, sortieG, sortieD * sortieD) * (humide * humide) * 0.5;
    }

    // Mono output of one sample (the pair summed at -3 dB); returns the wet power.
    NIMBRA_EN_LIGNE double ecrireMono (float& canal, double x, double sortieG, double sortieD) const noexcept
    {
        const double wet = (sortieG + sortieD) * MONO;
        if (! transparent())
            canal = (float) calcul::madd (wet, humide, x * sec);
        return (humide * wet) * (humide * wet);
    }

    // Four samples at once (gauche and droite point at the first), while width, dry
    // and wet gains sit on their targets: paire then ecrireStereo (or ecrireMono), lane
    // by lane. Returns the four wet powers.
    template <bool stereo>
    NIMBRA_EN_LIGNE vec::D4 ecrireQuatre (float* gauche, float* droite, vec::D4 gL, vec::D4 gR,
                                          vec::D4 gainDucking) const noexcept
    {
        using namespace vec;
        const D4 mid = (gL + gR) * 0.5;
        const D4 side = (gL - gR) * 0.5 * largeur;
        const D4 sortieG = (mid + side) * gainDucking;
        const D4 sortieD = (mid - side) * gainDucking;
        if constexpr (stereo)
        {
            if (! transparent())
            {
                const D4 x = chargerFlottants (gauche), y = chargerFlottants (droite);
                rangerFlottants (gauche, versFlottants (madd (sortieG, tous (humide), x * sec)));
                rangerFlottants (droite, versFlottants (madd (sortieD, tous (humide), y * sec)));
            }
            return madd (sortieG, sortieG, sortieD * sortieD) * (humide * humide) * 0.5;
        }
        else
        {
            const D4 wet = (sortieG + sortieD) * MONO;
            if (! transparent())
                rangerFlottants (gauche, versFlottants (madd (wet, tous (humide), chargerFlottants (gauche) * sec)));
            const D4 hw = humide * wet;
            return hw * hw;
        }
    }

    // Dry only, exactly: the buffers are left as they are.
    NIMBRA_EN_LIGNE bool transparent() const noexcept { return sec == 1.0 && humide == 0.0; }

    // True when width, dry and wet gains sit on their targets.
    bool poses() const noexcept { return largeur == largeurCible && sec == secCible && humide == humideCible; }

    double secActuel() const noexcept { return sec; }
    double humideActuel() const noexcept { return humide; }
    double secVise() const noexcept { return secCible; }
    double humideVise() const noexcept { return humideCible; }

    static constexpr double MONO = 0.7071067811865476; // 1 / sqrt 2

private:
    void reglerGains (const Reglages& r) noexcept;

    // calcul::lisser, rounded as this build of the sample path rounds.
    NIMBRA_EN_LIGNE void glisser (double& v, double cible) const noexcept
    {
        v = calcul::madd (cible - v, coef, v);
        if (std::abs (cible - v) < 1e-7)
            v = cible;
    }

    double coef = 1.0;
    double sec = 1.0, humide = 0.0;
    double secCible = 1.0, humideCible = 0.0;
    double largeur = 1.0, largeurCible = 1.0;
    bool gainsValides = false, dernierToutwet = false;
    float dernierMix = 0.0f;
};
} // namespace reverbe

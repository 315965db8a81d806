#pragma once

// The 16-line feedback delay network: modulated Hermite reads of 16 lines, the
// damping bank, a fixed sign pattern per output side, and the Hadamard feedback
// (a fast Walsh-Hadamard transform, scaled by 0.25) plus the diffused input written
// back. A new set of delays fades in over the old one.

#include "Amortissement.h"
#include "Calcul.h"
#include "Memoire.h"

#include <cstdint>

namespace reverbe
{
class Reseau
{
public:
    static constexpr int NB = 16;

    // Lines of `taille` samples (a power of two).
    void preparer (std::int32_t taille);
    // Clears the lines and the damping states; the oscillators restart at their
    // initial phases (line k at k times the golden angle).
    void effacer() noexcept;

    // New delays for a type at a size scale: 16 mutually prime sample counts, and the
    // oscillator rates of the type.
    void reconstruire (int type, double echelle, double fs) noexcept;
    // The new delays become the ones in use.
    void installer() noexcept;

    // Damping for the delays `avance` of the way from the old set to the new one.
    void reglerAmortissement (double avance, double duree, double rapportGraves, double rapportAigus, double lnAmorti,
                              double fs) noexcept;

    // Reads the 16 lines at their delays, offset by their oscillators' sines (times
    // `profondeur`), and turns the oscillators one step; while fading, the new delays'
    // reads are crossfaded in. `lu` receives the raw reads.
    template <bool avx2 = false>
    NIMBRA_EN_LIGNE void lire (double profondeur, bool enFondu, double fondu, double* lu) noexcept
    {
        const double w = (double) memoire.position();
        alignas (32) double q[NB], o[NB];
        for (int k = 0; k < NB; ++k)
        {
            const double decalage = sinP[k] * profondeur;
            const double cp = cosP[k], sp = sinP[k];
            cosP[k] = cosPas[k] * cp - sinPas[k] * sp;
            sinP[k] = cosPas[k] * sp + sinPas[k] * cp;
            q[k] = w - (retard[k] + decalage);
            o[k] = w - (retardNouveau[k] + decalage);
        }
        hermitesLignes<avx2> (memoire.ligne (0), memoire.masque(), memoire.taille(), q, lu);
        if (enFondu)
        {
            alignas (32) double v2[NB];
            hermitesLignes<avx2> (memoire.ligne (0), memoire.masque(), memoire.taille(), o, v2);
            for (int k = 0; k < NB; ++k)
                lu[k] = lu[k] + (v2[k] - lu[k]) * fondu;
        }
    }

    // The damped line outputs o, and the two output sums of their sign patterns.
    NIMBRA_EN_LIGNE void amortir (const double* lu, double* o, double& gauche, double& droite) noexcept
    {
        amortissement.traiter (lu, o);
        double sommeG = 0.0, sommeD = 0.0;
        for (int k = 0; k < NB; ++k)
        {
            sommeG += SIGNES_GAUCHE[k] * o[k];
            sommeD += SIGNES_DROITE[k] * o[k];
        }
        gauche = sommeG;
        droite = sommeD;
    }

    // Feedback: Hadamard mix of o plus the diffused inputs (even lines from the left
    // chain, odd lines from the right), written, and the write position moved on. o is
    // used as scratch.
    template <bool avx2 = false>
    NIMBRA_EN_LIGNE void ecrire (double* o, double entreeGauche, double entreeDroite) noexcept
    {
#if NIMBRA_AVX2
        if constexpr (avx2)
        {
            ecrireAvx2 (o, entreeGauche, entreeDroite);
            return;
        }
#endif
        papillons<1> (o);
        papillons<2> (o);
        papillons<4> (o);
        papillons<8> (o);
        const double injection[2] = { INJECTION * entreeGauche, INJECTION * entreeDroite };
        alignas (32) double entrees[NB];
        alignas (32) float valeurs[NB];
        for (int j = 0; j < NB; ++j)
            entrees[j] = injection[j & 1];
        for (int j = 0; j < NB; ++j)
            valeurs[j] = calcul::stocker (0.25 * o[j] + SIGNES_ENTREE[j] * entrees[j]);
        float* ecriture = memoire.ligne (0) + memoire.position();
        const std::ptrdiff_t pas = memoire.taille();
        for (int j = 0; j < NB; ++j)
            ecriture[(std::ptrdiff_t) j * pas] = valeurs[j];
        memoire.avancer();
    }

    // n samples of silence through a silent network: the oscillators turn and the
    // write position moves, exactly as processing would move them.
    NIMBRA_EN_LIGNE void avancerRepos (int n) noexcept
    {
        alignas (32) double c[NB], s[NB];
        for (int k = 0; k < NB; ++k)
            c[k] = cosP[k], s[k] = sinP[k];
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < NB; ++k)
            {
                const double cp = c[k], sp = s[k];
                c[k] = cosPas[k] * cp - sinPas[k] * sp;
                s[k] = cosPas[k] * sp + sinPas[k] * cp;
            }
        for (int k = 0; k < NB; ++k)
            cosP[k] = c[k], sinP[k] = s[k];
        memoire.avancer (n);
    }

    // Oscillators back on the unit circle, damping states too small to matter to zero.
    void nettoyer() noexcept;

    const Memoire& lignes() const noexcept
    {
        return memoire;
    }
    const BancAmortissement& banc() const noexcept
    {
        return amortissement;
    }
    double retardActuel (int k) const noexcept
    {
        return retard[k];
    }
    double retardVise (int k) const noexcept
    {
        return retardNouveau[k];
    }
    double cosinus (int k) const noexcept
    {
        return cosP[k];
    }
    double sinus (int k) const noexcept
    {
        return sinP[k];
    }
    const double* sinus() const noexcept
    {
        return sinP;
    }
    const double* cosinus() const noexcept
    {
        return cosP;
    }

    static constexpr double INJECTION = 0.35355339059327373; // 1 / sqrt 8
    static constexpr double SIGNES_ENTREE[NB] = { 1, 1, -1, 1, -1, -1, 1, -1, 1, -1, 1, 1, -1, 1, -1, -1 };
    static constexpr double SIGNES_GAUCHE[NB] = { 1, -1, 1, 1, -1, 1, -1, -1, 1, 1, -1, 1, -1, -1, 1, -1 };
    static constexpr double SIGNES_DROITE[NB] = { 1, -1, 1, 1, 1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, -1 };

private:
    // One stage of the 16-point fast Walsh-Hadamard transform: butterflies between
    // elements `ecart` apart.
    template <int ecart> static NIMBRA_EN_LIGNE void papillons (double* o) noexcept
    {
        for (int groupe = 0; groupe < NB; groupe += 2 * ecart)
            for (int k = groupe; k < groupe + ecart; ++k)
            {
                const double u = o[k], t = o[k + ecart];
                o[k] = u + t;
                o[k + ecart] = u - t;
            }
    }

#if NIMBRA_AVX2
    // The feedback write with the transform held in four AVX registers.
    NIMBRA_CIBLE_AVX2 void ecrireAvx2 (const double* o, double entreeGauche, double entreeDroite) noexcept;
#endif

    template <bool avx2>
    static NIMBRA_EN_LIGNE void hermitesLignes (const float* memoire, std::int32_t masque, std::int32_t pas,
                                                const double* q, double* sortie) noexcept
    {
        hermites<avx2> (memoire, masque, pas, q, sortie, NB);
    }

    Memoire memoire;
    BancAmortissement amortissement;
    alignas (32) double cosP[NB] = {}, sinP[NB] = {};
    alignas (32) double cosPas[NB] = {}, sinPas[NB] = {};
    alignas (32) double retard[NB] = {}, retardNouveau[NB] = {};
};
} // namespace reverbe

#pragma once

// Delay memory: one or more circular float lines of the same power-of-two length,
// laid out one after the other, sharing one write position. Lines of a multi-line
// memory are SEPARATION floats apart: with power-of-two lengths alone, the samples
// all lines write at one position would share one cache set (16 network lines, 8 or
// 12 ways) and evict each other at every write. Fractional reads go
// through vec::lireQuatre (Vecteurs.h), four positions at a time.

#include "Calcul.h"
#include "Vecteurs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>


namespace reverbe
{
class Memoire
{
public:
    static constexpr std::int32_t SEPARATION = 16; // one 64-byte cache line

    // nbLignes lines of `taille` floats each (a power of two), all zero, written at 0.
    void preparer (int nbLignes, std::int32_t taille)
    {
        ecart_ = taille + (nbLignes > 1 ? SEPARATION : 0);
        donnees.assign ((std::size_t) ecart_ * (std::size_t) nbLignes, 0.0f);
        lignes = nbLignes;
        masque_ = taille - 1;
        ecriture = 0;
    }

    // Clears every line and moves the write position back to 0.
    void effacer() noexcept
    {
        std::fill (donnees.begin(), donnees.end(), 0.0f);
        ecriture = 0;
    }

    float* ligne (int k) noexcept { return donnees.data() + (std::ptrdiff_t) k * ecart_; }
    const float* ligne (int k) const noexcept { return donnees.data() + (std::ptrdiff_t) k * ecart_; }
    // From the start of one line to the next's, in floats.
    std::int32_t ecart() const noexcept { return ecart_; }
    std::int32_t taille() const noexcept { return masque_ + 1; }
    std::int32_t masque() const noexcept { return masque_; }
    std::int32_t position() const noexcept { return ecriture; }
    int nbLignes() const noexcept { return lignes; }
    std::size_t totale() const noexcept { return donnees.size(); }

    // Stores a (flushed) value in line k at the write position.
    NIMBRA_EN_LIGNE void ecrire (int k, double v) noexcept { ligne (k)[ecriture] = calcul::stocker (v); }

    // n values (n <= TRANCHE) stored in line k from the write position on, which does
    // not move.
    NIMBRA_EN_LIGNE void ecrireBloc (int k, const double* v, int n) noexcept
    {
        float* l = ligne (k);
        int t = 0;
        if (ecriture + n <= masque_ + 1)
            for (; t + 4 <= n; t += 4)
                vec::rangerFlottants (l + ecriture + t, vec::stocker (vec::charger (v + t)));
        for (; t < n; ++t)
            l[(ecriture + t) & masque_] = calcul::stocker (v[t]);
    }

    // For t < n: sortie[t] = the sample of line k `retard` steps before position + t.
    NIMBRA_EN_LIGNE void lireBloc (int k, std::int32_t retard, double* sortie, int n) const noexcept
    {
        const float* l = ligne (k);
        const std::int32_t debut = (ecriture - retard) & masque_;
        int t = 0;
        if (debut + n <= masque_ + 1)
            for (; t + 4 <= n; t += 4)
                vec::ranger (sortie + t, vec::chargerFlottants (l + debut + t));
        for (; t < n; ++t)
            sortie[t] = l[(debut + t) & masque_];
    }

    // The sample written `retard` steps ago in line k (0: the one just written).
    NIMBRA_EN_LIGNE double lire (int k, std::int32_t retard) const noexcept
    {
        return ligne (k)[(ecriture - retard) & masque_];
    }

    NIMBRA_EN_LIGNE void avancer (std::int32_t n = 1) noexcept { ecriture = (ecriture + n) & masque_; }

    // True when the last n samples written to every line are below `seuil` in absolute
    // value. Stores are flushed (calcul::stocker), so below SEUIL_NUL means exact zeros.
    bool dernieresSous (std::int32_t n, double seuil) const noexcept
    {
        for (int k = 0; k < lignes; ++k)
        {
            const float* l = ligne (k);
            for (std::int32_t i = 1; i <= n; ++i)
                if (! (std::abs ((double) l[(ecriture - i) & masque_]) < seuil))
                    return false;
        }
        return true;
    }

    // Every line back to zeros; the write position stays where it is.
    void effacerContenu() noexcept { std::fill (donnees.begin(), donnees.end(), 0.0f); }

private:
    std::vector<float> donnees;
    int lignes = 0;
    std::int32_t masque_ = 0;
    std::int32_t ecart_ = 0;
    std::int32_t ecriture = 0;
};
} // namespace reverbe

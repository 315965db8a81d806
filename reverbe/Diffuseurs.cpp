/*
 * Sizes and clears the rings of one channel's allpass chain; preparer allocates them and leaves
 * every position at 0.
 */
#include "Diffuseurs.h"
#include "Caracteres.h"

namespace reverbe
{
void ChaineDiffusion::preparer (double fs, int canal)
{
    for (int j = 0; j < NB; ++j)
    {
        // At 48 kHz, 4.771 ms rounds to 229 samples; the minimum of 1 keeps a ring from being
        // empty.
        const auto longueur =
            (std::int32_t) std::max (1L, std::lround (DIFFUSION_MS[(canal & 1) * NB + j] / 1000.0 * fs));
        longueurs[j] = longueur;
        memoires[j].assign ((std::size_t) longueur, 0.0f);
    }
    effacer();
}

void ChaineDiffusion::effacer() noexcept
{
    for (int j = 0; j < NB; ++j)
    {
        std::fill (memoires[j].begin(), memoires[j].end(), 0.0f);
        positions[j] = 0;
    }
}

std::int32_t ChaineDiffusion::plusLongue() const noexcept
{
    return *std::max_element (longueurs, longueurs + NB);
}
} // namespace reverbe

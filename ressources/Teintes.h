#pragma once

// The light palette's colours that are drawn outside the editor as well (the decay plot
// of nimbra-render), as ARGB values: the editor's palette and the plot take them from
// here, so the two stay one look.

#include <cstdint>

namespace teintes
{
inline constexpr uint32_t cadre = 0xffdddbe6;
inline constexpr uint32_t texte = 0xff17151f;
inline constexpr uint32_t texteSecondaire = 0xff4b485e;
inline constexpr uint32_t texteDiscret = 0xff6d6a80;
inline constexpr uint32_t alerte = 0xffb45309;
inline constexpr uint32_t ecranHaut = 0xffffffff;
inline constexpr uint32_t ecranBas = 0xfff8f7fb;
inline constexpr uint32_t grille = 0x1f0c4a6e;
inline constexpr uint32_t grilleForte = 0x3d0c4a6e;
inline constexpr uint32_t valeur = 0xff075985;
} // namespace teintes

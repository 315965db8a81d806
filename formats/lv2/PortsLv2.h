#pragma once

// The LV2 plug-in's ports, in the order of its description: the DSP half, its UI and
// the tool that writes the bundle's Turtle files all count them from here.

#include "reverbe/Parametres.h"

#include <cstdint>

namespace portslv2
{
inline constexpr uint32_t ENTREE_G = 0;
inline constexpr uint32_t ENTREE_D = 1;
inline constexpr uint32_t SORTIE_G = 2;
inline constexpr uint32_t SORTIE_D = 3;
// The eleven parameters, in the parameter table's order: port PREMIER_REGLAGE + i
// is parameter i, its symbol the parameter's ID.
inline constexpr uint32_t PREMIER_REGLAGE = 4;
// lv2:enabled: 0 bypasses the reverb.
inline constexpr uint32_t ACTIF = PREMIER_REGLAGE + reverbe::NB_PARAMETRES;
// Optional atom sequence carrying the host's time:Position (tempo, transport).
inline constexpr uint32_t CONTROLE = ACTIF + 1;
inline constexpr uint32_t NB = CONTROLE + 1;

// The plug-in's URI and its UI's.
inline constexpr const char* URI = JucePlugin_LV2URI;
inline constexpr const char* URI_UI = JucePlugin_LV2URI ":UI";
// The property under which a saved state keeps the processor's state block, as
// base-64 text (sessions and presets saved by earlier versions use the same key).
inline constexpr const char* URI_ETAT = JucePlugin_LV2URI ":StateString";
// Saved beside it (an integer, 1) when the control ports held the state's settings:
// the port values a host keeps with the state then say the same, or newer.
inline constexpr const char* URI_PORTS_HOTE = JucePlugin_LV2URI ":ports";

constexpr bool estReglage (uint32_t port)
{
    return port >= PREMIER_REGLAGE && port < ACTIF;
}
} // namespace portslv2

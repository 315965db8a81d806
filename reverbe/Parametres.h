#pragma once

// The eleven parameters, in the order hosts list them: identifier, host name, range,
// step, default, unit and how their values are written. The plug-in's parameter
// layout, the settings snapshot, the engine's limits, the editor's end labels and the
// README's table are all built from this one list.

#include "Synchro.h"

#include <cstdint>
#include <string_view>

namespace reverbe
{
struct Reglages;

// How a parameter's value is written.
enum class Affichage
{
    choix,         // one of the names in `choix`
    interrupteur,  // off / on
    secondes,      // "0.20", "1.8"
    millisecondes, // "7.5", "20"
    hertz,         // "9000"
    pourcent,      // "25"
};

struct Parametre
{
    const char* id;  // saved in the state and used by the link and nimbra-render
    const char* nom; // host name
    double min, max, pas;
    double centre; // value at mid-travel; 0: linear travel
    double defaut;
    const char* unite;
    Affichage affichage;
    const char* const* choix = nullptr; // names of a choice's values
    int nbChoix = 0;
    const char* loi = nullptr; // how the value acts, when worth saying ("equal-power")
};

inline constexpr int NB_TYPES = 4;
inline constexpr const char* NOMS_TYPES[NB_TYPES] = { "Room", "Plate", "Hall", "Vocal" };

// The reverb types, in the order of the Type parameter's choices (NOMS_TYPES): the
// settings snapshot carries the index, the engine, the presets and Auto the type.
enum class TypeReverbe : std::int32_t
{
    piece,  // Room
    plaque, // Plate
    salle,  // Hall
    voix,   // Vocal
};

constexpr int indice (TypeReverbe type) noexcept
{
    return static_cast<int> (type);
}
// The type of a parameter index; an index out of range takes the nearest type.
constexpr TypeReverbe typeDe (int i) noexcept
{
    return static_cast<TypeReverbe> (i < 0 ? 0 : (i >= NB_TYPES ? NB_TYPES - 1 : i));
}

// Indices into PARAMETRES; also the order of the host's parameter list.
enum IndiceParametre : int
{
    iType,
    iDuree,
    iPredelai,
    iSynchro,
    iTaille,
    iAigus,
    iGraves,
    iLargeur,
    iDucking,
    iMix,
    iToutwet,
    NB_PARAMETRES
};

// The cut filters' centres are the geometric middles of their ranges, sqrt (1000 x
// 20000) and sqrt (20 x 1000).
inline constexpr Parametre PARAMETRES[NB_PARAMETRES] = {
    { "type", "Type", 0.0, NB_TYPES - 1, 1.0, 0.0, 1.0, "", Affichage::choix, NOMS_TYPES, NB_TYPES },
    { "duree", "Decay", 0.2, 10.0, 0.01, 1.6, 1.8, "s", Affichage::secondes },
    { "predelai", "Pre-Delay", 0.0, 200.0, 0.1, 50.0, 20.0, "ms", Affichage::millisecondes },
    { "synchro", "Pre-Delay Sync", 0.0, NB_NOTES - 1, 1.0, 0.0, 0.0, "", Affichage::choix, NOMS_NOTES, NB_NOTES },
    { "taille", "Size", 0.0, 100.0, 1.0, 0.0, 50.0, "%", Affichage::pourcent },
    { "aigus", "High Cut", 1000.0, 20000.0, 1.0, 4472.1359549995796, 9000.0, "Hz", Affichage::hertz },
    { "graves", "Low Cut", 20.0, 1000.0, 1.0, 141.42135623730951, 200.0, "Hz", Affichage::hertz },
    { "largeur", "Width", 0.0, 100.0, 1.0, 0.0, 100.0, "%", Affichage::pourcent },
    { "ducking", "Ducking", 0.0, 100.0, 1.0, 0.0, 0.0, "%", Affichage::pourcent },
    { "mix", "Mix", 0.0, 100.0, 1.0, 0.0, 25.0, "%", Affichage::pourcent, nullptr, 0, "equal-power" },
    { "toutwet", "100% Wet", 0.0, 1.0, 1.0, 0.0, 0.0, "", Affichage::interrupteur },
};

// Index of the parameter called `id`, -1 when there is none.
constexpr int indiceDe (std::string_view id)
{
    for (int i = 0; i < NB_PARAMETRES; ++i)
        if (id == PARAMETRES[i].id)
            return i;
    return -1;
}

// A parameter's plain value as the settings snapshot takes it: a choice rounded to
// the nearest index (ties to even) within its range, its first when not finite; the
// switch on above half-way; any other value rounded to its step (ties away from zero).
float arrondiAuPas (int i, float brut);

// The engine's bound on parameter i: its range, except the pre-delay, which a synced
// note may take up to PREDELAI_MAX_MS.
constexpr double maxMoteur (int i)
{
    return i == iPredelai ? PREDELAI_MAX_MS : PARAMETRES[i].max;
}

// v within the engine's bounds of parameter i, in double; a non-finite v gives the
// parameter's default.
double borner (int i, double v);

// The settings the engine works on: every value within its bounds, a non-finite one
// replaced by its default.
Reglages assainir (const Reglages& r);

// Scale of the network's delays for a size: 2^((Size - 50) / 50), held down so that
// six passes through the type's longest line fit in the decay, and never below 0.3.
// Decay and Size are taken within their bounds first.
double echelleTaille (const Reglages& r);
// The largest size scale any setting gives.
double echelleMax();

// Time in seconds the tail takes to lose 60 dB: the decay of its slowest band (the
// lows, for the types whose lows ring longer). Each user adds its own margins.
double extinctionSecondes (int type, double duree);
} // namespace reverbe

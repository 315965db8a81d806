#pragma once

#include "Parametres.h"

namespace reverbe
{
// Settings snapshot handed to the engine and to the displays: a plain copy of the
// eleven parameters, the tempo-synced pre-delay already resolved to milliseconds.
struct Reglages
{
    int type = (int) PARAMETRES[iType].defaut;             // 0 Room, 1 Plate, 2 Hall, 3 Vocal
    float duree = (float) PARAMETRES[iDuree].defaut;       // Decay, seconds
    float predelai = (float) PARAMETRES[iPredelai].defaut; // Pre-Delay, milliseconds
    float taille = (float) PARAMETRES[iTaille].defaut;     // Size, percent
    float aigus = (float) PARAMETRES[iAigus].defaut;       // High Cut, hertz
    float graves = (float) PARAMETRES[iGraves].defaut;     // Low Cut, hertz
    float largeur = (float) PARAMETRES[iLargeur].defaut;   // Width, percent
    float ducking = (float) PARAMETRES[iDucking].defaut;   // Ducking, percent
    float mix = (float) PARAMETRES[iMix].defaut;           // Mix, percent
    bool toutwet = PARAMETRES[iToutwet].defaut != 0.0;     // 100 % Wet
};
} // namespace reverbe

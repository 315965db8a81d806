#pragma once

namespace reverbe
{
// Settings snapshot handed to the engine and to the displays: a plain copy of the
// eleven parameters, the tempo-synced pre-delay already resolved to milliseconds.
struct Reglages
{
    int type = 1;           // 0 Room, 1 Plate, 2 Hall, 3 Vocal
    float duree = 1.8f;     // Decay, seconds
    float predelai = 20.0f; // Pre-Delay, milliseconds
    float taille = 50.0f;   // Size, percent
    float aigus = 9000.0f;  // High Cut, hertz
    float graves = 200.0f;  // Low Cut, hertz
    float largeur = 100.0f; // Width, percent
    float ducking = 0.0f;   // Ducking, percent
    float mix = 25.0f;      // Mix, percent
    bool toutwet = false;   // 100 % Wet
};
} // namespace reverbe

/*
 * Holds the one processor that the targets share and the checks run on it after each input. It is
 * built on the first call and keeps its state from one input to the next.
 */
#include "Commun.h"
#include "fuzz/Cibles.h"

#include <cmath>
#include <cstdlib>

namespace durcir
{
ReverbeProcessor& processeurPartage()
{
    struct Port
    {
        Port() { ::setenv ("ORVANEL_PORT_ESSAI", "65530", 0); }
    };
    struct Contexte
    {
        Contexte() { processeur.prepareToPlay (48000.0, 512); }
        // Members are built in this order and destroyed in reverse: the variable is set first, and
        // the processor goes before the JUCE runtime.
        Port port; // before the processor's link thread reads it
        juce::ScopedJuceInitialiser_GUI juce;
        ReverbeProcessor processeur;
    };
    static Contexte c;
    return c.processeur;
}

void verifierParametres (ReverbeProcessor& p)
{
    for (auto* parametre : p.getParameters())
    {
        const float v = parametre->getValue();
        DURCIR_EXIGER (std::isfinite (v) && v >= 0.0f && v <= 1.0f, "parameter value outside [0, 1]");
    }
    const auto r = p.reglagesActuels();
    for (float x : { r.duree, r.predelai, r.taille, r.aigus, r.graves, r.largeur, r.ducking, r.mix })
        DURCIR_EXIGER (std::isfinite (x), "non-finite setting reaches the engine");
    DURCIR_EXIGER (r.type >= 0 && r.type <= 3, "reverb type out of range");
}
} // namespace durcir

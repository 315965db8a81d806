#include "autoreglage/AutoReverbe.h"

namespace reverbe::autoreverbe
{
orvanel::autoreglage::Resultat calculer (const juce::AudioBuffer<float>&, double, const juce::String&, double, bool)
{
    orvanel::autoreglage::Resultat r;
    r.erreur = "je n'ai rien entendu";
    return r;
}
} // namespace reverbe::autoreverbe

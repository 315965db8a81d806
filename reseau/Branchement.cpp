/*
 * Connects a Membre to a plug-in's parameter tree through three callbacks: one describes the
 * parameters, the other two set one from a normalised or a plain value. All three capture the tree
 * by reference, so it must outlive them.
 */
#include "reseau/Membre.h"

#include <cmath>

namespace orvanel::reseau
{
namespace
{
juce::var listeParametres (juce::AudioProcessorValueTreeState& arbre)
{
    juce::Array<juce::var> liste;
    for (auto* p : arbre.processor.getParameters())
    {
        auto* parametre = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parametre == nullptr)
            continue;

        const float valeur = parametre->getValue();
        auto texte = parametre->getText (valeur, 1024);
        const auto label = parametre->getLabel();
        // Adds the unit only when the text lacks it: "3.2" with label "dB" becomes "3.2 dB", while
        // "3.2 dB" stays as it is.
        if (label.isNotEmpty() && ! texte.endsWith (label))
            texte << " " << label;

        liste.add (lien::parametre (parametre->getParameterID(), parametre->getName (40), valeur,
                                    parametre->convertFrom0to1 (valeur), texte, parametre->getNumSteps()));
    }
    return liste;
}

// One request from the analyser, given to the host as one complete gesture.
void poser (juce::RangedAudioParameter& parametre, float normalise)
{
    parametre.beginChangeGesture();
    parametre.setValueNotifyingHost (normalise);
    parametre.endChangeGesture();
}
} // namespace

void brancher (Membre& membre, juce::AudioProcessorValueTreeState& arbre)
{
    membre.fournisseur = [&arbre] { return listeParametres (arbre); };

    membre.surValeur = [&arbre] (const juce::String& id, float x)
    {
        auto* parametre = arbre.getParameter (id);
        // NaN has to be refused here because jlimit would let it through; infinities are simply
        // limited to 0 or 1.
        if (parametre == nullptr || std::isnan (x))
            return;
        poser (*parametre, juce::jlimit (0.0f, 1.0f, x));
    };

    membre.surBrut = [&arbre] (const juce::String& id, float x)
    {
        auto* parametre = arbre.getParameter (id);
        if (parametre == nullptr || std::isnan (x))
            return;
        const auto& plage = parametre->getNormalisableRange();
        // Limited in plain units first, then normalised, since poser expects 0..1.
        poser (*parametre, parametre->convertTo0to1 (juce::jlimit (plage.start, plage.end, x)));
    };
}
} // namespace orvanel::reseau

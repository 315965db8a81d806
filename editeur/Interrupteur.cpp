/*
 * Draws an on/off switch and ties it to one parameter through a juce::ParameterAttachment. A click
 * does not write actif: mouseUp sends the new value to the parameter, and the attachment's
 * callback then sets actif and repaints, the same path a change from the host takes. survol
 * affects only the colours.
 */
#include "Interrupteur.h"

#include "Apparence.h"
#include "Palette.h"

#include "reverbe/Textes.h"

ReverbeEditor::Interrupteur::Interrupteur (juce::RangedAudioParameter& parametre)
    : attache (
        parametre,
        [this] (float valeur)
        {
            actif = valeur > 0.5f;
            repaint();
        },
        nullptr)
{
    // Brings in the parameter's present value, without which actif would stay false until the
    // first change. It belongs in the body because actif is declared after attache and gets its
    // default later.
    attache.sendInitialUpdate();
}

ReverbeEditor::Interrupteur::~Interrupteur() = default;

void ReverbeEditor::Interrupteur::mouseEnter (const juce::MouseEvent&)
{
    survol = true;
    repaint();
}

void ReverbeEditor::Interrupteur::mouseExit (const juce::MouseEvent&)
{
    survol = false;
    repaint();
}

void ReverbeEditor::Interrupteur::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed, even when the mouse has left it,
    // hence the test in both directions. The y limits match the body that paint draws from 22, 32
    // high.
    const auto p = e.position;
    if (p.x >= 0.0f && p.x < (float) getWidth() && p.y >= 22.0f && p.y < 54.0f)
        attache.setValueAsCompleteGesture (actif ? 0.0f : 1.0f);
}

void ReverbeEditor::Interrupteur::paint (juce::Graphics& g)
{
    const auto& pal = *paletteActuelle;
    const float w = (float) getWidth();

    g.setColour (pal.texte);
    g.setFont (police (11.5f, true).withExtraKerningFactor (0.16f));
    g.drawText ("100 % WET", juce::Rectangle<float> (0.0f, 0.0f, w, juce::jmin ((float) getHeight(), 16.0f)),
                juce::Justification::centred, true);

    g.setColour (survol ? pal.bordure : pal.fondControle);
    g.fillRoundedRectangle (0.0f, 22.0f, w, 32.0f, 7.0f);
    g.setColour (actif ? pal.accent.withAlpha ((juce::uint8) 0xcc) : pal.bordure);
    g.drawRoundedRectangle (0.5f, 22.5f, juce::jmax (w - 1.0f, 0.0f), 31.0f, 7.0f, 1.0f);

    if (actif)
    {
        g.setColour (pal.accent.withAlpha ((juce::uint8) 0x40));
        // Centred on (20, 38) like the dot below, so it forms an even halo.
        g.fillEllipse (11.0f, 29.0f, 18.0f, 18.0f);
    }
    g.setColour (actif ? pal.accent : pal.pastilleEteinte);
    g.fillEllipse (15.5f, 33.5f, 9.0f, 9.0f);

    g.setColour (actif ? pal.texte : pal.texteSecondaire);
    g.setFont (police (12.0f, true));
    g.drawText (juce::String::fromUTF8 (reverbe::interrupteurFr (actif)),
                juce::Rectangle<float> (34.0f, 22.0f, juce::jmax (w - 34.0f, 0.0f), 32.0f),
                juce::Justification::centredLeft, true);

    g.setColour (actif ? pal.force (pal.valeur, 0.9f) : pal.texteDiscret);
    g.setFont (police (10.5f, false));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("la r\xc3\xa9verbe seule (retour d'effet)")),
                juce::Rectangle<float> (-14.0f, 58.0f, w + 28.0f, 13.0f), juce::Justification::centred, true);
}

/*
 * Draws a pill-shaped selector and turns a pick in its popup menu into a change of the bound
 * parameter. The menu writes only to the parameter; the attachment then calls back on the message
 * thread, where choix is updated and a repaint requested, so host automation and menu picks take
 * the same path. Label, tick and colours all derive from choix.
 */
#include "SelecteurSynchro.h"

#include "Apparence.h"
#include "Palette.h"
#include "reverbe/Synchro.h"
#include "reverbe/Textes.h"

ReverbeEditor::Synchro::Synchro (juce::RangedAudioParameter& parametre)
    : attache (
        parametre,
        [this] (float valeur)
        {
            choix = juce::jlimit (0, reverbe::NB_NOTES - 1, juce::roundToInt (valeur));
            repaint();
        },
        nullptr)
{
    // Runs the callback above once, so choix starts from the parameter's value instead of its
    // default 0.
    attache.sendInitialUpdate();
}

ReverbeEditor::Synchro::~Synchro() = default;

void ReverbeEditor::Synchro::mouseEnter (const juce::MouseEvent&)
{
    survol = true;
    repaint();
}

void ReverbeEditor::Synchro::mouseExit (const juce::MouseEvent&)
{
    survol = false;
    repaint();
}

juce::PopupMenu ReverbeEditor::Synchro::menu() const
{
    juce::PopupMenu m;
    menuNimbra.appliquer (*paletteActuelle);
    m.setLookAndFeel (&menuNimbra);
    const auto& synchro = reverbe::PARAMETRES[reverbe::indiceDe ("synchro")];
    // Ids start at 1 because PopupMenu reports 0 when dismissed.
    for (int note = 0; note < reverbe::NB_NOTES; ++note)
        m.addItem (note + 1, juce::String::fromUTF8 (reverbe::choixFr (synchro, note).c_str()), true, choix == note);
    return m;
}

std::function<void (int)> ReverbeEditor::Synchro::rappelMenu()
{
    return [moi = juce::Component::SafePointer<Synchro> (this)] (int resultat)
    {
        // Result 3 sets value 2, sent as one complete gesture.
        if (resultat > 0 && moi != nullptr)
            moi->attache.setValueAsCompleteGesture ((float) (resultat - 1));
    };
}

void ReverbeEditor::Synchro::mouseUp (const juce::MouseEvent& e)
{
    // Releasing the mouse outside the pill cancels the click.
    if (! getLocalBounds().contains (e.getPosition()))
        return;

    menu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), rappelMenu());
}

juce::String ReverbeEditor::Synchro::libelle() const
{
    const juce::String note = choix > 0 ? juce::String (reverbe::nomNote (choix)) : "OFF";
    return "SYNC : " + note + juce::String (juce::CharPointer_UTF8 ("  \xe2\x96\xbe"));
}

void ReverbeEditor::Synchro::paint (juce::Graphics& g)
{
    const auto& pal = *paletteActuelle;
    // With the half-pixel offset, the 1-pixel outline of a 100-wide pill covers exactly 0 to 100;
    // jmax stops an empty component giving a negative size.
    const float w = juce::jmax ((float) getWidth() - 1.0f, 0.0f);
    const float h = juce::jmax ((float) getHeight() - 1.0f, 0.0f);
    const juce::Rectangle<float> r (0.5f, 0.5f, w, h);
    const float coin = h / 2.0f;
    const bool synchronise = choix > 0;

    juce::Colour bord, couleurTexte;
    // An active sync takes precedence over hover, which changes the colours only at choice 0.
    if (synchronise)
    {
        g.setColour (pal.fondActif);
        bord = pal.accent;
        couleurTexte = pal.texte;
    }
    else
    {
        g.setColour (survol ? pal.bordure : pal.fondControle);
        bord = survol ? pal.accent.withAlpha ((juce::uint8) 0x99) : pal.bordure;
        couleurTexte = pal.texteSecondaire;
    }
    g.fillRoundedRectangle (r, coin);
    g.setColour (bord);
    g.drawRoundedRectangle (r, coin, 1.0f);

    g.setColour (couleurTexte);
    g.setFont (police (10.0f, true).withExtraKerningFactor (0.16f));
    g.drawText (libelle(), getLocalBounds(), juce::Justification::centred, true);
}

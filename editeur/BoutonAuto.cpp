/*
 * Draws the Auto button from a snapshot of the controller and turns a completed click into a call
 * to it. majEtat() copies text, state and progress into the button's fields and the paint works
 * from those, so a frame does not mix two refreshes. No timer runs here: the countdown advances
 * when majEtat() is called, and the pulse, computed from the clock, relies on the repaints it
 * requests.
 */
#include "BoutonAuto.h"

#include "Apparence.h"
#include "Palette.h"
#include "processeur/PluginProcessor.h"

#include <cmath>

using orvanel::autoreglage::Auto;

ReverbeEditor::BoutonAuto::BoutonAuto (ReverbeProcessor& p) : processeur (p) {}

ReverbeEditor::BoutonAuto::~BoutonAuto() = default;

void ReverbeEditor::BoutonAuto::majEtat()
{
    const auto& controleur = processeur.autoReglage();
    const int s = controleur.etatActuel();
    const int c = controleur.positionActuelle();
    const int capacite = controleur.longueurCapture();
    // Share of the capture already filled; a capacity of 0 counts as nothing captured and avoids
    // the division.
    const float f = capacite > 0 ? (float) c / (float) capacite : 0.0f;

    juce::String texte;
    switch (s)
    {
        case Auto::applique: texte = "ANNULER L'AUTO"; break;
        case Auto::calcul: texte = juce::CharPointer_UTF8 ("CALCUL\xe2\x80\xa6"); break;
        case Auto::ecoute:
        {
            // Seconds left out of six, rounded up: a quarter captured gives ceil (4.5) = 5, and a
            // full capture gives 0, shown as computing while the state still says listening. With
            // nothing captured yet the text asks for playback instead of counting. The É stands in
            // a literal of its own because the C after it would be read as one more hexadecimal
            // digit of the escape.
            const int n = (int) std::ceil ((1.0f - f) * 6.0f);
            if (n <= 0)
                texte = juce::CharPointer_UTF8 ("CALCUL\xe2\x80\xa6");
            else if (c == 0)
                texte = juce::CharPointer_UTF8 ("LANCE LA LECTURE\xe2\x80\xa6");
            else
                texte = juce::String (juce::CharPointer_UTF8 ("\xc3\x89"
                                                              "COUTE\xe2\x80\xa6 "))
                        + juce::String (n) + " s";
            break;
        }
        // A failure also reads AUTO; the paint tells it apart by the colour of the outline.
        default: texte = "AUTO"; break;
    }

    bool repeindre;
    if (texte != libelle || s != etatVu)
        repeindre = true;
    else if (std::abs (f - progressionVue) > 0.004f)
        repeindre = true;
    else
        repeindre = s == Auto::ecoute || s == Auto::calcul;

    // Stored at each refresh, repainted or not, so the next comparison is with the previous
    // refresh.
    libelle = texte;
    etatVu = s;
    progressionVue = f;
    if (repeindre)
        repaint();
}

void ReverbeEditor::BoutonAuto::mouseEnter (const juce::MouseEvent&)
{
    survol = true;
    repaint();
}

void ReverbeEditor::BoutonAuto::mouseExit (const juce::MouseEvent&)
{
    survol = false;
    repaint();
}

void ReverbeEditor::BoutonAuto::mouseUp (const juce::MouseEvent& e)
{
    // Dragging off the button before letting go cancels the click.
    if (! getLocalBounds().contains (e.getPosition()))
        return;

    processeur.autoReglage().clic (processeur.parametres());
    // Refreshed before surClic runs, so its receiver finds the button's fields up to date.
    majEtat();
    if (surClic)
        surClic();
}

void ReverbeEditor::BoutonAuto::paint (juce::Graphics& g)
{
    const auto& pal = *paletteActuelle;
    // One pixel less than the component, with the origin at 0.5, so the one-pixel outline runs
    // along pixel centres and stays inside the bounds.
    const float w = juce::jmax ((float) getWidth() - 1.0f, 0.0f);
    const float h = juce::jmax ((float) getHeight() - 1.0f, 0.0f);
    const juce::Rectangle<float> r (0.5f, 0.5f, w, h);
    constexpr float coin = 7.0f;

    const bool actif = etatVu == Auto::ecoute || etatVu == Auto::calcul;
    const bool applique = etatVu == Auto::applique;
    // Swings between 0 and 1 about once a second (2π / 6 is roughly 1.05 s) and stays at 0 when
    // the button is idle.
    const float q =
        actif ? 0.5f + 0.5f * (float) std::sin (6.0 * juce::Time::getMillisecondCounterHiRes() / 1000.0) : 0.0f;

    // Background and outline.
    if (applique)
    {
        g.setGradientFill (juce::ColourGradient (pal.choixHaut, 0.5f, 0.5f, pal.choixBas, w + 0.5f, h + 0.5f, false));
        g.fillRoundedRectangle (r, coin);
        if (survol)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x26));
            g.fillRoundedRectangle (r, coin);
        }
    }
    else
    {
        g.setColour (survol ? pal.bordure : pal.fondControle);
        g.fillRoundedRectangle (r, coin);
        if (etatVu == Auto::echec)
            g.setColour (pal.alerte.withAlpha ((juce::uint8) 0xcc));
        else
            g.setColour (pal.accent.withAlpha (actif ? 0.55f + 0.4f * q : 0.7f));
        g.drawRoundedRectangle (r, coin, 1.0f);
    }

    // Indicator dot, with a pulsing halo while busy.
    const juce::Point<float> centre (18.5f, h / 2.0f + 0.5f);
    if (actif)
    {
        g.setColour (pal.accent.withAlpha (0.15f + 0.25f * q));
        g.fillEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre (centre));
    }
    g.setColour (applique ? pal.texteSurChoix
                 : actif  ? pal.accent.interpolatedWith (pal.valeur, q)
                          : pal.pastilleEteinte);
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (centre));

    // Text.
    g.setColour (applique ? pal.texteSurChoix : pal.texte);
    g.setFont (police (11.5f, true).withExtraKerningFactor (0.16f));
    // Starts at 34, clear of the halo around the dot, which ends at 27.5.
    g.drawFittedText (libelle, 34, 0, juce::roundToInt (juce::jmax (w - 42.0f, 0.0f)), juce::roundToInt (h),
                      juce::Justification::centred, 1, 0.8f);

    // Listening progress.
    if (etatVu == Auto::ecoute)
    {
        const float longueur = w - 44.0f;
        g.setColour (pal.bordure);
        g.fillRoundedRectangle (34.5f, h - 5.5f, longueur, 2.5f, 1.2f);
        g.setColour (pal.accent);
        // The progress is clamped to 0..1 so that the bar cannot run past its track.
        g.fillRoundedRectangle (34.5f, h - 5.5f,
                                juce::jmax (juce::jlimit (0.0f, 1.0f, progressionVue) * longueur, 0.0f), 2.5f, 1.2f);
    }
}

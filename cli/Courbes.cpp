/*
 * Draws the decay picture: dessinerDecroissances paints the background and titles, then the axes,
 * the curves with their fitted lines, the labels, and last the table beside the plot. The plot's
 * parts share one mapping, from 0 to tMax seconds across the zone and from 0 to -80 dB down it,
 * and sample k of edcDb stands at k milliseconds. A band's place in the vector picks its colour,
 * its label level and its table row, so the vector must reach each helper in the same order. The
 * two small text functions also format the labels and the table.
 */
#include "Courbes.h"
#include "Texte.h"
#include "Valeurs.h"

#include "reverbe/Textes.h"
#include "ressources/Polices.h"
#include "ressources/Teintes.h"

#include <algorithm>
#include <cmath>

namespace rendu
{
namespace
{
// The editor's light look, as far as the plot draws it.
struct Teintes
{
    juce::Colour cadre { teintes::cadre }, texte { teintes::texte }, texteSecondaire { teintes::texteSecondaire },
        texteDiscret { teintes::texteDiscret }, alerte { teintes::alerte }, ecranHaut { teintes::ecranHaut },
        ecranBas { teintes::ecranBas }, grille { teintes::grille }, grilleForte { teintes::grilleForte },
        valeur { teintes::valeur };
};
const Teintes CLAIR;

// The editor's two faces: proportional text, and figures in the monospaced face.
using polices::chasse;
using polices::police;

// One colour per octave band from a palette told apart with every common colour-vision
// deficiency (Okabe and Ito), in an order where neighbours differ in lightness too.
juce::Colour couleurBande (size_t i, size_t)
{
    // Opaque ARGB values. The index wraps after the seventh colour, so an eighth band would take
    // the first one again.
    static const juce::uint32 teintes[] = { 0xffd55e00, 0xffe69f00, 0xff009e73, 0xff56b4e9,
                                            0xff0072b2, 0xffcc79a7, 0xff3a3a3a };
    return juce::Colour (teintes[i % std::size (teintes)]);
}

// Axes, grid and labels of the plot area `zone` for 0..tMax s and 0..-80 dB.
void dessinerAxes (juce::Graphics& g, juce::Rectangle<float> zone, double tMax)
{
    const auto& pal = CLAIR;
    g.setFont (chasse (12.0f, false));
    for (int db = 0; db >= -80; db -= 10)
    {
        // -20 dB gives 20 / 80, a quarter of the way down; the curves must use the same scale to
        // agree with the grid.
        const float y = zone.getY() + zone.getHeight() * (float) (-db) / 80.0f;
        g.setColour (db == 0 ? pal.grilleForte : pal.grille);
        // Overrides the grid colour just set: -60 dB is the level an RT60 is read at.
        if (db == -60)
            g.setColour (pal.alerte.withAlpha (0.5f));
        g.drawHorizontalLine ((int) y, zone.getX(), zone.getRight());
        g.setColour (pal.texteDiscret);
        g.drawText (juce::String (db) + " dB", juce::Rectangle<float> (zone.getX() - 62.0f, y - 8.0f, 56.0f, 16.0f),
                    juce::Justification::centredRight);
    }
    // A coarser step for a longer plot keeps the 60-pixel labels apart: at 1.2 s the 0.1 s step
    // still puts them about 68 pixels from each other on a zone 820 wide.
    const double pas = tMax > 8.0 ? 2.0 : tMax > 3.0 ? 1.0 : tMax > 1.2 ? 0.5 : 0.1;
    // Repeated additions of the step drift a little; the margin keeps the last line when t lands
    // just above tMax.
    for (double t = 0.0; t <= tMax + 1e-9; t += pas)
    {
        const float x = zone.getX() + zone.getWidth() * (float) (t / tMax);
        g.setColour (pal.grille);
        g.drawVerticalLine ((int) x, zone.getY(), zone.getBottom());
        g.setColour (pal.texteDiscret);
        g.drawText (nombreFr (t, 1) + " s", juce::Rectangle<float> (x - 30.0f, zone.getBottom() + 4.0f, 60.0f, 16.0f),
                    juce::Justification::centred);
    }
}

// A label at each curve, each at its own level (-20 dB for the lowest band, 6 dB lower
// for each next one) so that labels of curves running close stand apart.
void dessinerEtiquettes (juce::Graphics& g, const std::vector<Decroissance>& bandes, juce::Rectangle<float> zone,
                         double tMax)
{
    const auto& pal = CLAIR;
    g.setFont (police (13.0f, true));
    for (size_t i = 0; i < bandes.size(); ++i)
    {
        const auto& c = bandes[i].edcDb;
        // A band without a curve gets no label; c[k] below needs at least one sample.
        if (c.empty())
            continue;
        // The third band, i = 2, is labelled at -32 dB.
        const float niveau = -20.0f - 6.0f * (float) i;
        size_t k = 0;
        // Stops at the first sample at or below the level, or earlier at the last sample or the
        // plot's right edge, so k stays a valid index even for a curve that never falls that far.
        while (k + 1 < c.size() && c[k] > niveau && (double) (k + 1) / 1000.0 <= tMax)
            ++k;
        const float x = zone.getX() + zone.getWidth() * (float) ((double) k / 1000.0 / tMax) + 8.0f;
        const float y = zone.getY() + zone.getHeight() * juce::jlimit (0.0f, 1.0f, -c[k] / 80.0f);
        const auto texte = hz (bandes[i].frequence);
        // The width is measured in the font set before the loop, and a label near the right edge
        // is pushed back inside the zone.
        const auto cadre =
            juce::Rectangle<float> (x, y - 8.0f, (float) g.getCurrentFont().getStringWidth (texte) + 6.0f, 16.0f)
                .constrainedWithin (zone);
        // A nearly opaque backing keeps the text readable over the grid and the curves already
        // drawn.
        g.setColour (pal.ecranHaut.withAlpha (0.85f));
        g.fillRoundedRectangle (cadre, 3.0f);
        g.setColour (couleurBande (i, bandes.size()));
        g.drawText (texte, cadre.reduced (3.0f, 0.0f), juce::Justification::centredLeft);
    }
}

// The RT60 table beside the plot.
void dessinerTable (juce::Graphics& g, const std::vector<Decroissance>& bandes, juce::Rectangle<float> zone)
{
    const auto& pal = CLAIR;
    g.setColour (pal.texte);
    g.setFont (police (16.0f, true));
    g.drawText ("RT60", zone.removeFromTop (28.0f), juce::Justification::centredLeft);
    for (size_t i = 0; i < bandes.size(); ++i)
    {
        // zone is a copy that shrinks from the top with each row; the caller's rectangle is left
        // as it was.
        auto ligne = zone.removeFromTop (26.0f);
        g.setColour (couleurBande (i, bandes.size()));
        g.fillRoundedRectangle (ligne.removeFromLeft (18.0f).withSizeKeepingCentre (14.0f, 4.0f), 2.0f);
        ligne.removeFromLeft (8.0f);
        g.setColour (pal.texteSecondaire);
        g.setFont (police (14.0f, false));
        g.drawText (hz (bandes[i].frequence), ligne.removeFromLeft (70.0f), juce::Justification::centredLeft);
        g.setColour (pal.valeur);
        g.setFont (chasse (14.0f, true));
        // A fit that ends at -25 dB gets the star, one that ends at -35 dB does not. The space in
        // its place keeps the right-aligned figures in one column.
        g.drawText (texteRt60 (bandes[i].rt60) + (bandes[i].ajustement.bas > -30.0 && bandes[i].rt60 > 0.0 ? "*" : " "),
                    ligne, juce::Justification::centredRight);
    }
    // How the numbers are read off the curves, so that the picture and they agree
    // (below the line the caller writes the Decay on).
    zone.removeFromTop (34.0f);
    g.setColour (pal.texteDiscret);
    g.setFont (police (12.0f, false));
    g.drawFittedText (u8 ("Droite ajustée de −5 à −35 dB (T30), prolongée à −60 dB ; * de −5 à −25 dB (T20). "
                          "En pointillé sur le graphique."),
                      zone.removeFromTop (64.0f).toNearestInt(), juce::Justification::topLeft, 4);
}

} // namespace

juce::String hz (double f)
{
    return juce::String::fromUTF8 (reverbe::hertzFr (f).c_str());
}

juce::String texteRt60 (double s)
{
    // A NaN fails the comparison too and reads as a dash.
    return s > 0.0 ? juce::String (s, 2).replaceCharacter ('.', ',') + " s" : u8 ("—");
}


juce::Image dessinerDecroissances (const std::vector<Decroissance>& bandes, double dureeS, const juce::String& titre,
                                   const juce::String& decay)
{
    const auto& pal = CLAIR;
    juce::Image image (juce::Image::ARGB, 1200, 720, true);
    juce::Graphics g (image);
    const auto tout = image.getBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (pal.ecranHaut, 0.0f, 0.0f, pal.ecranBas, 0.0f, tout.getHeight(), false));
    g.fillAll();
    g.setColour (pal.cadre);
    g.drawRect (tout, 2.0f);

    g.setColour (pal.texte);
    g.setFont (police (22.0f, true).withExtraKerningFactor (0.16f));
    g.drawText (u8 ("NIMBRA — DÉCROISSANCE PAR OCTAVE"), juce::Rectangle<float> (30.0f, 18.0f, 1140.0f, 30.0f),
                juce::Justification::centredLeft);
    g.setColour (pal.texteSecondaire);
    g.setFont (police (14.0f, false));
    g.drawFittedText (titre, juce::Rectangle<int> (30, 50, 1140, 22), juce::Justification::centredLeft, 1);

    const juce::Rectangle<float> zone (100.0f, 96.0f, 820.0f, 570.0f);
    // Each x divides by tMax, so a zero duration must not reach it.
    const double tMax = std::max (0.1, dureeS);
    dessinerAxes (g, zone, tMax);

    g.saveState();
    // Holds curves and fitted lines inside the plot until restoreState; the labels come after it.
    g.reduceClipRegion (zone.toNearestInt());
    for (size_t i = 0; i < bandes.size(); ++i)
    {
        juce::Path courbe;
        const auto& c = bandes[i].edcDb;
        for (size_t k = 0; k < c.size() && (double) k / 1000.0 <= tMax; ++k)
        {
            const float x = zone.getX() + zone.getWidth() * (float) ((double) k / 1000.0 / tMax);
            // The limit is 1.1, not 1, so that a curve below -80 dB leaves through the bottom and
            // is clipped instead of running along the edge: -100 dB gives 1.25, held at 1.1.
            const float y = zone.getY() + zone.getHeight() * juce::jlimit (0.0f, 1.1f, -c[k] / 80.0f);
            k == 0 ? courbe.startNewSubPath (x, y) : courbe.lineTo (x, y);
        }
        g.setColour (couleurBande (i, bandes.size()));
        g.strokePath (courbe, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The fitted line, dashed, from -5 dB to -60 dB: where it meets -60 dB is the RT60.
        const auto& a = bandes[i].ajustement;
        // Without a measured RT60 there is no line to draw, and point divides by the slope.
        if (bandes[i].rt60 > 0.0)
        {
            auto point = [&] (double db)
            {
                // The fit, level = origine + pente × t, solved for t: with origine 0 and pente -30
                // dB per second, -60 dB falls at 2 s.
                const double t = (db - a.origine) / a.pente;
                return juce::Point<float> (zone.getX() + zone.getWidth() * (float) (t / tMax),
                                           zone.getY() + zone.getHeight() * (float) (-db / 80.0));
            };
            juce::Path droite;
            droite.startNewSubPath (point (-5.0));
            droite.lineTo (point (-60.0));
            juce::Path tirets;
            const float motif[] = { 6.0f, 5.0f };
            juce::PathStrokeType (1.3f).createDashedStroke (tirets, droite, motif, 2);
            // createDashedStroke already yields the outlines of the dashes, so they are filled,
            // not stroked.
            g.fillPath (tirets);
            const auto fin = point (-60.0);
            g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (fin));
        }
    }
    g.restoreState();
    dessinerEtiquettes (g, bandes, zone, tMax);

    auto table = juce::Rectangle<float> (950.0f, 96.0f, 220.0f, 420.0f);
    g.setColour (pal.texteDiscret);
    g.setFont (police (13.0f, false));
    g.drawText (u8 ("Decay réglé : ") + decay,
                table.withTrimmedTop (28.0f + 26.0f * (float) bandes.size() + 8.0f).withHeight (20.0f),
                juce::Justification::centredLeft);
    dessinerTable (g, bandes, table);
    return image;
}
} // namespace rendu

/*
 * Draws four side-by-side segments, one per reverb type, and turns a click on one into a parameter
 * change. One index k links everything: the parameter value, the name, the description, the
 * pictogram and the position. Painting and hit testing share largeurSegment and pas, so what is
 * drawn and what reacts to the mouse stay aligned. A click does not touch choisi directly; the
 * attachment's callback updates it, as it does for changes made by the host.
 */
#include "Types.h"

#include "Apparence.h"
#include "Palette.h"
#include "reverbe/Parametres.h"

namespace
{
// Both tables are indexed by segment number, which is also the value written to the parameter, so
// their order must match the cases of pictogramme and the order of the types. AIDES contains
// accented UTF-8 text, which is why paint reads it through CharPointer_UTF8.
const char* const NOMS[] = { "ROOM", "PLATE", "HALL", "VOCAL" };
const char* const AIDES[] = { "petite pièce, proche", "plaque : dense, brillante", "grande salle, ample",
                              "douce, sans boue : la voix" };

// Butt ends stop a line exactly at its given coordinates, so the short strokes of the pictograms
// do not run past the shapes they touch.
juce::PathStrokeType trait (float epaisseur)
{
    return juce::PathStrokeType (epaisseur, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
}

void ligne (juce::Graphics& g, float x1, float y1, float x2, float y2, float epaisseur)
{
    juce::Path p;
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
    g.strokePath (p, trait (epaisseur));
}

// Line drawing of type k, origin (ox, oy), in the current colour.
void pictogramme (juce::Graphics& g, int k, float ox, float oy, juce::Colour couleur)
{
    g.setColour (couleur);
    switch (k)
    {
        case 0: // a box in oblique projection
        {
            juce::Path p;
            p.startNewSubPath (ox + 4, oy + 30);
            p.lineTo (ox + 4, oy + 12);
            p.lineTo (ox + 24, oy + 12);
            p.lineTo (ox + 24, oy + 30);
            p.closeSubPath();
            // The top and right faces are open sub-paths: the edges they share with the front face
            // are already in the first one and are not traced twice.
            p.startNewSubPath (ox + 4, oy + 12);
            p.lineTo (ox + 12, oy + 5);
            p.lineTo (ox + 32, oy + 5);
            p.lineTo (ox + 24, oy + 12);
            p.startNewSubPath (ox + 32, oy + 5);
            p.lineTo (ox + 32, oy + 23);
            p.lineTo (ox + 24, oy + 30);
            g.strokePath (p, trait (1.6f));
            break;
        }
        case 1: // a plate hung on two wires, on two legs
        {
            juce::Path p;
            p.addRoundedRectangle (ox + 3, oy + 11, 28.0f, 14.0f, 1.5f);
            g.strokePath (p, trait (1.6f));
            // The fill uses the same colour at alpha 0x59, about 35 %; the full colour must be set
            // again before the wires and legs are drawn.
            g.setColour (couleur.withAlpha ((juce::uint8) 0x59));
            g.fillPath (p);
            g.setColour (couleur);
            ligne (g, ox + 7, oy + 2, ox + 7, oy + 11, 1.2f);
            ligne (g, ox + 7, oy + 25, ox + 7, oy + 33, 1.2f);
            ligne (g, ox + 27, oy + 2, ox + 27, oy + 11, 1.2f);
            ligne (g, ox + 27, oy + 25, ox + 27, oy + 33, 1.2f);
            break;
        }
        case 2: // a pediment on columns
        {
            juce::Path fronton;
            fronton.addTriangle (ox + 2, oy + 13, ox + 17, oy + 3, ox + 32, oy + 13);
            g.strokePath (fronton, trait (1.6f));
            // Columns start 7.5 apart at 5, 12.5, 20 and 27.5; the last ends at 30.1, inside the
            // base that spans 2 to 32.
            for (int j = 0; j < 4; ++j)
                g.fillRect (juce::Rectangle<float> (ox + 5 + 7.5f * (float) j, oy + 16, 2.6f, 13.0f));
            g.fillRect (juce::Rectangle<float> (ox + 2, oy + 30, 30.0f, 2.4f));
            break;
        }
        case 3: // a microphone
        {
            juce::Path capsule;
            // A radius of 6 is half the width of 12, which makes both ends of the capsule half
            // circles.
            capsule.addRoundedRectangle (ox + 11, oy + 2, 12.0f, 18.0f, 6.0f);
            g.strokePath (capsule, trait (1.6f));
            for (float y : { 7.0f, 11.0f, 15.0f })
                ligne (g, ox + 11, oy + y, ox + 23, oy + y, 0.9f);
            juce::Path arceau;
            // JUCE measures angles clockwise from the top, so going from half pi to 1.5 pi passes
            // through the bottom. The arc's lowest point is 14 + 9.5 = 23.5, where the stem below
            // begins.
            arceau.addCentredArc (ox + 17, oy + 14, 9.5f, 9.5f, 0.0f, juce::MathConstants<float>::halfPi,
                                  juce::MathConstants<float>::pi * 1.5f, true);
            g.strokePath (arceau, trait (1.6f));
            ligne (g, ox + 17, oy + 23.5f, ox + 17, oy + 30, 1.6f);
            ligne (g, ox + 11, oy + 31, ox + 23, oy + 31, 1.8f);
            break;
        }
        default: break;
    }
}
} // namespace

ReverbeEditor::Types::Types (juce::RangedAudioParameter& parametre)
    : attache (
        parametre,
        [this] (float valeur)
        {
            // The rounded value is converted to a type and back to an index, so choisi follows the
            // order defined by the engine's types.
            choisi = reverbe::indice (reverbe::typeDe (juce::roundToInt (valeur)));
            repaint();
        },
        nullptr)
{
    // Replaces the default selection with the parameter's present value before the first paint.
    attache.sendInitialUpdate();
}

ReverbeEditor::Types::~Types() = default;

float ReverbeEditor::Types::largeurSegment() const noexcept
{
    // The three 10-pixel gaps come off the width before it is split in four: 990 gives segments of
    // 240 at a pitch of 250, the last ending at 990. Below 30 the result is negative, and
    // segmentEn then finds no segment.
    return ((float) getWidth() - 30.0f) * 0.25f;
}
float ReverbeEditor::Types::pas() const noexcept
{
    return largeurSegment() + 10.0f;
}

int ReverbeEditor::Types::segmentEn (juce::Point<float> position) const noexcept
{
    if (position.y < 0.0f || position.y >= (float) getHeight())
        return -1;

    const float c = largeurSegment();
    const float d = pas();
    // The left edge belongs to a segment and the right edge does not. With segments of 240, x =
    // 245 lies in a gap and gives -1, while x = 250 gives segment 1.
    for (int k = 0; k < 4; ++k)
        if (position.x >= (float) k * d && position.x < (float) k * d + c)
            return k;
    return -1;
}

void ReverbeEditor::Types::mouseMove (const juce::MouseEvent& e)
{
    const int k = segmentEn (e.position);
    // Mouse moves arrive continuously; repainting only when the segment changes avoids redrawing
    // the whole row for each one.
    if (k != survol)
    {
        survol = k;
        repaint();
    }
}

void ReverbeEditor::Types::mouseExit (const juce::MouseEvent&)
{
    survol = -1;
    repaint();
}

void ReverbeEditor::Types::mouseDown (const juce::MouseEvent& e)
{
    // A press in a gap or outside gives -1 and leaves the parameter unchanged.
    const int k = segmentEn (e.position);
    if (k >= 0)
        attache.setValueAsCompleteGesture ((float) k);
}

void ReverbeEditor::Types::paint (juce::Graphics& g)
{
    const auto& pal = *paletteActuelle;
    const float H = (float) getHeight();
    const float c = largeurSegment();
    const float d = pas();

    for (int k = 0; k < 4; ++k)
    {
        const float x = (float) k * d;
        const bool choisiIci = k == choisi;
        const bool survoleIci = k == survol;
        juce::Colour couleurPicto, couleurNom;

        // The selected state is tested first, so hovering over the chosen segment does not alter
        // its look.
        if (choisiIci)
        {
            // This gradient runs from the segment's own top-left corner to its bottom-right one,
            // so it needs x; the vertical one below varies only with y and can use 0 for each
            // segment.
            g.setGradientFill (juce::ColourGradient (pal.choixHaut, x, 0.0f, pal.choixBas, x + c, H, false));
            g.fillRoundedRectangle (x, 0.0f, c, H, 9.0f);
            couleurPicto = couleurNom = pal.texteSurChoix;
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (pal.panneauHaut, 0.0f, 0.0f, pal.panneauBas, 0.0f, H, false));
            g.fillRoundedRectangle (x, 0.0f, c, H, 9.0f);
            g.setColour (survoleIci ? pal.accent.withAlpha ((juce::uint8) 0xb2) : pal.bordure);
            // The half-pixel inset keeps the 1-pixel outline inside the filled shape, and the
            // floors at 0 guard against tiny sizes.
            g.drawRoundedRectangle (x + 0.5f, 0.5f, juce::jmax (c - 1.0f, 0.0f), juce::jmax (H - 1.0f, 0.0f), 9.0f,
                                    1.0f);
            couleurPicto = pal.accent;
            couleurNom = survoleIci ? pal.texte : pal.texteSecondaire;
        }

        // Pictograms are about 34 pixels high, so subtracting 17 centres them: a height of 70 puts
        // the origin at 18. They end before x + 60, where the texts start.
        pictogramme (g, k, x + 14.0f, H / 2.0f - 17.0f, couleurPicto);

        g.setColour (couleurNom);
        g.setFont (police (15.0f, true).withExtraKerningFactor (0.16f));
        // The width c - 66 is the 60-pixel left offset plus a 6-pixel right margin: 174 for a
        // segment of 240.
        g.drawText (NOMS[k], juce::Rectangle<float> (x + 60.0f, 10.0f, c - 66.0f, 20.0f),
                    juce::Justification::centredLeft, true);

        g.setColour (choisiIci ? pal.aideSurChoix : pal.texteDiscret);
        g.setFont (police (11.5f, false));
        g.drawText (juce::String (juce::CharPointer_UTF8 (AIDES[k])),
                    juce::Rectangle<float> (x + 60.0f, 32.0f, c - 66.0f, 16.0f), juce::Justification::centredLeft,
                    true);
    }
}

/*
 * Painting goes through a composite cached at physical pixel size: dessiner rebuilds it when it is
 * null or its size differs, then draws it scaled back to editor units. remplacerPanneaux empties
 * it, so the next drawing renders the new shadows. The decoded picture is kept apart, so a resize
 * repeats the scaling and the shadows but not the decoding.
 */
#include "Fond.h"

#include <cmath>

namespace orvanel::decor
{
// The bytes are not copied here: they must stay valid until the first render has decoded them.
Fond::Fond (const void* d, size_t n) : donnees (d), octets (n) {}

void Fond::remplacerPanneaux (std::vector<Panneau> nouveaux)
{
    panneaux = std::move (nouveaux);
    rendu = {};
}

void Fond::construireRendu (int pw, int ph, float echelle)
{
    if (image.isNull() && donnees != nullptr && octets > 0)
        image = juce::ImageCache::getFromMemory (donnees, (int) octets);

    // The picture covers the whole render: an opaque image is copied, not blended.
    rendu = juce::Image (juce::Image::RGB, pw, ph, true);
    juce::Graphics g (rendu);

    if (image.isValid())
    {
        // Cover the whole render, centred, keeping the picture's proportions.
        const auto placement =
            juce::RectanglePlacement (juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (image, placement.getTransformToFit (image.getBounds().toFloat(),
                                                                    juce::Rectangle<float> ((float) pw, (float) ph)));
    }
    else
    {
        g.fillAll (juce::Colour (0xff1a1a22));
    }

    // The picture was placed in pixels, the panels are in editor units, so the scale comes between
    // the two: at 2, a panel at x = 10 starts at pixel 20.
    g.addTransform (juce::AffineTransform::scale (echelle));
    const juce::DropShadow ombre (juce::Colours::black.withAlpha ((juce::uint8) 0x6b), 20, { 0, 6 });
    for (const auto& p : panneaux)
    {
        juce::Path forme;
        forme.addRoundedRectangle (p.zone, p.rayon);
        ombre.drawForPath (g, forme);
    }
}

void Fond::dessiner (juce::Graphics& g, int largeur, int hauteur)
{
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int pw = juce::roundToInt (s * (float) largeur);
    const int ph = juce::roundToInt (s * (float) hauteur);
    if (pw < 1 || ph < 1)
        return;

    if (rendu.isNull() || rendu.getWidth() != pw || rendu.getHeight() != ph)
        construireRendu (pw, ph, s);

    juce::Graphics::ScopedSaveState etat (g);
    g.setOpacity (1.0f);
    // Rounding can leave the two axes with slightly different ratios: 301 units at 1.5 give 451.5,
    // hence 452 pixels. Each axis is therefore scaled by its own ratio to end exactly on the
    // requested size.
    g.drawImageTransformed (rendu,
                            juce::AffineTransform::scale ((float) largeur / (float) pw, (float) hauteur / (float) ph));
}
} // namespace orvanel::decor

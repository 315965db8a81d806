/*
 * The mark is drawn from copies of three outlines parsed once, so a call may use any size or place
 * without altering the shared ones. Bars and echoes share one transform and one gradient; the
 * word-mark then gets its own scale and the plain text colour.
 */
#include "Logo.h"

#include "TracesLogo.h"

namespace reverbe
{
namespace
{
// The mark's outlines, parsed once from the embedded path data.
struct Traces
{
    juce::Path barres;   // 100 x 100 design space
    juce::Path echos;    // same space
    juce::Path lettrage; // word-mark units, baseline at y = 0

    Traces()
        : barres (lire (tracelogo::logobarres_svgd, tracelogo::logobarres_svgdSize)),
          echos (lire (tracelogo::logoechos_svgd, tracelogo::logoechos_svgdSize)),
          lettrage (lire (tracelogo::logolettrage_svgd, tracelogo::logolettrage_svgdSize))
    {
    }

    static juce::Path lire (const char* donnees, int octets)
    {
        return juce::Drawable::parseSVGPath (juce::String::fromUTF8 (donnees, octets).trim());
    }
};

const Traces& lesTraces()
{
    // Built at the first call, then shared by the later ones.
    static const Traces traces;
    return traces;
}
} // namespace

void dessinerLogo (juce::Graphics& g, juce::Point<float> origine, float dimension, juce::Colour couleurTexte,
                   float opacite, juce::Colour couleurDebut, juce::Colour couleurFin)
{
    const auto& traces = lesTraces();
    const float k = 1.5f * dimension / 80.0f;
    // Design point (4.5, 50) moves to zero before the scaling, so it lands on origine at any size.
    // A dimension of 80 gives k = 1.5.
    const auto t = juce::AffineTransform::translation (-4.5f, -50.0f).scaled (k).translated (origine.x, origine.y);

    auto barres = traces.barres;
    auto echos = traces.echos;
    barres.applyTransform (t);
    echos.applyTransform (t);

    // One box around both outlines makes the gradient run continuously across them; an empty
    // outline is left out.
    juce::Rectangle<float> b;
    if (barres.isEmpty())
        b = echos.getBounds();
    else if (echos.isEmpty())
        b = barres.getBounds();
    else
        b = barres.getBounds().getUnion (echos.getBounds());

    const juce::ColourGradient degrade (couleurDebut, b.getBottomLeft(), couleurFin, b.getTopRight(), false);

    {
        juce::Graphics::ScopedSaveState etat (g);
        g.setGradientFill (degrade);
        g.setOpacity (opacite);
        g.fillPath (barres);
        // setOpacity replaces the previous opacity instead of multiplying it, so opacite has to be
        // applied again.
        g.setOpacity (0.34f * opacite);
        g.fillPath (echos);
    }

    auto lettrage = traces.lettrage;
    const float echelle = dimension / 750.0f;
    // For a dimension of 80 the shift is 136.5 + 28 - 3.9, about 160.6 pixels right of origine.x,
    // and the baseline lies 40 below origine.y.
    lettrage.applyTransform (juce::AffineTransform::scale (echelle).translated (
        origine.x + 91.0f * k + 0.35f * dimension - 37.0f * echelle, origine.y + dimension / 2.0f));
    const float alpha = juce::jlimit (0.0f, 1.0f, couleurTexte.getFloatAlpha() * opacite);
    g.setColour (couleurTexte.withAlpha (alpha));
    g.fillPath (lettrage);
}
} // namespace reverbe

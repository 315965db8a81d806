/*
 * Draws the two halves of the reverb display: a modelled decay curve on the left and measured
 * level history on the right. resized lays out the three plot zones that the drawing code reads,
 * so it has to run before the first paint. paint keeps the background and the tail view in one
 * picture, has dessinerQueue redraw it when its key changes, and then draws the live half over it
 * with dessinerDirect. The helpers in the anonymous namespace hold no state between calls apart
 * from one cached string. They take their colours from the shared paletteActuelle and their
 * geometry from the zones passed in.
 */
#include "Ecran.h"

#include "Apparence.h"
#include "Palette.h"
#include "processeur/PluginProcessor.h"
#include "reverbe/Moteur.h"
#include "reverbe/Reflexions.h"
#include "reverbe/Synchro.h"
#include "ressources/Utf8.h"

#include <algorithm>
#include <cmath>

namespace
{
using utf8::u8;

// The string is built on the first call and then kept, so the grid labels drawn at each repaint
// share it.
const juce::String& moins()
{
    static const juce::String signe = u8 ("−"); // U+2212 minus sign
    return signe;
}

// A candidate time mark: t in seconds and its label. The label is a string literal, so the bare
// pointer copied into a Repere stays valid.
struct RepereTemps
{
    double t;
    const char* texte;
};
// The times must stay in ascending order: reperesVisibles walks them from left to right and
// measures the gap to the last kept mark only.
constexpr RepereTemps REPERES[] = {
    { 0.01, "10 ms" }, { 0.05, "50 ms" }, { 0.2, "0,2 s" }, { 0.5, "0,5 s" }, { 1.0, "1 s" },
    { 2.0, "2 s" },    { 4.0, "4 s" },    { 8.0, "8 s" },   { 12.0, "12 s" },
};

// Spans in seconds, in ascending order, because etendueDe returns the first one that is long
// enough.
constexpr double ETENDUES[] = { 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0 };

// Level in dB to a y inside a plot: 0 dB at the top, -60 dB at the bottom. A level
// that is not a number sits on the bottom line.
float yNiveau (float haut, float hauteur, double niveau)
{
    // p is the share of the height below the top line: -20 dB gives 1/3, so 100 pixels down in a
    // plot 300 high. NaN is tested before the clamp, which would let it through into the
    // coordinates. Levels above 0 dB stay on the top line.
    const double p = niveau / -60.0;
    return haut + hauteur * (float) (std::isnan (p) ? 1.0 : std::clamp (p, 0.0, 1.0));
}

const reverbe::Caractere& caractereDe (int type)
{
    return reverbe::caractere (reverbe::typeDe (type));
}

// One legend entry: a small coloured square and its text; G moves right past it.
void legende (juce::Graphics& g, juce::Rectangle<float>& G, juce::Colour couleur, const juce::String& texte)
{
    const auto& pal = *paletteActuelle;
    g.setColour (couleur);
    g.fillRoundedRectangle (G.getX(), G.getY() + G.getHeight() / 2.0f - 3.5f, 7.0f, 7.0f, 2.0f);
    const auto f = police (11.0f, false);
    g.setFont (f);
    g.setColour (pal.texteSecondaire);
    // The text starts 11 pixels in, 7 for the square and 4 of gap. The width is held at 0 or more
    // because earlier entries may have used up G.
    g.drawText (texte,
                juce::Rectangle<float> (G.getX() + 11.0f, G.getY(), std::max (0.0f, G.getRight() - (G.getX() + 11.0f)),
                                        G.getHeight()),
                juce::Justification::centredLeft, true);
    // The step is the text width, the 11 pixels before it and 12 of gap to the next entry: a text
    // 60 pixels wide moves G by 83. Limiting it to G's width keeps the left edge from passing the
    // right one.
    const float pas = std::min (G.getWidth(), f.getStringWidthFloat (texte) + 11.0f + 12.0f);
    G.setLeft (G.getX() + pas); // the right edge stays: the width shrinks by the step
}

// Grid lines at 0, -20, -40 and -60 dB with their labels at the left of the plot.
void grilleNiveaux (juce::Graphics& g, juce::Rectangle<float> z, bool avecUnite, float decalage, float largeurTexte)
{
    const auto& pal = *paletteActuelle;
    for (int v : { 0, -20, -40, -60 })
    {
        const float y = yNiveau (z.getY(), z.getHeight(), v);
        // The live plot is W - 646 wide, so a narrow component leaves no width. The lines are then
        // skipped while the labels are still drawn.
        if (z.getWidth() > 0.0f)
        {
            g.setColour (v == 0 ? pal.grilleForte : pal.grille);
            // Rounding y puts the one-pixel line on a whole logical pixel instead of spreading it
            // over two.
            g.fillRect (juce::Rectangle<float> (z.getX(), (float) juce::roundToInt (y), z.getWidth(), 1.0f));
        }
        g.setColour (pal.force (pal.texteDiscret, 0.45f));
        // The sign is added by hand to the positive number, so -20 is shown with U+2212 and not
        // with the hyphen that juce::String would write.
        const auto texte = v == 0 ? juce::String (avecUnite ? "0 dB" : "0") : moins() + juce::String (-v);
        // Starting 7 pixels above y centres the 13-pixel box on its line. Both callers pass an
        // offset 6 larger than the text width (44 and 38, 40 and 34), which leaves a 6-pixel gap
        // before the plot.
        g.drawText (texte, juce::Rectangle<float> (z.getX() - decalage, y - 7.0f, largeurTexte, 13.0f),
                    juce::Justification::centredRight, true);
    }
}

// Level grid and the time marks of the tail view.
void grilleTemps (juce::Graphics& g, juce::Rectangle<float> zoneQueue,
                  const std::vector<ReverbeEditor::Ecran::Repere>& reperes)
{
    const auto& pal = *paletteActuelle;
    const float qy = zoneQueue.getY(), qh = zoneQueue.getHeight();

    // grilleNiveaux sets no font of its own, so its caller has to choose one first. The time marks
    // below use the same one.
    g.setFont (police (10.0f, false));
    grilleNiveaux (g, zoneQueue, true, 44.0f, 38.0f);

    for (const auto& m : reperes)
    {
        if (qh > 0.0f)
        {
            g.setColour (pal.grille);
            g.fillRect (juce::Rectangle<float> ((float) juce::roundToInt (m.x), qy, 1.0f, qh));
        }
        g.setColour (pal.force (pal.texteDiscret, 0.5f));
        g.drawText (m.texte, juce::Rectangle<float> (m.x - 30.0f, qy + qh + 4.0f, 60.0f, 12.0f),
                    juce::Justification::centred, true);
    }
}

// Middle band (filled area, then its curve) and the dashed low and high bands;
// courbe (T) gives the decay curve of a band losing 60 dB in T seconds.
template <typename Courbe>
void courbesDesBandes (juce::Graphics& g, const Courbe& courbe, const reverbe::Caractere& car, double D, float xp,
                       float qy, float qh)
{
    const auto& pal = *paletteActuelle;

    const juce::PathStrokeType trait (1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    // Middle band: filled area under the curve, then the curve itself.
    {
        // A curve with a single point has no line in it and counts as empty, so nothing is filled
        // or stroked for it.
        auto aire = courbe (D);
        if (! aire.isEmpty())
        {
            // The curve may stop before the right edge, once it reaches the bottom. The area
            // therefore goes straight down from its last point, then back to the pre-delay at xp.
            aire.lineTo (aire.getCurrentPosition().x, qy + qh);
            aire.lineTo (xp, qy + qh);
            aire.closeSubPath();
            g.setGradientFill (juce::ColourGradient (pal.accent.withAlpha ((juce::uint8) 0x6b), 0.0f, qy + 0.15f * qh,
                                                     pal.accentProfond.withAlpha ((juce::uint8) 0x0d), 0.0f, qy + qh,
                                                     false));
            g.fillPath (aire);
            g.setColour (pal.accent);
            // The curve is built again because aire now also holds the bottom and side edges,
            // which a stroke would outline.
            g.strokePath (courbe (D), trait);
        }
    }

    // Low and high bands, dashed.
    const auto tirets = [&] (double T, std::initializer_list<float> motif, juce::Colour couleur)
    {
        // createDashedStroke takes a pointer and a count of alternating dash and gap lengths, and
        // the count must be even.
        const std::vector<float> m (motif);
        juce::Path contour;
        juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createDashedStroke (contour, courbe (T), m.data(), (int) m.size());
        g.setColour (couleur);
        // contour already holds the outlines of the dashes, so it is filled and not stroked.
        g.fillPath (contour);
    };
    // Each ratio scales the decay time of the middle band: with D at 2 s, a ratio of 1.5 would
    // give a curve that loses 60 dB in 3 s.
    tirets (car.rapportGraves * D, { 5.0f, 3.0f }, pal.teinteGrave.withAlpha ((juce::uint8) 0xe6));
    tirets (car.rapportAigus * D, { 1.5f, 3.0f }, pal.force (pal.texte, 0.75f));
}

// Early reflections of the type at the scale e (left channel), after the direct
// tap, pd seconds after the dry sound.
template <typename XTemps, typename YDb>
void premieresReflexions (juce::Graphics& g, const reverbe::Reglages& r, const reverbe::Caractere& car, double e,
                          double pd, float qy, float qh, const XTemps& xTemps, const YDb& yDb)
{
    const auto& pal = *paletteActuelle;

    const auto liste = reverbe::reflexions (reverbe::indice (reverbe::typeDe (r.type)), e, 0);
    if (liste.size() >= 2)
    {
        g.setColour (pal.valeur.withAlpha ((juce::uint8) 0x73));
        // Entry 0 is the direct tap and is skipped, which is why a list shorter than two draws
        // nothing.
        for (size_t i = 1; i < liste.size(); ++i)
        {
            const double t = pd + liste[i].tempsMs / 1000.0;
            // The absolute value makes a negative gain as tall as a positive one. A gain of 0.5 at
            // a level factor of 1 gives -6 + 2 = -4 dB. The 1e-9 keeps the logarithm finite for a
            // zero gain, whose -180 dB is then raised to the -60 dB floor.
            const double L =
                std::max (-60.0, 20.0 * std::log10 (std::abs (liste[i].gain) * car.niveauPremieres + 1e-9) + 2.0);
            const float x = xTemps (t);
            g.drawLine (x, qy + qh, x, yDb (L), 1.0f);
        }
    }
}

// The badge with the pre-delay (and the Sync note) at the top left of the tail view.
void badgePredelai (juce::Graphics& g, const juce::String& texte, float qx, float qy, float qh)
{
    const auto& pal = *paletteActuelle;
    const auto f = chasse (10.0f, true);
    // The width is measured with the font used for drawing, so the badge keeps 5 pixels on each
    // side of any text.
    const float tw = f.getStringWidthFloat (texte);
    const float y0 = qy + 0.05f * qh;
    const juce::Rectangle<float> badge (qx + 8.0f, y0 - 2.0f, tw + 10.0f, 15.0f);
    g.setColour (pal.ecranHaut.withAlpha ((juce::uint8) 0xe0));
    g.fillRoundedRectangle (badge, 3.0f);
    g.setFont (f);
    g.setColour (pal.valeur);
    g.drawText (texte, badge, juce::Justification::centred, true);
}

// Size box in oblique projection at the top right of the plot, growing with the
// scale e, labelled with Size.
void boiteTaille (juce::Graphics& g, double e, float taille, float qx, float qy, float qw)
{
    const auto& pal = *paletteActuelle;
    // s runs from 0 at e = 0.3 to 1 at e = 2.0 and stays there beyond. At e = 1 it is 0.41, which
    // gives a front face about 45 pixels wide and 23 high with a depth d of 17.4.
    const float s = (float) std::clamp ((e - 0.3) / 1.7, 0.0, 1.0);
    const float d = 10.0f + 18.0f * s, fw = 26.0f + 46.0f * s, fh = 14.0f + 22.0f * s;
    // y grows downwards, so the negative dy lifts the rear edges above the front ones.
    const float dx = 0.8f * d, dy = -0.55f * d;
    // The rear right edge R and the bottom B are fixed and Lx is worked back from them, so the box
    // grows to the left and upwards. At s = 1 it is 36 + 15.4 pixels high, which still fits in the
    // 70 between B and the top of the plot.
    const float R = qx + qw - 18.0f, B = qy + 70.0f, Lx = R - fw - dx;

    juce::Path face, dessus, cote;
    face.addRectangle (Lx, B - fh, fw, fh);
    // The four corners are given in order around each face; swapping two of them would make the
    // shape cross itself.
    dessus.addQuadrilateral (Lx, B - fh, Lx + dx, B - fh + dy, Lx + fw + dx, B - fh + dy, Lx + fw, B - fh);
    cote.addQuadrilateral (Lx + fw, B - fh, Lx + fw + dx, B - fh + dy, Lx + fw + dx, B + dy, Lx + fw, B);

    // The three faces differ only in opacity, with the top strongest and the side weakest, so that
    // they read as a solid.
    g.setColour (pal.accent.withAlpha ((juce::uint8) 0x1a));
    g.fillPath (face);
    g.setColour (pal.accent.withAlpha ((juce::uint8) 0x29));
    g.fillPath (dessus);
    g.setColour (pal.accent.withAlpha ((juce::uint8) 0x12));
    g.fillPath (cote);

    const juce::PathStrokeType arete (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    g.setColour (pal.accent.withAlpha ((juce::uint8) 0xcc));
    g.strokePath (face, arete);
    g.strokePath (dessus, arete);
    g.strokePath (cote, arete);

    g.setColour (pal.force (pal.texteDiscret, 0.6f));
    g.setFont (police (8.5f, true).withExtraKerningFactor (0.16f));
    // The label shows the Size setting itself, while the drawing follows the scale e derived from
    // the settings.
    g.drawText ("SIZE " + juce::String (juce::roundToInt (taille)) + " %",
                juce::Rectangle<float> (Lx - 10.0f, B + 4.0f, fw + dx + 20.0f, 11.0f), juce::Justification::centred,
                true);
}

// Frame, scale and title of the ducking strip under the live plot.
void cadreDucking (juce::Graphics& g, juce::Rectangle<float> zoneDirect, juce::Rectangle<float> zoneDucking)
{
    const auto& pal = *paletteActuelle;
    const float gx = zoneDirect.getX();
    const float dx = zoneDucking.getX(), dy = zoneDucking.getY(), dw = zoneDucking.getWidth(),
                dh = zoneDucking.getHeight();

    if (dw > 0.0f)
    {
        g.setColour (pal.grilleForte);
        g.fillRect (juce::Rectangle<float> (dx, (float) juce::roundToInt (dy), dw, 1.0f));
        g.setColour (pal.grille);
        g.fillRect (juce::Rectangle<float> (dx, (float) juce::roundToInt (dy + dh), dw, 1.0f));
    }
    // The two labels use the font the caller has set, so they come before the title changes it.
    // Top and bottom stand for 0 and 20 dB of reduction, the range to which historique limits its
    // bars.
    g.setColour (pal.force (pal.texteDiscret, 0.45f));
    g.drawText ("0", juce::Rectangle<float> (gx - 40.0f, dy - 7.0f, 34.0f, 13.0f), juce::Justification::centredRight,
                true);
    g.drawText (moins() + "20", juce::Rectangle<float> (gx - 40.0f, dy + dh - 7.0f, 34.0f, 13.0f),
                juce::Justification::centredRight, true);

    g.setColour (pal.force (pal.texteDiscret, 0.6f));
    g.setFont (police (8.5f, true).withExtraKerningFactor (0.16f));
    g.drawText ("DUCKING", juce::Rectangle<float> (gx, dy - 13.0f, 120.0f, 11.0f), juce::Justification::centredLeft,
                true);
}

// The hint in the middle of the live plot while nothing is heard.
void indiceSilence (juce::Graphics& g, juce::Rectangle<float> zoneDirect)
{
    const auto& pal = *paletteActuelle;
    const float gx = zoneDirect.getX(), gy = zoneDirect.getY(), gw = zoneDirect.getWidth(), gh = zoneDirect.getHeight();

    const auto indice = u8 ("Joue un son : la réverbe apparaît ici, en bleu.");
    const auto f = police (12.0f, false);
    const float tw = f.getStringWidthFloat (indice);
    const float cx = gx + gw / 2.0f, cy = gy + gh / 2.0f;
    // The pill is the text plus 15 pixels on each side, but no wider than the plot. In a narrower
    // one drawFittedText squeezes the text down to 80 % of its width before shortening it.
    const float pw = std::min (gw, tw + 30.0f);
    g.setColour (pal.ecranHaut);
    g.fillRoundedRectangle (cx - pw / 2.0f, cy - 14.0f, pw, 28.0f, 14.0f);
    g.setColour (pal.bordure);
    // The half-pixel inset centres the one-pixel outline inside the pill's edge.
    g.drawRoundedRectangle (cx - pw / 2.0f + 0.5f, cy - 13.5f, std::max (0.0f, pw - 1.0f), 27.0f, 14.0f, 1.0f);
    g.setFont (f);
    g.setColour (pal.texteSecondaire);
    g.drawFittedText (indice,
                      juce::Rectangle<int> (juce::roundToInt (cx - pw / 2.0f), juce::roundToInt (cy - 14.0f),
                                            juce::roundToInt (pw), 28),
                      juce::Justification::centred, 1, 0.8f);
}

// The live plot's history, one column per 10 ms entry with the newest at the
// right: the input and reverb level outlines, the ducking bars hanging from the
// strip's top, whether nothing louder than -90 dB was heard, and the deepest
// reduction of the last 15 columns.
struct Historique
{
    juce::Path entree, reverbe;
    juce::RectangleList<float> barres;
    bool silencieux = true;
    float crete = 0.0f;
};

// Reads the measurements and builds the shapes in display coordinates without drawing, so
// dessinerDirect can choose the colours and the order.
Historique historique (const Mesures& mesures, juce::Rectangle<float> zoneDirect, juce::Rectangle<float> zoneDucking)
{
    const float gx = zoneDirect.getX(), gy = zoneDirect.getY(), gw = zoneDirect.getWidth(), gh = zoneDirect.getHeight();
    const float dy = zoneDucking.getY(), dh = zoneDucking.getHeight();
    const auto yDb = [&] (double niveau) { return yNiveau (gy, gh, niveau); };

    Historique h;
    const int n = (int) gw;
    // The counter is read once, so all columns are placed relative to the same newest entry.
    const int c = mesures.compteur();
    // Both outlines start on the bottom line and return to it after the loop, which makes them
    // closed areas that can be filled.
    h.entree.startNewSubPath (gx, gy + gh);
    h.reverbe.startNewSubPath (gx, gy + gh);
    float plusFort = -120.0f, crete = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        float niveauEntree = -120.0f, niveauReverbe = -120.0f, reduction = 0.0f;
        // The last column reads entry c - 1. With c = 100 and n = 400, columns 0 to 299 come out
        // negative and keep the -120 dB default, and column 300 shows entry 0.
        const int compte = c - n + i;
        if (compte >= 0)
        {
            const auto e = mesures.entree (compte);
            niveauEntree = e.entree;
            niveauReverbe = e.reverbe;
            reduction = e.ducking;
        }
        const float x = gx + (float) i;
        h.entree.lineTo (x, yDb (niveauEntree));
        h.reverbe.lineTo (x, yDb (niveauReverbe));
        if (reduction > 0.05f)
        {
            // 20 dB or more fills the strip: in its 28 pixels, a reduction of 5 dB gives a bar of
            // 7.
            const float haut = std::min (reduction, 20.0f) / 20.0f * dh;
            if (haut > 0.0f)
                h.barres.addWithoutMerging ({ x, dy, 1.0f, haut });
        }
        // plusFort comes first in the list, so a NaN level, for which each comparison is false,
        // does not replace it.
        plusFort = std::max ({ plusFort, niveauEntree, niveauReverbe });
        // 15 columns of 10 ms make the readout hold the deepest reduction of the last 150 ms. A
        // plot with fewer columns uses them all.
        if (i >= n - 15)
            crete = std::max (crete, reduction);
    }
    h.entree.lineTo (gx + gw, gy + gh);
    h.entree.closeSubPath();
    h.reverbe.lineTo (gx + gw, gy + gh);
    h.reverbe.closeSubPath();
    // A plot without columns counts as silent. The test is written as a negated >= so that a value
    // that cannot be compared would count as silent too.
    h.silencieux = n <= 0 || ! (plusFort >= -90.0f);
    h.crete = n <= 0 ? 0.0f : crete;
    return h;
}
} // namespace

ReverbeEditor::Ecran::Ecran (ReverbeProcessor& p) : processeur (p) {}

ReverbeEditor::Ecran::~Ecran() = default;

void ReverbeEditor::Ecran::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // The tail plot keeps its width of 520 while the live plot takes the rest, up to 16 pixels
    // from the right edge. The tail plot and the ducking strip both end at H - 30. In a display of
    // 1000 by 300 the tail is 236 high and the live plot 354 by 188.
    zoneQueue = { 46.0f, 34.0f, 520.0f, H - 64.0f };
    zoneDirect = { 630.0f, 34.0f, W - 646.0f, H - 112.0f };
    zoneDucking = { 630.0f, H - 58.0f, W - 646.0f, 28.0f };
    // The kept picture was drawn with the previous zones; the next paint builds a new one.
    calque = {};
}

void ReverbeEditor::Ecran::paint (juce::Graphics& g)
{
    const auto& pal = *paletteActuelle;
    const int largeur = getWidth(), hauteur = getHeight();
    const float W = (float) largeur, H = (float) hauteur;
    // The picture has at least one pixel per logical unit, even on a context that scales down. At
    // a factor of 1.5, a width of 1000 needs 1500 pixels.
    const float s = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int pw = juce::roundToInt (s * W), ph = juce::roundToInt (s * H);
    // An image needs at least one pixel each way, so an empty component draws nothing.
    if (pw < 1 || ph < 1)
        return;

    // The same snapshot is compared, stored as the key and drawn, so settings that change during
    // the paint cannot leave a picture filed under other values.
    const auto r = processeur.reglagesActuels();
    const int choix = synchroActuelle();
    // The palette is not part of this test although its colours go into the picture: after a
    // change of colours alone, oublierCalque brings the redraw.
    if (calque.isNull() || calque.getWidth() != pw || calque.getHeight() != ph || choix != calqueSynchro
        || ! memesReglages (r, calqueReglages))
    {
        // With dessinerDessous the background is painted first, also under the rounded corners, so
        // no alpha channel is needed. Without it the corners must stay transparent, hence ARGB.
        calque = juce::Image (dessinerDessous ? juce::Image::RGB : juce::Image::ARGB, pw, ph, true);
        calqueReglages = r;
        calqueSynchro = choix;
        juce::Graphics gc (calque);
        // The drawing code works in logical coordinates; this scale maps them to the picture's
        // physical pixels.
        gc.addTransform (juce::AffineTransform::scale (s));
        if (dessinerDessous)
        {
            // A clip or transform set by the callback ends here and does not reach the tail view.
            juce::Graphics::ScopedSaveState etat (gc);
            dessinerDessous (gc);
        }
        gc.setGradientFill (juce::ColourGradient (pal.ecranHaut, 0.0f, 0.0f, pal.ecranBas, 0.0f, H, false));
        gc.fillRoundedRectangle (0.0f, 0.0f, W, H, 10.0f);
        gc.setColour (pal.cadre);
        gc.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, W - 1.0f), std::max (0.0f, H - 1.0f), 10.0f, 1.0f);
        dessinerQueue (gc, r);
    }
    {
        juce::Graphics::ScopedSaveState etat (g);
        // The inverse scale cancels the context's own: 1000 / 1500 times 1.5 is 1, so picture
        // pixels land on device pixels. Using the rounded pw and ph makes the picture cover
        // exactly W by H.
        g.drawImageTransformed (calque, juce::AffineTransform::scale (W / (float) pw, H / (float) ph));
    }

    dessinerDirect (g);
}

juce::Rectangle<int> ReverbeEditor::Ecran::zoneVueDirecte() const
{
    // Axis labels start 40 pixels left of the plot; the title and legend sit 27 above
    // it; the lowest strip label ends 7 below the strip.
    const auto z = zoneDirect.getUnion (zoneDucking)
                       .withLeft (zoneDirect.getX() - 40.0f)
                       .withTop (zoneDirect.getY() - 27.0f)
                       .withBottom (zoneDucking.getBottom() + 7.0f);
    // Rounded outwards and widened by one pixel so that antialiased edges are covered too, then
    // cut to the component.
    return z.getSmallestIntegerContainer().expanded (1).getIntersection (getLocalBounds());
}

int ReverbeEditor::Ecran::synchroActuelle() const
{
    // The raw value is a float, so it is rounded to get the choice index. A missing parameter
    // counts as 0.
    if (auto* brut = processeur.parametres().getRawParameterValue ("synchro"))
        return juce::roundToInt (brut->load());
    return 0;
}

// paint relies on this to notice changes: a field added to Reglages and used by the tail view must
// be compared here, or the old picture stays.
bool ReverbeEditor::Ecran::memesReglages (const reverbe::Reglages& a, const reverbe::Reglages& b)
{
    // Floats compared with ==: a NaN always counts as a change.
    return a.type == b.type && a.duree == b.duree && a.predelai == b.predelai && a.taille == b.taille
           && a.aigus == b.aigus && a.graves == b.graves && a.largeur == b.largeur && a.ducking == b.ducking
           && a.mix == b.mix && a.toutwet == b.toutwet;
}

double ReverbeEditor::Ecran::etendueDe (const reverbe::Reglages& r)
{
    // The decay gets a 5 % margin, and the 0.03 s is the build-up that dessinerQueue draws. A
    // decay of 2 s with 20 ms of pre-delay needs 2.1 + 0.02 + 0.03 = 2.15 s, which selects the
    // span of 3 s.
    const double n = reverbe::extinctionSecondes (r.type, r.duree) * 1.05 + r.predelai / 1000.0 + 0.03;
    for (double candidate : ETENDUES)
        if (candidate >= n)
            return candidate;
    // Reached when the settings need more than 16 s, and also for a NaN, which fails each
    // comparison. A longer curve simply ends at the right edge.
    return 16.0;
}

std::vector<ReverbeEditor::Ecran::Repere> ReverbeEditor::Ecran::reperesVisibles (float qx, float qw, double etendue)
{
    std::vector<Repere> reperes;
    // Far enough to the left for the first mark to pass the spacing test.
    float dernier = -1000.0f;
    for (const auto& r : REPERES)
    {
        // A mark in the last 3 % is dropped as well: a span of 2 s shows no "2 s" mark, since 2 is
        // above 1.94.
        if (r.t > 0.97 * etendue)
            continue;
        // The square root gives early times more room and must match xTemps in dessinerQueue. From
        // qx = 46 with a width of 520 and a span of 4 s, 1 s falls at 46 + 520 * 0.5 = 306.
        const float x = qx + qw * (float) std::sqrt (std::clamp (r.t / etendue, 0.0, 1.0));
        // In that same plot 10 ms falls at 72 and 50 ms at 104, only 32 further on, so 50 ms is
        // left out. The next mark, at 162, is measured from 72 because dernier moves only with
        // kept marks.
        if (x - dernier < 40.0f)
            continue;
        reperes.push_back ({ x, r.texte });
        dernier = x;
    }
    return reperes;
}

juce::String ReverbeEditor::Ecran::texteBadge (int choixSynchro, float predelaiMs)
{
    juce::String texte ("PRE-DELAY ");
    if (choixSynchro > 0)
        texte << reverbe::nomNote (choixSynchro) << u8 (" · ");
    return texte + millisecondes (predelaiMs);
}

void ReverbeEditor::Ecran::dessinerQueue (juce::Graphics& g, const reverbe::Reglages& r)
{
    const auto& pal = *paletteActuelle;
    const auto& car = caractereDe (r.type);
    const float qx = zoneQueue.getX(), qy = zoneQueue.getY(), qw = zoneQueue.getWidth(), qh = zoneQueue.getHeight();

    const double D = r.duree;
    const double pd = r.predelai / 1000.0;
    const double e = reverbe::echelleTaille (r);
    // Set before the two functions below are used, since both read this member when they are
    // called.
    etendue = etendueDe (r);

    const auto xTemps = [&] (double t) { return qx + qw * (float) std::sqrt (std::clamp (t / etendue, 0.0, 1.0)); };
    const auto yDb = [&] (double niveau) { return yNiveau (qy, qh, niveau); };
    const float xp = xTemps (pd);

    // Decay curve of a band losing 60 dB in T seconds: silence until the pre-delay, a
    // 30 ms build-up from -27 to -9 dB, then a straight fall.
    const auto courbe = [&] (double T)
    {
        juce::Path p;
        bool premier = true;
        // One point every 1.5 pixels, starting at the pre-delay. The extra half pixel lets the
        // last point fall on the right edge despite rounding.
        for (float x = xp; x <= qx + qw + 0.5f; x += 1.5f)
        {
            const double u = std::clamp ((double) (x - qx) / qw, 0.0, 1.0);
            // The inverse of xTemps: halfway across a 4 s span, u = 0.5 gives 1 s.
            const double t = etendue * u * u;
            // xp is rounded to a float, so the first t can fall just short of pd. That point then
            // sits on the bottom line.
            double L = -70.0;
            if (t >= pd)
            {
                const double delta = t - pd;
                // With T = 2, the level is -18 dB halfway through the build-up, -9 dB at its end
                // and -39 dB one second later. The bottom line is reached 1.7 s after the
                // build-up, since 51 of the 60 dB remain.
                L = delta < 0.03 ? -9.0 - 18.0 * (1.0 - delta / 0.03) : -9.0 - 60.0 * (delta - 0.03) / T;
            }
            if (premier)
                p.startNewSubPath (x, yDb (L));
            else
                p.lineTo (x, yDb (L));
            premier = false;
            // Stops at the first point on or below the bottom line. The time test keeps the -70 dB
            // start value from ending the curve before it has begun.
            if (L <= -60.0 && t > pd + 0.03)
                break;
        }
        return p;
    };

    // Title and legend.
    g.setColour (pal.force (pal.texteDiscret, 0.7f));
    g.setFont (police (9.5f, true).withExtraKerningFactor (0.16f));
    g.drawText ("LA QUEUE", juce::Rectangle<float> (qx, qy - 26.0f, 120.0f, 12.0f), juce::Justification::centredLeft,
                true);

    // The three calls share G: each entry moves its left edge, so their order here is their order
    // on screen.
    juce::Rectangle<float> G (qx + 86.0f, qy - 27.0f, qw - 86.0f, 14.0f);
    legende (g, G, pal.accent, "vers 1 kHz " + secondes (D));
    legende (g, G, pal.teinteGrave, "grave " + secondes (car.rapportGraves * D));
    legende (g, G, pal.force (pal.texte, 0.8f), "aigu " + secondes (car.rapportAigus * D));

    // Level grid and time marks.
    grilleTemps (g, zoneQueue, reperesVisibles (qx, qw, etendue));

    // Pre-delay band.
    if (xp - qx > 1.0f)
    {
        g.setColour (pal.accent.withAlpha ((juce::uint8) 0x0f));
        g.fillRect (juce::Rectangle<float> (qx, qy, xp - qx, qh));
    }

    // The order from here on decides what covers what: reflections over the bands, then the dry
    // sound, the badge with its nearly opaque box, and the size box.
    courbesDesBandes (g, courbe, car, D, xp, qy, qh);

    premieresReflexions (g, r, car, e, pd, qy, qh, xTemps, yDb);

    // The dry sound, faint when the output is all reverb.
    g.setColour (r.toutwet ? pal.signal.withAlpha ((juce::uint8) 0x4c) : pal.signal);
    g.fillRect (juce::Rectangle<float> (qx, qy, 3.0f, qh));

    badgePredelai (g, texteBadge (synchroActuelle(), r.predelai), qx, qy, qh);

    boiteTaille (g, e, r.taille, qx, qy, qw);
}

void ReverbeEditor::Ecran::dessinerDirect (juce::Graphics& g)
{
    const auto& pal = *paletteActuelle;
    const float gx = zoneDirect.getX(), gy = zoneDirect.getY(), gw = zoneDirect.getWidth(), gh = zoneDirect.getHeight();
    const float dx = zoneDucking.getX(), dy = zoneDucking.getY(), dw = zoneDucking.getWidth();

    g.setColour (pal.force (pal.texteDiscret, 0.7f));
    g.setFont (police (9.5f, true).withExtraKerningFactor (0.16f));
    g.drawText ("EN DIRECT", juce::Rectangle<float> (gx, gy - 26.0f, 120.0f, 12.0f), juce::Justification::centredLeft,
                true);

    // Used by grilleNiveaux and by the strip labels in cadreDucking, neither of which sets a font
    // for them.
    g.setFont (police (10.0f, false));
    grilleNiveaux (g, zoneDirect, false, 40.0f, 34.0f);

    cadreDucking (g, zoneDirect, zoneDucking);

    const auto h = historique (processeur.mesures(), zoneDirect, zoneDucking);

    g.setColour (pal.signal.withAlpha ((juce::uint8) 0x52));
    // The input goes first, so the translucent reverb area lies over it and both remain visible.
    g.fillPath (h.entree);
    g.setGradientFill (juce::ColourGradient (pal.accent.withAlpha ((juce::uint8) 0xbf), 0.0f, gy,
                                             pal.accentProfond.withAlpha ((juce::uint8) 0x59), 0.0f, gy + gh, false));
    g.fillPath (h.reverbe);
    g.setColour (pal.alerte.withAlpha ((juce::uint8) 0xd9));
    g.fillRectList (h.barres);

    juce::Rectangle<float> G (gx + 76.0f, gy - 27.0f, gw - 76.0f, 14.0f);
    legende (g, G, pal.signal.withAlpha ((juce::uint8) 0xb2), "ton son");
    legende (g, G, pal.accent, u8 ("la réverbe"));

    // Above 0.5 the rounded figure is at least 1, so the readout does not show 0 dB.
    if (h.crete > 0.5f)
    {
        g.setColour (pal.alerte);
        g.setFont (chasse (10.5f, true));
        g.drawText (u8 ("Ducking −") + juce::String (juce::roundToInt (h.crete)) + " dB",
                    juce::Rectangle<float> (dx + dw - 140.0f, dy - 14.0f, 140.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }

    // Drawn last so that the pill covers the grid and the outlines behind it.
    if (h.silencieux)
        indiceSilence (g, zoneDirect);
}

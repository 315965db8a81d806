/*
 * Draws a knob and handles typed and keyed entry for one parameter. The invisible slider holds the
 * value shown: the attachment keeps it in step with the parameter, and each change repaints the
 * knob, which derives angle, arc and text from it. Typed text takes another path: it is parsed,
 * then written to the parameter itself, and comes back to the slider through the attachment.
 * Painting, layout and hit testing all read their sizes from the same table, so the drawn parts
 * and the areas that react stay aligned.
 */
#include "Bouton.h"

#include "Apparence.h"
#include "Palette.h"
#include "reverbe/Textes.h"

namespace
{
constexpr float debutEchelle = -2.356194f;  // -135°, clockwise from 12 o'clock
constexpr float etendueEchelle = 4.712388f; // 270°

// Geometry of one knob size.
struct Mesures
{
    float cy, rayonArc, rayonCorps;
    int cote;
    float hauteurTitre, legende, epaisseurArc;
    int graduations;
    float graduationInterieure, graduationBout, graduationCourte;
    float hauteurBornes, distanceBornes;
    int stries;
    float epaisseurOmbrePointeur, epaisseurPointeur;
    float hauteurValeur;
    juce::Rectangle<int> boiteValeur;
    int ySousTitre;
    double sensibilite;
    bool halo;
};

// Values follow the order of the fields in Mesures, so a field added or moved there must be moved
// in both lists. Tick and label distances are written as the arc radius plus an offset: on the
// large knob the ticks start at 58 + 9 = 67 and end at 71, or at 74 for the two outer ones.
Mesures mesures (bool gros)
{
    if (gros)
        return { 104.0f,        58.0f,         44.0f, 126,           20.0f, 15.0f, 7.0f, 20,    58.0f + 9.0f,
                 58.0f + 16.0f, 58.0f + 13.0f, 11.0f, 58.0f + 20.0f, 72,    3.6f,  3.2f, 21.0f, { 0, 178, 0, 24 },
                 204,           320.0,         true };

    return { 58.0f,         28.0f,
             20.0f,         66,
             16.0f,         11.5f,
             4.5f,          10,
             28.0f + 6.0f,  28.0f + 11.0f,
             28.0f + 9.0f,  9.5f,
             28.0f + 13.0f, 40,
             2.6f,          2.4f,
             12.5f,         { 0, 96, 0, 15 },
             118,           240.0,
             false };
}

// A null pointer gives an empty string, so a knob without a subtitle can pass nullptr.
juce::String texte (const char* s)
{
    return s != nullptr ? juce::String (juce::CharPointer_UTF8 (s)) : juce::String();
}

// Angles run clockwise from 12 o'clock and y grows downwards, hence sine for x and minus cosine
// for y: angle 0 gives (cx, cy - rayon), a quarter turn gives (cx + rayon, cy).
juce::Point<float> surCercle (float cx, float cy, float rayon, float angle)
{
    return { cx + rayon * std::sin (angle), cy - rayon * std::cos (angle) };
}

// Track arc, value arc, ticks and scale-end labels around a knob centred on (cx, cy).
void dessinerEchelle (juce::Graphics& g, const Palette& pal, const Mesures& m, float cx, float cy, float a,
                      bool auMinimum, bool eteint, const juce::String& texteMin, const juce::String& texteMax)
{
    const float R = m.rayonArc;

    // 3. Track arc.
    const juce::PathStrokeType traitArc (m.epaisseurArc, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path piste;
    // The scale is symmetrical about 12 o'clock, so its end is the start with the sign changed:
    // -135° to +135°.
    piste.addCentredArc (cx, cy, R, R, 0.0f, debutEchelle, -debutEchelle, true);
    g.setColour (pal.pisteBouton);
    g.strokePath (piste, traitArc);

    // 4. Value arc.
    if (! auMinimum)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, R, R, 0.0f, debutEchelle, a, true);
        if (m.halo && ! eteint)
        {
            // The halo is two wide, faint strokes, 22 then 13 pixels, laid down before the arc
            // itself so that they show only on either side of it.
            g.setColour (pal.accent.withAlpha ((juce::uint8) 0x1a));
            g.strokePath (arc, juce::PathStrokeType (22.0f));
            g.setColour (pal.accent.withAlpha ((juce::uint8) 0x2e));
            g.strokePath (arc, juce::PathStrokeType (13.0f));
        }
        g.setColour (eteint ? pal.texteDiscret.withAlpha ((juce::uint8) 0x73) : pal.accent);
        g.strokePath (arc, traitArc);
    }

    // 5. Ticks.
    for (int i = 0; i <= m.graduations; ++i)
    {
        // Both ends are included, so 20 intervals give 21 ticks. On the large knob i = 10 falls at
        // half of 270° minus 135°, which is 0, straight up.
        const float angle = (float) i * etendueEchelle / (float) m.graduations + debutEchelle;
        const bool bout = i == 0 || i == m.graduations;
        const auto depart = surCercle (cx, cy, m.graduationInterieure, angle);
        const auto arrivee = surCercle (cx, cy, bout ? m.graduationBout : m.graduationCourte, angle);
        g.setColour (bout ? pal.texteSecondaire : pal.force (pal.texteDiscret, 0.5f));
        g.drawLine ({ depart, arrivee }, bout ? 1.6f : 1.0f);
    }

    // 6. Scale-end labels.
    {
        // The factors are the sine and cosine of 45°, since both ends of the scale lie on the
        // lower diagonals. On the large knob d = 78 gives about 55 each way; the added 14 and 8
        // push the text outwards and down, clear of the arc.
        const float d = m.distanceBornes;
        const float dx = 0.7071071f * d;
        const float dy = 0.7071065f * d;
        g.setColour (pal.texteDiscret);
        g.setFont (police (m.hauteurBornes, true));
        g.drawText (texteMin, juce::Rectangle<float> (60.0f, 14.0f).withCentre ({ cx - dx - 14.0f, cy + dy + 8.0f }),
                    juce::Justification::centred, false);
        g.drawText (texteMax, juce::Rectangle<float> (60.0f, 14.0f).withCentre ({ cx + dx + 14.0f, cy + dy + 8.0f }),
                    juce::Justification::centred, false);
    }
}

// Drop shadow, body, knurl and cap of a knob of body radius K centred on (cx, cy).
void dessinerCorps (juce::Graphics& g, const Palette& pal, const Mesures& m, float cx, float cy, float K)
{
    // 7. Drop shadow.
    g.setColour (pal.ombre);
    // Drawn before the body, which hides most of it. With K = 44 its radius is 47.3 and its centre
    // 6.2 lower, so it shows about 9 pixels below the body and nothing at the top.
    g.fillEllipse (juce::Rectangle<float> (2.15f * K, 2.15f * K).withCentre ({ cx, cy + 0.14f * K }));

    // 8. Body: fixed machined metal, whatever the palette.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff313b47), cx - K, cy - K, juce::Colour (0xff040609),
                                             cx + K, cy + K, false));
    g.fillEllipse (cx - K, cy - K, 2.0f * K, 2.0f * K);

    // 9. Knurl.
    for (int i = 0; i < m.stries; ++i)
    {
        // Bright and faint lines alternate. Both sizes use an even count (72 and 40), so the
        // pattern closes without two equal neighbours; an odd count would leave a seam at the top.
        const float angle = (float) i * juce::MathConstants<float>::twoPi / (float) m.stries;
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (i % 2 == 0 ? 0x1c : 0x08)));
        g.drawLine ({ surCercle (cx, cy, 0.84f * K, angle), surCercle (cx, cy, 0.985f * K, angle) }, 1.0f);
    }

    // 10–12. Cap: rim, radial fill, highlight.
    const float r = 0.78f * K;
    // At 0.78 K the cap stays inside the knurl, which starts at 0.84 K, so the lines remain
    // visible around it.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.2f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a4552), cx - 0.35f * r, cy - 0.45f * r,
                                             juce::Colour (0xff090d12), cx + 0.6f * r, cy + 0.7f * r, true));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.fillEllipse (juce::Rectangle<float> (0.9f * r, 0.5f * r).withCentre ({ cx - 0.3f * r, cy - 0.45f * r }));
}

// Pointer at angle `a`, its glow and its shadow.
void dessinerPointeur (juce::Graphics& g, const Mesures& m, float cx, float cy, float K, float a, bool auMinimum,
                       bool eteint)
{
    // 13–15. Pointer, its glow and its shadow.
    const juce::Line<float> pointeur (surCercle (cx, cy, 0.24f * K, a), surCercle (cx, cy, 0.92f * K, a));
    if (m.halo && ! eteint && ! auMinimum)
    {
        // The accent comes from the dark palette whatever the current one, because the body under
        // the pointer keeps its dark metal in each palette.
        g.setColour (SOMBRE.accent.withAlpha ((juce::uint8) 0x59));
        g.drawLine (pointeur, 7.0f);
    }
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.drawLine (
        { pointeur.getStart() + juce::Point<float> (0.8f, 0.8f), pointeur.getEnd() + juce::Point<float> (0.8f, 0.8f) },
        m.epaisseurOmbrePointeur);
    g.setColour (auMinimum || eteint ? juce::Colour (0xfff0f5fa)
                                     : SOMBRE.accent.interpolatedWith (juce::Colours::white, 0.45f));
    g.drawLine (pointeur, m.epaisseurPointeur);
}
} // namespace

ReverbeEditor::Bouton::Bouton (juce::AudioProcessorValueTreeState& parametres, const juce::String& paramId,
                               const char* n, bool g, std::function<juce::String (double)> f, const char* tMin,
                               const char* tMax, const char* sous)
    : parametre (parametres.getParameter (paramId)), indice (reverbe::indiceDe (paramId.toStdString())),
      nom (texte (n)), texteMin (texte (tMin)), texteMax (texte (tMax)), sousTitre (texte (sous)), gros (g),
      format (std::move (f))
{
    const auto m = mesures (gros);
    jassert (parametre != nullptr && indice >= 0);

    curseur.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    // The same 270° as the painted scale, one turn further on: 1.25 pi is 225°, or -135° + 360°.
    // Both must change together.
    curseur.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    curseur.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The default is stored as a share from 0 to 1, while the slider works in the parameter's own
    // units, hence the conversion.
    if (parametre != nullptr)
        curseur.setDoubleClickReturnValue (true, parametre->convertFrom0to1 (parametre->getDefaultValue()));
    curseur.setLookAndFeel (&sansDessin);
    // Pixels of drag for the whole range: 320 on the large knob, 240 on the small one.
    curseur.setMouseDragSensitivity ((int) m.sensibilite);
    curseur.setVelocityBasedMode (false);
    curseur.setWantsKeyboardFocus (true);
    // The slider draws nothing visible, so the knob has to repaint itself whenever the value
    // moves, by the mouse or by the host.
    curseur.onValueChange = [this] { repaint(); };
    curseur.surEntree = [this] { ouvrirSaisie(); };
    curseur.surFocus = [this] { repaint(); };
    // The attachment opens gestures for mouse drags only; the arrow keys need the parameter to
    // open their own.
    curseur.parametre = parametre;
    addAndMakeVisible (curseur);

    // The attachment gives the slider the parameter's range and current value. It is declared
    // after the slider in the class, so it is destroyed first and never outlives it.
    attache = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parametres, paramId, curseur);

    champ.setJustification (juce::Justification::centred);
    champ.setInputRestrictions (24);
    champ.setSelectAllWhenFocused (true);
    champ.setIndents (2, 0);
    champ.setBorder ({ 1, 1, 1, 1 });
    champ.onReturnKey = [this] { validerSaisie(); };
    champ.onEscapeKey = [this] { fermerSaisie(); };
    champ.onFocusLost = [this] { fermerSaisie(); };
    // The first edit after a refusal removes the message. The red outline stays until the field is
    // opened again.
    champ.onTextChange = [this]
    {
        if (refus.isNotEmpty())
        {
            refus.clear();
            repaint();
        }
    };
    // Added hidden; ouvrirSaisie shows it.
    addChildComponent (champ);

    setMouseCursor (juce::MouseCursor::IBeamCursor);
}

ReverbeEditor::Bouton::~Bouton()
{
    curseur.setLookAndFeel (nullptr);
}

void ReverbeEditor::Bouton::setTooltip (const juce::String& aide)
{
    juce::SettableTooltipClient::setTooltip (aide);
    curseur.setTooltip (aide);
}

void ReverbeEditor::Bouton::resized()
{
    const auto m = mesures (gros);
    const float s = (float) m.cote;
    curseur.setBounds (juce::roundToInt ((float) getWidth() / 2.0f - s / 2.0f), juce::roundToInt (m.cy - s / 2.0f),
                       m.cote, m.cote);
    champ.setBounds (zoneChamp());
}

juce::Rectangle<int> ReverbeEditor::Bouton::zoneValeur() const
{
    // The value's box, narrowed to about the width of its longest text.
    const auto boite = mesures (gros).boiteValeur;
    // For a large knob 160 wide this gives a box 120 wide starting at x = 20.
    const int largeur = std::min (getWidth(), gros ? 120 : 96);
    return boite.withWidth (largeur).withX ((getWidth() - largeur) / 2);
}

juce::Rectangle<int> ReverbeEditor::Bouton::zoneChamp() const
{
    // The small knob's value box is only 15 high, too low for a text field, so the field grows to
    // 20 around the same centre.
    const auto v = zoneValeur();
    return v.withSizeKeepingCentre (v.getWidth(), std::max (v.getHeight(), 20));
}

// Elsewhere the knob lets the mouse through to what lies behind, so the corners around the slider
// and the captions do not catch clicks. The field is tested separately because it can be taller
// than the value box, and only counts while visible.
bool ReverbeEditor::Bouton::hitTest (int x, int y)
{
    if (zoneValeur().contains (x, y))
        return true;
    for (auto* enfant : { (juce::Component*) &curseur, (juce::Component*) &champ })
        if (enfant->isVisible() && enfant->getBounds().contains (x, y))
            return true;
    return false;
}

void ReverbeEditor::Bouton::mouseDown (const juce::MouseEvent& e)
{
    if (zoneValeur().contains (e.getPosition()))
        ouvrirSaisie();
}

// Colours are set at each opening: this follows a change of palette and clears the red outline
// left by a refused entry.
void ReverbeEditor::Bouton::ouvrirSaisie()
{
    const auto& pal = *paletteActuelle;
    const auto m = mesures (gros);
    refus.clear();
    champ.setFont (chasse (m.hauteurValeur, true));
    champ.setColour (juce::TextEditor::backgroundColourId, pal.fondControle);
    champ.setColour (juce::TextEditor::textColourId, pal.texte);
    champ.setColour (juce::TextEditor::highlightColourId, pal.accent.withAlpha (0.3f));
    champ.setColour (juce::TextEditor::highlightedTextColourId, pal.texte);
    champ.setColour (juce::TextEditor::outlineColourId, pal.accent);
    champ.setColour (juce::TextEditor::focusedOutlineColourId, pal.accent);
    champ.setColour (juce::CaretComponent::caretColourId, pal.texte);
    // Starts from the slider's value, even when texteImpose shows another text. The final false
    // keeps onTextChange from firing.
    champ.setText (format ? format (curseur.getValue()) : juce::String (curseur.getValue()), false);
    champ.setVisible (true);
    champ.selectAll();
    if (champ.isShowing())
        champ.grabKeyboardFocus();
    repaint();
}

void ReverbeEditor::Bouton::validerSaisie()
{
    if (parametre == nullptr || indice < 0)
        return;
    const auto tape = champ.getText().trim();
    const auto lu = reverbe::lireSaisie (indice, tape.toStdString());
    // A refused entry stays open with its text selected, so typing replaces it at once, and the
    // parameter is left untouched.
    if (! lu.valeur)
    {
        refus = juce::String::fromUTF8 (reverbe::messageRefus (indice, tape.toStdString(), lu.refus).c_str());
        champ.setColour (juce::TextEditor::outlineColourId, paletteActuelle->alerte);
        champ.setColour (juce::TextEditor::focusedOutlineColourId, paletteActuelle->alerte);
        champ.selectAll();
        repaint();
        return;
    }
    // One gesture, as a host records a knob's move from press to release.
    parametre->beginChangeGesture();
    parametre->setValueNotifyingHost (parametre->convertTo0to1 ((float) *lu.valeur));
    parametre->endChangeGesture();
    // The field is closed before the focus moves to the slider, from where the arrow keys go on
    // adjusting the value.
    fermerSaisie();
    if (curseur.isShowing())
        curseur.grabKeyboardFocus();
}

void ReverbeEditor::Bouton::fermerSaisie()
{
    // Hiding the field can take its focus away and lead back here through onFocusLost; this test
    // makes a second call harmless.
    if (! champ.isVisible())
        return;
    refus.clear();
    champ.setVisible (false);
    repaint();
}

bool ReverbeEditor::Bouton::Curseur::keyPressed (const juce::KeyPress& k)
{
    const auto touches = k.getModifiers();
    // Returning false passes the key on, so shortcuts with these modifiers still reach the editor
    // or the host.
    if (touches.isCommandDown() || touches.isCtrlDown() || touches.isAltDown())
        return false;
    if (k.getKeyCode() == juce::KeyPress::returnKey && ! touches.isShiftDown())
    {
        if (surEntree)
            surEntree();
        return true;
    }
    int sens = 0;
    if (k.getKeyCode() == juce::KeyPress::upKey || k.getKeyCode() == juce::KeyPress::rightKey)
        sens = 1;
    else if (k.getKeyCode() == juce::KeyPress::downKey || k.getKeyCode() == juce::KeyPress::leftKey)
        sens = -1;
    if (sens == 0)
        return false;

    // A share of the travel as the knob turns (so the same keys suit a skewed range),
    // snapped to the parameter's step, and never less than that step.
    const double v = getValue();
    const double part = touches.isShiftDown() ? PAS_CLAVIER_FIN : PAS_CLAVIER;
    // From the middle of the travel, an up key gives 0.5 + 0.02 = 0.52, or 0.502 with Shift. The
    // limit keeps a key pressed near either end within the range.
    const double p = juce::jlimit (0.0, 1.0, valueToProportionOfLength (v) + sens * part);
    if (parametre != nullptr)
        parametre->beginChangeGesture();
    setValue (proportionOfLengthToValue (p), juce::sendNotificationSync); // snapped to the step
    // Snapping can bring the value back to where it was: with a step of 1 over 0 to 10, 2 % is
    // only 0.2 and rounds away, so the key would do nothing. The value then moves by one full
    // step, or by 1e-6 when the slider has no step. At the end of the range the slider's own
    // limits hold it in place.
    if (getValue() == v)
        setValue (v + sens * std::max (getInterval(), 1e-6), juce::sendNotificationSync);
    if (parametre != nullptr)
        parametre->endChangeGesture();
    return true;
}

void ReverbeEditor::Bouton::Curseur::focusGained (FocusChangeType)
{
    // Repaints the knob through the callback, as the focus ring is drawn there and not by the
    // slider.
    if (surFocus)
        surFocus();
}

void ReverbeEditor::Bouton::Curseur::focusLost (FocusChangeType)
{
    if (surFocus)
        surFocus();
}

void ReverbeEditor::Bouton::paint (juce::Graphics& g)
{
    const auto& pal = *paletteActuelle;
    const auto m = mesures (gros);
    const float largeur = (float) getWidth();
    const float cx = largeur / 2.0f;
    const float cy = m.cy;
    const float K = m.rayonCorps;

    // 1. Value, angle, state.
    const double v = curseur.getValue();
    const float p = (float) curseur.valueToProportionOfLength (v);
    // Travel to angle: p = 0 gives -135°, p = 0.5 gives 0, straight up, and p = 1 gives +135°.
    const float a = p * etendueEchelle + debutEchelle;
    // 0.01 radian is about 0.2 % of the travel. Below that the value arc is left out, since its
    // rounded ends would still leave a dot at the start.
    const bool auMinimum = std::abs (a - debutEchelle) < 0.01f;
    const bool eteint = inactif ? inactif() : false;

    // 2. Caption.
    g.setColour (eteint ? pal.texteDiscret : pal.texte);
    g.setFont (police (m.legende, true).withExtraKerningFactor (0.16f));
    g.drawText (nom, juce::Rectangle<float> (0.0f, 0.0f, largeur, juce::jmin ((float) getHeight(), m.hauteurTitre)),
                juce::Justification::centred, true);

    // The order is the stacking: the scale, then the body over it, then the pointer on top.
    dessinerEchelle (g, pal, m, cx, cy, a, auMinimum, eteint, texteMin, texteMax);
    dessinerCorps (g, pal, m, cx, cy, K);
    dessinerPointeur (g, m, cx, cy, K, a, auMinimum, eteint);

    // A ring between body and arc while the knob has the keyboard.
    if (curseur.hasKeyboardFocus (false))
    {
        g.setColour (pal.accent.withAlpha (0.8f));
        // Radius K + 3.5 fits the gap at both sizes: 47.5 inside an arc starting at 54.5, and 23.5
        // inside one starting at 25.75.
        g.drawEllipse (juce::Rectangle<float> (2.0f * (K + 3.5f), 2.0f * (K + 3.5f)).withCentre ({ cx, cy }), 1.2f);
    }

    // 16. Value (the field takes its place while it is open).
    juce::String valeur;
    if (texteImpose)
        valeur = texteImpose();
    // An empty texteImpose counts as none, and the formatted value is shown.
    if (valeur.isEmpty() && format)
        valeur = format (v);
    g.setColour (eteint ? pal.texteSecondaire : pal.valeur);
    g.setFont (chasse (m.hauteurValeur, true));
    // The text may spread over the whole width of the knob while the field is narrower, so drawing
    // both would let its ends show beside the field.
    if (! champ.isVisible())
        g.drawFittedText (valeur, m.boiteValeur.withWidth (getWidth()), juce::Justification::centred, 1, 0.8f);

    // 17. Subtitle.
    if (sousTitre.isNotEmpty())
    {
        g.setColour (pal.texteDiscret);
        g.setFont (police (11.5f, false));
        g.drawText (sousTitre, juce::Rectangle<float> (0.0f, (float) m.ySousTitre, largeur, 14.0f),
                    juce::Justification::centred, true);
    }

    // 18. Why the typed value was refused, over the knob until the entry changes.
    if (refus.isNotEmpty())
    {
        // The panel stops where the field begins, so the message never covers the text being
        // corrected: on the large knob it runs from y = 1 to 178. It is painted last to lie over
        // the rest of the knob.
        const auto zone = juce::Rectangle<float> (2.0f, 1.0f, largeur - 4.0f, (float) zoneChamp().getY() - 1.0f);
        g.setColour (pal.fondInfobulle);
        g.fillRoundedRectangle (zone, 5.0f);
        g.setColour (pal.alerte);
        g.drawRoundedRectangle (zone.reduced (0.75f), 5.0f, 1.5f);
        g.setColour (pal.texte);
        g.setFont (police (gros ? 12.5f : 11.5f, false));
        g.drawFittedText (refus, zone.reduced (6.0f, 4.0f).toNearestInt(), juce::Justification::centred, 6, 0.9f);
    }
}

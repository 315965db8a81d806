// The knob: drawing in its characteristic states, the invisible slider's mouse rules,
// and parameter changes reaching it.

#include "controles_outils.h"

#include "editeur/Apparence.h"
#include "editeur/Bouton.h"

#include <thread>

using namespace controles;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

struct PetitBouton : Controles
{
    void SetUp() override
    {
        Controles::SetUp();
        bouton = std::make_unique<ReverbeEditor::Bouton> (
            processeur->parametres(), "mix", "MIX", false, [] (double v) { return juce::String (juce::roundToInt (v)) + " %"; },
            "DRY", "WET", nullptr);
        bouton->setBounds (0, 0, 160, 128);
        bouton->setVisible (true);
    }

    juce::Slider& curseur() { return *dynamic_cast<juce::Slider*> (bouton->getChildComponent (0)); }

    // Point of the small knob's scale at `angle` (clockwise from 12 o'clock) and `rayon`.
    static juce::Point<float> point (float angle, float rayon)
    {
        return { 80.0f + rayon * std::sin (angle), 58.0f - rayon * std::cos (angle) };
    }

    std::unique_ptr<ReverbeEditor::Bouton> bouton;
};
} // namespace

TEST_F (PetitBouton, ArcDeValeurEtPointeurSelonLEtat)
{
    const auto fond = CLAIR.panneauHaut;
    const auto piste = sur (fond, CLAIR.pisteBouton);
    const auto neuf = point (-pi / 2.0f, 28.0f);    // 9 o'clock on the arc
    const auto pied = point (-2.356194f, 0.6f * 20.0f); // on the pointer at the minimum
    const juce::Colour pointeurActif = SOMBRE.accent.interpolatedWith (juce::Colours::white, 0.45f);

    hote ("mix", 0.0f);
    auto image = peindre (*bouton, fond);
    EXPECT_LE (ecart (pixel (image, neuf.x, neuf.y), piste), 4) << "no value arc at the minimum";
    EXPECT_LE (ecart (pixel (image, pied.x, pied.y), juce::Colour (0xfff0f5fa)), 6);

    hote ("mix", 1.0f); // the smallest step already shows the arc's rounded start
    image = peindre (*bouton, fond);
    const auto debut = point (-2.356194f, 28.0f);
    EXPECT_GT (ecart (pixel (image, debut.x, debut.y), piste), 60);

    hote ("mix", 100.0f);
    image = peindre (*bouton, fond);
    EXPECT_LE (ecart (pixel (image, neuf.x, neuf.y), CLAIR.accent), 4);
    const auto pointe = point (2.356194f, 0.6f * 20.0f);
    EXPECT_LE (ecart (pixel (image, pointe.x, pointe.y), pointeurActif), 6);

    // Dimmed: faint arc and a white pointer, whatever the value.
    bouton->inactif = [] { return true; };
    image = peindre (*bouton, fond);
    EXPECT_LE (ecart (pixel (image, neuf.x, neuf.y), sur (piste, CLAIR.texteDiscret.withAlpha ((juce::uint8) 0x73))), 4);
    EXPECT_LE (ecart (pixel (image, pointe.x, pointe.y), juce::Colour (0xfff0f5fa)), 6);
    // The hook that says "not dimmed" gives the normal drawing back.
    bouton->inactif = [] { return false; };
    EXPECT_LE (ecart (pixel (peindre (*bouton, fond), neuf.x, neuf.y), CLAIR.accent), 4);
}

TEST_F (PetitBouton, GraduationsOpaquesEnClairDiscretesEnSombre)
{
    // The minor tick at 12 o'clock, a 1-pixel line straddling two pixel columns, over
    // black: the red it adds over its row is its colour's red times its alpha.
    auto rougeDuTrait = [this]
    {
        bouton->repaint();
        const auto image = peindre (*bouton, juce::Colours::black);
        int somme = 0;
        for (int x = 77; x <= 82; ++x)
            somme += image.getPixelAt (x, 22).getRed();
        return somme;
    };
    EXPECT_NEAR (rougeDuTrait(), CLAIR.texteDiscret.getRed(), 6) << "opaque in the light palette";
    paletteActuelle = &SOMBRE;
    EXPECT_NEAR (rougeDuTrait(), SOMBRE.texteDiscret.getRed() * 0x80 / 255, 6) << "alpha 0x80 in the dark one";
}

TEST_F (PetitBouton, TexteImposeRemplaceLaValeur)
{
    // The value box of a knob showing "100 %" through its hook must look exactly like
    // one whose own value text is "100 %"; an empty hook falls back to the value.
    const juce::Rectangle<int> boite (0, 96, 160, 15);
    auto zone = [&] (ReverbeEditor::Bouton& b) { return peindre (b, juce::Colours::white).getClippedImage (boite); };
    auto memes = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    hote ("mix", 40.0f);
    ReverbeEditor::Bouton reference (processeur->parametres(), "mix", "MIX", false, [] (double) { return juce::String ("100 %"); },
                                     "DRY", "WET", nullptr);
    reference.setBounds (0, 0, 160, 128);
    const auto normal = zone (*bouton);

    bouton->texteImpose = [] { return juce::String(); };
    EXPECT_TRUE (memes (zone (*bouton), normal));

    bouton->texteImpose = [] { return juce::String ("100 %"); };
    EXPECT_TRUE (memes (zone (*bouton), zone (reference)));
    EXPECT_FALSE (memes (zone (*bouton), normal));
}

TEST_F (PetitBouton, SeulLeCarreCentralPrendLaSouris)
{
    // The slider itself draws nothing: every pixel of its square stays transparent.
    const auto seul = curseur().createComponentSnapshot (curseur().getLocalBounds(), false);
    for (int y = 0; y < seul.getHeight(); ++y)
        for (int x = 0; x < seul.getWidth(); ++x)
            ASSERT_EQ (seul.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;

    EXPECT_EQ (curseur().getBounds(), juce::Rectangle<int> (47, 25, 66, 66));
    EXPECT_EQ (bouton->getComponentAt (juce::Point<int> (80, 58)), &curseur());
    EXPECT_EQ (bouton->getComponentAt (juce::Point<int> (47, 25)), &curseur());
    for (auto p : { juce::Point<int> (46, 58), juce::Point<int> (113, 58), juce::Point<int> (80, 24),
                    juce::Point<int> (80, 91), juce::Point<int> (80, 5), juce::Point<int> (20, 104) })
        EXPECT_EQ (bouton->getComponentAt (p), nullptr) << p.toString();
    // The value below the knob takes a click: it opens the typing field.
    EXPECT_EQ (bouton->getComponentAt (juce::Point<int> (80, 104)), bouton.get());

    // The help text is found where the mouse is found: on the slider.
    bouton->setTooltip ("Mix : le mix entre ton son et la reverbe");
    auto* client = dynamic_cast<juce::TooltipClient*> (bouton->getComponentAt (juce::Point<int> (80, 58)));
    ASSERT_NE (client, nullptr);
    EXPECT_EQ (client->getTooltip(), bouton->getTooltip());
}

TEST_F (PetitBouton, GlisserDoubleCliquerEtAltCliquer)
{
    Gestes gestes (parametre ("mix"));
    const auto gauche = juce::ModifierKeys::leftButtonModifier;
    auto& s = curseur();
    const juce::Point<float> depart (33.0f, 33.0f);

    hote ("mix", 0.0f);
    gestes.valeurs.clear();
    s.mouseDown (souris (s, depart, gauche));
    s.mouseDrag (souris (s, depart.translated (0, -120.0f), gauche, 1, depart));
    EXPECT_NEAR (valeur ("mix"), 50.0f, 0.5f) << "240 pixels sweep the whole range";
    s.mouseDrag (souris (s, depart.translated (0, -240.0f), gauche, 1, depart));
    EXPECT_FLOAT_EQ (valeur ("mix"), 100.0f);
    s.mouseUp (souris (s, depart.translated (0, -240.0f), gauche, 1, depart));
    EXPECT_EQ (gestes.debuts, 1);
    EXPECT_EQ (gestes.fins, 1);

    s.mouseDoubleClick (souris (s, depart, gauche, 2));
    EXPECT_FLOAT_EQ (valeur ("mix"), 25.0f) << "double-click returns to the default";

    hote ("mix", 90.0f);
    s.mouseDown (souris (s, depart, gauche | juce::ModifierKeys::altModifier));
    s.mouseUp (souris (s, depart, gauche | juce::ModifierKeys::altModifier));
    EXPECT_FLOAT_EQ (valeur ("mix"), 25.0f) << "Alt-click returns to the default";
}

TEST_F (Controles, GrosBoutonSensibiliteEtDefautSurEchelleCourbe)
{
    ReverbeEditor::Bouton b (processeur->parametres(), "duree", "DECAY", true, secondes, "0,2 s", "10 s",
                             "le temps que met la queue à s'éteindre");
    b.setBounds (0, 0, 226, 236);
    auto& s = *dynamic_cast<juce::Slider*> (b.getChildComponent (0));
    EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (50, 41, 126, 126));
    EXPECT_NEAR (s.getValue(), 1.8, 1e-6);
    EXPECT_NEAR (s.getDoubleClickReturnValue(), 1.8, 1e-6);
    // Mid-travel of the skewed range is 1.6 s: 160 of the 320 pixels.
    const auto gauche = juce::ModifierKeys::leftButtonModifier;
    hote ("duree", 0.2f);
    const juce::Point<float> depart (60.0f, 60.0f);
    s.mouseDown (souris (s, depart, gauche));
    s.mouseDrag (souris (s, depart.translated (0, -160.0f), gauche, 1, depart));
    s.mouseUp (souris (s, depart.translated (0, -160.0f), gauche, 1, depart));
    EXPECT_NEAR (valeur ("duree"), 1.6f, 0.011f);
}

TEST_F (PetitBouton, ChangementVenuDeLHote)
{
    // On the message thread the knob follows at once...
    hote ("mix", 90.0f);
    EXPECT_DOUBLE_EQ (curseur().getValue(), 90.0);
    auto image = peindre (*bouton, CLAIR.panneauHaut);
    const auto troisHeures = point (pi / 2.0f, 28.0f);
    EXPECT_LE (ecart (pixel (image, troisHeures.x, troisHeures.y), CLAIR.accent), 4);

    // ...and from another thread (host automation) once the message loop has run.
    std::thread ([this] { hote ("mix", 10.0f); }).join();
    EXPECT_TRUE (attendre ([this] { return curseur().getValue() == 10.0; }));
    image = peindre (*bouton, CLAIR.panneauHaut);
    EXPECT_GT (ecart (pixel (image, troisHeures.x, troisHeures.y), CLAIR.accent), 60);
}

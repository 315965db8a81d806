// Type selector, Sync selector and 100 % Wet switch: drawing, hit rules, gestures and
// parameter changes reaching them.

#include "controles_outils.h"

#include "editeur/Interrupteur.h"
#include "editeur/SelecteurSynchro.h"
#include "editeur/Types.h"

#include <thread>

using namespace controles;

namespace
{
// The editor's type row: 968 × 60, segments 234.5 wide every 244.5 pixels.
struct SelecteurTypes : Controles
{
    void SetUp() override
    {
        Controles::SetUp();
        types = std::make_unique<ReverbeEditor::Types> (parametre ("type"));
        types->setBounds (0, 0, 968, 60);
    }

    static float x (int k) { return (float) k * 244.5f; }
    juce::Image image() { return peindre (*types, fond); }

    const juce::Colour fond { 0xff101826 };
    std::unique_ptr<ReverbeEditor::Types> types;
};

bool memesImages (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

TEST_F (SelecteurTypes, SegmentChoisiEnDegradeSansBordure)
{
    EXPECT_EQ (types->choisi, 1); // "Plate", the parameter's default
    auto im = image();
    // Selected: a diagonal gradient from choixHaut (top left) to choixBas (bottom right).
    EXPECT_LE (ecart (pixel (im, x (1) + 10, 3), CLAIR.choixHaut), 14);
    EXPECT_LE (ecart (pixel (im, x (1) + 224, 56), CLAIR.choixBas), 14);
    // The others: the light panel gradient inside a bordure outline.
    for (int k : { 0, 2, 3 })
        EXPECT_LE (ecart (pixel (im, x (k) + 10, 3), CLAIR.panneauHaut), 3) << k;
    for (int k : { 0, 2 }) // whole-pixel left edges
        EXPECT_LE (ecart (pixel (im, x (k) + 0.5f, 30), sur (sur (fond, CLAIR.panneauHaut), CLAIR.bordure)), 10) << k;
    // Hovering the selected segment changes nothing.
    types->mouseMove (souris (*types, { x (1) + 100, 30 }));
    EXPECT_EQ (types->survol, 1);
    EXPECT_TRUE (memesImages (image(), im));
    // Hovering another draws its outline in accent and its name in texte.
    types->mouseMove (souris (*types, { x (2) + 100, 30 }));
    EXPECT_LE (ecart (pixel (image(), x (2) + 0.5f, 30),
                      sur (sur (fond, CLAIR.panneauHaut), CLAIR.accent.withAlpha ((juce::uint8) 0xb2))), 10);
    types->mouseExit (souris (*types, { -5, 30 }));
    EXPECT_EQ (types->survol, -1);
    EXPECT_TRUE (memesImages (image(), im)) << "leaving clears the highlight";
}

TEST_F (SelecteurTypes, SurvolEtClicsSelonLesSegments)
{
    Gestes gestes (parametre ("type"));
    struct Cas { float x, y; int segment; };
    const Cas cas[] = {
        { 0.0f, 0.0f, 0 }, { 234.4f, 59.9f, 0 }, { 234.5f, 30.0f, -1 }, // end of segment 0 is excluded
        { 240.0f, 30.0f, -1 }, { 244.5f, 30.0f, 1 }, { 733.5f, 30.0f, 3 }, { 967.9f, 30.0f, 3 },
        { 100.0f, -0.1f, -1 }, { 100.0f, 60.0f, -1 },
    };
    for (const auto& c : cas)
    {
        types->mouseMove (souris (*types, { c.x, c.y }));
        EXPECT_EQ (types->survol, c.segment) << c.x << ", " << c.y;

        const int avant = gestes.debuts;
        const bool change = (int) valeur ("type") != c.segment;
        types->mouseDown (souris (*types, { c.x, c.y }, juce::ModifierKeys::leftButtonModifier));
        if (c.segment < 0)
        {
            EXPECT_EQ (gestes.debuts, avant) << "a click in a gap does nothing";
            continue;
        }
        // One complete gesture when the type changes; none when the segment was
        // already selected (the attachment skips a value equal to the current one).
        EXPECT_EQ (gestes.debuts, avant + (change ? 1 : 0));
        EXPECT_EQ (gestes.fins, gestes.debuts);
        EXPECT_EQ ((int) valeur ("type"), c.segment);
        EXPECT_EQ (types->choisi, c.segment);
    }
}

TEST_F (SelecteurTypes, LHoteDeplaceLaSelection)
{
    hote ("type", 3.0f);
    EXPECT_EQ (types->choisi, 3);
    EXPECT_LE (ecart (pixel (image(), x (3) + 10, 3), CLAIR.choixHaut), 14);

    std::thread ([this] { hote ("type", 0.0f); }).join();
    EXPECT_TRUE (attendre ([this] { return types->choisi == 0; }));
}

TEST_F (Controles, SynchroLibelleMenuEtGestes)
{
    ReverbeEditor::Synchro synchro (parametre ("synchro"));
    synchro.setBounds (0, 0, 116, 20);
    const juce::String fleche (juce::CharPointer_UTF8 ("  \xe2\x96\xbe"));
    EXPECT_EQ (synchro.libelle(), "SYNC : OFF" + fleche);

    // Off: resting pill; hovered: bordure fill.
    const juce::Colour fond = CLAIR.panneauHaut;
    EXPECT_LE (ecart (pixel (peindre (synchro, fond), 8, 4), CLAIR.fondControle), 3);
    synchro.mouseEnter (souris (synchro, { 5, 5 }));
    EXPECT_LE (ecart (pixel (peindre (synchro, fond), 8, 4), CLAIR.bordure), 3);

    // A host change reaches the label and the synced look (hover no longer shows).
    hote ("synchro", 4.0f);
    EXPECT_EQ (synchro.choix, 4);
    EXPECT_EQ (synchro.libelle(), "SYNC : 1/16" + fleche);
    EXPECT_LE (ecart (pixel (peindre (synchro, fond), 8, 4), CLAIR.fondActif), 3);

    // The menu: six items, the current choice ticked.
    const char* textes[] = { "Off (en ms)", "au tempo : 1/128", "au tempo : 1/64", "au tempo : 1/32",
                             "au tempo : 1/16", "au tempo : 1/8" };
    int n = 0;
    const auto menu = synchro.menu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++n)
    {
        const auto& item = it.getItem();
        EXPECT_EQ (item.itemID, n + 1);
        EXPECT_EQ (item.text, textes[n]);
        EXPECT_TRUE (item.isEnabled);
        EXPECT_EQ (item.isTicked, n == 4);
    }
    EXPECT_EQ (n, 6);

    // Its result: item r sets choice r - 1 as one gesture; a dismissed menu and the
    // ticked item change nothing.
    Gestes gestes (parametre ("synchro"));
    auto rappel = synchro.rappelMenu();
    rappel (0);
    rappel (5);
    EXPECT_EQ (gestes.debuts, 0);
    EXPECT_EQ ((int) valeur ("synchro"), 4);
    rappel (3);
    EXPECT_EQ (gestes.debuts, 1);
    EXPECT_EQ (gestes.fins, 1);
    EXPECT_EQ ((int) valeur ("synchro"), 2);
    EXPECT_EQ (synchro.libelle(), "SYNC : 1/64" + fleche);
    rappel (1);
    EXPECT_EQ ((int) valeur ("synchro"), 0);
    EXPECT_EQ (synchro.libelle(), "SYNC : OFF" + fleche);
    EXPECT_EQ (gestes.debuts, 2);
}

TEST_F (Controles, SynchroDetruitAvantLaFinDuMenu)
{
    Gestes gestes (parametre ("synchro"));
    auto synchro = std::make_unique<ReverbeEditor::Synchro> (parametre ("synchro"));
    auto rappel = synchro->rappelMenu();
    synchro.reset();
    rappel (3);
    EXPECT_EQ (gestes.debuts, 0);
    EXPECT_EQ ((int) valeur ("synchro"), 0);
}

TEST_F (Controles, InterrupteurZoneDeClic)
{
    ReverbeEditor::Interrupteur inter (parametre ("toutwet"));
    inter.setBounds (0, 0, 144, 72);
    Gestes gestes (parametre ("toutwet"));
    struct Cas { float x, y; bool bascule; };
    const Cas cas[] = {
        { 70, 21.9f, false }, { 70, 22.0f, true }, { 70, 53.9f, true }, { 70, 54.0f, false },
        { 0, 30, true }, { 143.9f, 30, true }, { 144, 30, false }, { -0.1f, 30, false },
        { 70, 8, false }, { 70, 64, false },
    };
    for (const auto& c : cas)
    {
        const bool avant = inter.actif;
        const int gestesAvant = gestes.debuts;
        inter.mouseUp (souris (inter, { c.x, c.y }, juce::ModifierKeys::leftButtonModifier, 1, juce::Point<float> (70, 30)));
        EXPECT_EQ (inter.actif, c.bascule ? ! avant : avant) << c.x << ", " << c.y;
        EXPECT_EQ (gestes.debuts, gestesAvant + (c.bascule ? 1 : 0));
        EXPECT_EQ (valeur ("toutwet") > 0.5f, inter.actif);
    }
}

TEST_F (Controles, InterrupteurPastilleSurvolEtHote)
{
    ReverbeEditor::Interrupteur inter (parametre ("toutwet"));
    inter.setBounds (0, 0, 144, 72);
    const juce::Colour fond = CLAIR.panneauHaut;

    auto im = peindre (inter, fond);
    EXPECT_LE (ecart (pixel (im, 20, 38), CLAIR.pastilleEteinte), 3);
    EXPECT_LE (ecart (pixel (im, 135, 28), CLAIR.fondControle), 3);
    EXPECT_LE (ecart (pixel (im, 11, 38), CLAIR.fondControle), 3) << "no halo when off";

    inter.mouseEnter (souris (inter, { 70, 30 }));
    im = peindre (inter, fond);
    EXPECT_LE (ecart (pixel (im, 135, 28), CLAIR.bordure), 3) << "hover fills the body";
    EXPECT_LE (ecart (pixel (im, 20, 38), CLAIR.pastilleEteinte), 3);
    inter.mouseExit (souris (inter, { 70, 80 }));

    // The host switches it on, then sends exactly half way, which reads as off.
    hote ("toutwet", 1.0f);
    EXPECT_TRUE (inter.actif);
    im = peindre (inter, fond);
    EXPECT_LE (ecart (pixel (im, 20, 38), CLAIR.accent), 3);
    EXPECT_LE (ecart (pixel (im, 12, 38), sur (CLAIR.fondControle, CLAIR.accent.withAlpha ((juce::uint8) 0x40))), 4);

    // Half way, the switch, the Mix knob's hook and the engine must agree.
    parametre ("toutwet").setValueNotifyingHost (0.5f);
    EXPECT_EQ (inter.actif, processeur->reglagesActuels().toutwet);

    std::thread ([this] { hote ("toutwet", 1.0f); }).join();
    EXPECT_TRUE (attendre ([&] { return inter.actif; }));
}

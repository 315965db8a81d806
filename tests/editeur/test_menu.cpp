// The Sync selector's menu opens in a real window, so this program runs under a
// virtual X display.

#include "controles_outils.h"

#include "editeur/Apparence.h"
#include "editeur/SelecteurSynchro.h"

using namespace controles;

TEST_F (Controles, SynchroMenuSeulementSiRelacheDedans)
{
    ReverbeEditor::Synchro synchro (parametre ("synchro"));
    synchro.setBounds (0, 0, 116, 20);
    const auto gauche = juce::ModifierKeys::leftButtonModifier;
    synchro.mouseUp (souris (synchro, { 120, 10 }, gauche, 1, juce::Point<float> (50, 10)));
    synchro.mouseUp (souris (synchro, { 50, 20 }, gauche, 1, juce::Point<float> (50, 10)));
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    synchro.mouseUp (souris (synchro, { 50, 10 }, gauche));

    // The open menu is drawn in the palette and the editor's typeface, not JUCE's
    // dark default.
    juce::Component* fenetre = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c->getName() == "menu")
            fenetre = c;
    ASSERT_NE (fenetre, nullptr);
    auto& laf = fenetre->getLookAndFeel();
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId), CLAIR.panneauHaut);
    EXPECT_EQ (laf.findColour (juce::PopupMenu::textColourId), CLAIR.texte);
    EXPECT_EQ (laf.getPopupMenuFont().getTypefaceName(), police (14.0f, false).getTypefaceName());
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
}


// The Sync selector's menu opens in a real window, so this program runs under a
// virtual X display.

#include "controles_outils.h"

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
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
}


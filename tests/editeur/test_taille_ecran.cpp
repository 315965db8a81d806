// The editor's size menu on a real 1366 x 768 screen (a virtual display, run under
// xvfb-run -s '-screen 0 1366x768x24'): in a window with a 30-pixel bar above it, as
// the Standalone's input notification, 100 % and up do not fit and are greyed out,
// and the size actually shown after fitting (75 %) is the one ticked.

#include "editeur/PluginEditor.h"
#include "processeur/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace
{
struct Contenu : juce::Component
{
    explicit Contenu (ReverbeEditor& e) : editeur (e)
    {
        addAndMakeVisible (editeur);
        ajuster();
    }
    void ajuster()
    {
        const auto b = editeur.getBoundsInParent();
        editeur.setTopLeftPosition (0, 30);
        setSize (b.getWidth(), b.getHeight() + 30);
    }
    void childBoundsChanged (juce::Component*) override { ajuster(); }
    ReverbeEditor& editeur;
};
} // namespace

TEST (TailleEcran, MenuDesTaillesSur1366x768)
{
    juce::TemporaryFile maison;
    maison.getFile().createDirectory();
    setenv ("HOME", maison.getFile().getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juce;
    const auto* ecran = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (ecran, nullptr);
    ASSERT_EQ (ecran->totalArea, juce::Rectangle<int> (0, 0, 1366, 768)) << "run under a 1366 x 768 virtual screen";

    ReverbeProcessor processeur;
    ReverbeEditor editeur (processeur);
    editeur.stopTimer();
    Contenu contenu (editeur);
    juce::DocumentWindow fenetre ("Nimbra", juce::Colours::black, juce::DocumentWindow::closeButton, false);
    fenetre.setUsingNativeTitleBar (false);
    fenetre.setContentNonOwned (&contenu, true);
    fenetre.setTopLeftPosition (0, 0);
    fenetre.addToDesktop();
    fenetre.setVisible (true);

    const auto autour = fenetre.getHeight() - editeur.getBoundsInParent().getHeight();
    editeur.tenirDans (1366, 768 - autour);
    EXPECT_EQ (editeur.echelleAffichee(), 0.75f);
    EXPECT_EQ (editeur.echelle(), 1.0f) << "the user's choice is kept";

    std::map<juce::String, std::pair<bool, bool>> vus; // text -> (enabled, ticked)
    const auto menu = editeur.menuTaille();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSectionHeader)
            vus[it.getItem().text.upToFirstOccurrenceOf (" %", true, false)] = { it.getItem().isEnabled,
                                                                                    it.getItem().isTicked };
    ASSERT_EQ (vus.size(), 5u);
    EXPECT_EQ (vus["75 %"], std::make_pair (true, true));
    for (const auto* t : { "100 %", "125 %", "150 %", "200 %" })
        EXPECT_EQ (vus[t], std::make_pair (false, false)) << t;

    fenetre.clearContentComponent();
    maison.getFile().deleteRecursively();
}

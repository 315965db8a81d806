#pragma once

#include "PluginEditor.h"

#include <functional>

// Header button driving the Auto setting: "AUTO", waiting for sound, a countdown with
// a progress bar while listening, computing, then "ANNULER L'AUTO" once applied. A
// click starts, stops or undoes, depending on the controller's state.
class ReverbeEditor::BoutonAuto : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit BoutonAuto (ReverbeProcessor& processeur);
    ~BoutonAuto() override;

    // Refreshes text, state and progress from the controller; repaints when they
    // changed, and always while listening or computing (those looks pulse).
    void majEtat();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Called after every handled click.
    std::function<void()> surClic;

private:
    ReverbeProcessor& processeur;

public:
    // Written only by the button: text shown, controller state and listening progress
    // (0..1) seen at the last refresh, mouse over it.
    juce::String libelle;
    int etatVu = 0;
    float progressionVue = 0.0f;
    bool survol = false;

private:
    JUCE_DECLARE_NON_COPYABLE (BoutonAuto)
};

#pragma once

#include "PluginEditor.h"

#include <functional>

// Pill under the Pre-Delay knob showing the "synchro" choice ("SYNC : 1/16  ▾"); a
// click opens a menu of the six choices.
class ReverbeEditor::Synchro : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Synchro (juce::RangedAudioParameter& parametre);
    ~Synchro() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // "SYNC : OFF  ▾", "SYNC : 1/16  ▾"...
    juce::String libelle() const;

    // The six items, the current choice ticked: item r sets choice r - 1.
    juce::PopupMenu menu() const;

    // What the menu does when it closes with result r (0 = dismissed). It holds only a
    // weak reference: once the selector is gone it does nothing.
    std::function<void (int)> rappelMenu();

private:
    juce::ParameterAttachment attache;

public:
    // Written only by the selector: 0 = Off, 1..5 = 1/128 .. 1/8 (mirrors the
    // parameter); mouse over the pill.
    int choix = 0;
    bool survol = false;

private:
    JUCE_DECLARE_NON_COPYABLE (Synchro)
};

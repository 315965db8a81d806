#pragma once

#include "PluginEditor.h"

// On/off switch of "toutwet": caption, switch body with its dot and state words, and
// an explanation underneath. Only a release on the body (22 ≤ y < 54) toggles it.
class ReverbeEditor::Interrupteur : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Interrupteur (juce::RangedAudioParameter& parametre);
    ~Interrupteur() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::ParameterAttachment attache;

public:
    // Written only by the switch: on (mirrors the parameter); mouse over it.
    bool actif = false;
    bool survol = false;

private:
    JUCE_DECLARE_NON_COPYABLE (Interrupteur)
};

#pragma once

#include "PluginEditor.h"

#include <functional>
#include <memory>

// Rotary knob for one continuous parameter. It paints caption, scale, body, pointer
// and value itself; an invisible slider bound to the parameter takes the mouse.
class ReverbeEditor::Bouton : public juce::Component, public juce::SettableTooltipClient
{
public:
    Bouton (juce::AudioProcessorValueTreeState& parametres, const juce::String& paramId, const char* nom, bool gros,
            std::function<juce::String (double)> format, const char* texteMin, const char* texteMax,
            const char* sousTitre);
    ~Bouton() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The help text goes to the slider as well: it is the only part of the knob that
    // the mouse finds, so the tooltip window asks it, not the knob.
    void setTooltip (const juce::String& aide) override;

    // Read at each paint. When `inactif` returns true the knob is drawn dimmed; a
    // non-empty `texteImpose` replaces the formatted value.
    std::function<bool()> inactif;
    std::function<juce::String()> texteImpose;

private:
    juce::Slider curseur;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attache;
    juce::String nom;
    juce::String texteMin;
    juce::String texteMax;
    juce::String sousTitre;
    bool gros;
    std::function<juce::String (double)> format;

    JUCE_DECLARE_NON_COPYABLE (Bouton)
};

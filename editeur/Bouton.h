#pragma once

#include "PluginEditor.h"

#include <functional>
#include <memory>

// Rotary knob for one continuous parameter. It paints caption, scale, body, pointer
// and value itself; an invisible slider bound to the parameter takes the mouse and,
// once focused, the arrow keys. A click on the value (or Return on the focused knob)
// opens a field where a value is typed as the renderer reads it ("2,5 s", "250 ms",
// "4,5k", "40 %"): Return applies it as one host gesture, Escape or leaving the field
// cancels, and an entry it cannot take is refused with the reason over the knob.
class ReverbeEditor::Bouton : public juce::Component, public juce::SettableTooltipClient
{
public:
    Bouton (juce::AudioProcessorValueTreeState& parametres, const juce::String& paramId, const char* nom, bool gros,
            std::function<juce::String (double)> format, const char* texteMin, const char* texteMax,
            const char* sousTitre);
    ~Bouton() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // The slider's square, the value below it, and the field while it is open.
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;

    // The help text goes to the slider as well: it is the only part of the knob that
    // the mouse finds, so the tooltip window asks it, not the knob.
    void setTooltip (const juce::String& aide) override;

    // Read at each paint. When `inactif` returns true the knob is drawn dimmed; a
    // non-empty `texteImpose` replaces the formatted value.
    std::function<bool()> inactif;
    std::function<juce::String()> texteImpose;

    // The typing field: opened with the value's own text selected.
    void ouvrirSaisie();
    bool saisieOuverte() const { return champ.isVisible(); }
    juce::TextEditor& champSaisie() { return champ; }
    // Why the last entry was refused, as drawn over the knob; empty when none is.
    const juce::String& refusSaisie() const { return refus; }

    // An arrow key moves the knob by this share of its travel, with Shift by a tenth
    // of it; always by at least the parameter's step.
    static constexpr double PAS_CLAVIER = 0.02;
    static constexpr double PAS_CLAVIER_FIN = 0.002;

private:
    // The slider with the knob's keys: arrows (Shift for the fine step), Return opens
    // the field. Other keys go on to the editor and the host.
    class Curseur : public juce::Slider
    {
    public:
        bool keyPressed (const juce::KeyPress&) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;

        std::function<void()> surEntree;
        std::function<void()> surFocus;
        juce::RangedAudioParameter* parametre = nullptr; // each key press is one gesture of it
    };

    juce::Rectangle<int> zoneValeur() const;
    juce::Rectangle<int> zoneChamp() const;
    void validerSaisie();
    void fermerSaisie();

    Curseur curseur;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attache;
    juce::RangedAudioParameter* parametre = nullptr;
    int indice = -1; // in reverbe::PARAMETRES
    juce::TextEditor champ;
    juce::String refus;
    juce::String nom;
    juce::String texteMin;
    juce::String texteMax;
    juce::String sousTitre;
    bool gros;
    std::function<juce::String (double)> format;

    JUCE_DECLARE_NON_COPYABLE (Bouton)
};

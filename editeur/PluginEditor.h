#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

class ReverbeProcessor;

// The plug-in's editor window. Its controls and display are nested classes, each
// defined in its own header of this folder.
class ReverbeEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    class Bouton;       // knob
    class Types;        // type selector
    class Synchro;      // Sync selector
    class Interrupteur; // 100 % Wet switch
    class BoutonAuto;   // Auto button
    class Ecran;        // tail view and live view

    explicit ReverbeEditor (ReverbeProcessor&);
    ~ReverbeEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    ReverbeProcessor& processeur;
};

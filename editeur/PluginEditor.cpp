#include "PluginEditor.h"

#include "processeur/PluginProcessor.h"

ReverbeEditor::ReverbeEditor (ReverbeProcessor& p)
    : juce::AudioProcessorEditor (p), processeur (p)
{
    setSize (1000, 716);
}

ReverbeEditor::~ReverbeEditor() = default;

void ReverbeEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff101826)); }
void ReverbeEditor::resized() {}
void ReverbeEditor::timerCallback() {}

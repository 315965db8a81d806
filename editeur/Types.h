#pragma once

#include "PluginEditor.h"

// Row of four segments choosing the reverb character ("type"): pictogram, name and a
// one-line description each; the segment under the mouse is highlighted.
class ReverbeEditor::Types : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Types (juce::RangedAudioParameter& parametre);
    ~Types() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    // Segment k: (k × pas, 0, largeurSegment, height), 10-pixel gaps between them.
    float largeurSegment() const noexcept;
    float pas() const noexcept;
    int segmentEn (juce::Point<float>) const noexcept; // -1 outside or in a gap

    juce::ParameterAttachment attache;

public:
    // Written only by the selector: the type shown (mirrors the parameter) and the
    // segment under the mouse (-1 for none).
    int choisi = 1;
    int survol = -1;

private:
    JUCE_DECLARE_NON_COPYABLE (Types)
};

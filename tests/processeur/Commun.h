#pragma once

#include "processeur/PluginProcessor.h"

#include <gtest/gtest.h>

// One JUCE runtime for the whole test program, and a processor per test.
struct AvecJuce : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<ReverbeProcessor> p = std::make_unique<ReverbeProcessor>();

    juce::RangedAudioParameter& param (const char* id) { return *p->parametres().getParameter (id); }

    void poser (const char* id, float brut)
    {
        auto& prm = param (id);
        prm.setValueNotifyingHost (prm.convertTo0to1 (brut));
    }

    // Writes the raw value directly, as the host thread's atomic would hold it.
    void poserBrut (const char* id, float brut) { p->parametres().getRawParameterValue (id)->store (brut); }
};

// A play head that reports a tempo, or none.
struct TeteLecture : juce::AudioPlayHead
{
    std::optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};

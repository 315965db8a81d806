#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "reverbe/Moteur.h"
#include "reverbe/Reglages.h"
#include "processeur/Synchro.h"
#include "autoreglage/Auto.h"

#include <atomic>
#include <vector>

// The host-facing processor: parameters, state, tempo sync, and the engine run in
// place on the host's buffers.
class ReverbeProcessor : public juce::AudioProcessor
{
public:
    ReverbeProcessor();
    ~ReverbeProcessor() override;

    const juce::String getName() const override { return "Nimbra"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The eleven parameters condensed into a snapshot, the synced pre-delay resolved
    // from the host tempo. Lock-free; callable from any thread.
    reverbe::Reglages reglagesActuels() const;

    // Names of the "synchro" choices: "Off", "1/128", "1/64", "1/32", "1/16", "1/8".
    static const juce::StringArray& notesSynchro();


    juce::AudioProcessorValueTreeState parametres;
    reverbe::Moteur moteur;

    // Last valid host tempo in BPM; 0 until one arrives.
    std::atomic<double> tempoHote { 0.0 };

private:
    int canauxTraites() const;
    void traiterMoteur (juce::AudioBuffer<float>& buffer, int n, const reverbe::Reglages& r);
    void noterTempoHote();
    void installerCalculAuto();

    std::vector<std::atomic<float>*> valeursBrutes;

    float mesureEntree[1024] {};
    float mesureReverbe[1024] {};
    float mesureDucking[1024] {};

public:
    // The Auto controller; declared last so that it goes first on destruction,
    // joining a running analysis while everything it reads is still alive.
    orvanel::autoreglage::Auto autoReglage;

private:

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbeProcessor)
};

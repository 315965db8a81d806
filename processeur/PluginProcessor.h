#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "reverbe/Moteur.h"
#include "reverbe/Reglages.h"
#include "reverbe/Synchro.h"
#include "autoreglage/Auto.h"
#include "reseau/Membre.h"

#include <atomic>
#include <vector>

// The host-facing processor: parameters, state, tempo sync, and the engine run in
// place on the host's buffers.
class ReverbeProcessor : public juce::AudioProcessor
{
public:
    // Built by a plug-in wrapper (in a host, or the Standalone), the processor starts its
    // measurement thread and joins the analyser link at once. Built directly by a
    // program (the offline renderer, tests, benchmarks), it starts neither until
    // demarrerLien() is called.
    ReverbeProcessor();
    ~ReverbeProcessor() override;

    // Starts the measurement thread and the link thread; does nothing the second time.
    void demarrerLien();
    bool lienDemarre() const { return lienActif; }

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

    // The XML of a saved state block; null when the block is not one, or when its
    // text is not valid UTF-8.
    static std::unique_ptr<juce::XmlElement> lireEtat (const void* data, int sizeInBytes);

    void updateTrackProperties (const TrackProperties& properties) override;

    // The eleven parameters condensed into a snapshot, the synced pre-delay resolved
    // from the host tempo. Lock-free; callable from any thread.
    reverbe::Reglages reglagesActuels() const;

    // Names of the "synchro" choices: "Off", "1/128", "1/64", "1/32", "1/16", "1/8".
    static const juce::StringArray& notesSynchro();


    // Entries of the 10 ms level histories.
    static constexpr int TAILLE_HISTO = 1024;

    juce::AudioProcessorValueTreeState parametres;
    reverbe::Moteur moteur;

    // Link to the local analyser; also holds the host's track name.
    orvanel::reseau::Membre membre;

    // Last valid host tempo in BPM; 0 until one arrives.
    std::atomic<double> tempoHote { 0.0 };

    // Measurement feed. The audio thread writes, the measurement thread exchanges
    // the sums with 0, the editor reads the histories (newest entry in slot
    // (histoCompteur - 1) mod TAILLE_HISTO, at most TAILLE_HISTO valid entries).
    std::atomic<double> dernierSonMs { 0.0 };
    std::atomic<float> crete { 0.0f };
    std::atomic<double> sommeEntree { 0.0 };
    std::atomic<double> sommeReverbe { 0.0 };
    std::atomic<double> sommeDucking { 0.0 };
    std::atomic<int64_t> nbMesures { 0 };
    std::atomic<float> histoEntree[TAILLE_HISTO];
    std::atomic<float> histoReverbe[TAILLE_HISTO];
    std::atomic<float> histoDucking[TAILLE_HISTO];
    std::atomic<int> histoCompteur { 0 };

    class FilMesures;

private:
    // Samples of one 10 ms history entry being gathered (audio thread only).
    struct Accumulateur
    {
        int blocMesure = 480;
        int compte = 0;
        double energieEntree = 0.0;
        double energieReverbe = 0.0;
        float duckingMax = 0.0f;
    };

    int canauxTraites() const;
    void traiterMoteur (juce::AudioBuffer<float>& buffer, int n, const reverbe::Reglages& r);
    void noterTempoHote();
    static bool blocTraitable (juce::AudioBuffer<float>& buffer, int n);
    void installerCalculAuto();
    void noterCrete (const juce::AudioBuffer<float>& buffer, int n);
    void accumuler (int longueur, double& blocEntree, double& blocReverbe, double& blocDucking);

    // Brings the host back to an exact step when it sets a choice or the switch
    // between two (see the constructor). The listener only raises a flag (any
    // thread, lock-free); every 50 ms the shared Ronde looks at the flags and,
    // when one is raised, has the message thread answer.
    struct PasExacts : juce::AudioProcessorParameter::Listener, juce::AsyncUpdater
    {
        void parameterValueChanged (int index, float valeur) override;
        void parameterGestureChanged (int, bool) override {}
        void handleAsyncUpdate() override;
        ReverbeProcessor* processeur = nullptr;
        std::atomic<uint32_t> aRepondre { 0 }; // one bit per parameter index
        std::shared_ptr<orvanel::reseau::Ronde> ronde;
        int cle = 0;
        static constexpr int PERIODE = 50;
    };

    std::vector<std::atomic<float>*> valeursBrutes;
    PasExacts pasExacts;
    std::unique_ptr<FilMesures> filMesures;

    float mesureEntree[1024] {};
    float mesureReverbe[1024] {};
    float mesureDucking[1024] {};

    Accumulateur accumulateur;
    bool lienActif = false;

public:
    // The Auto controller; declared last so that it goes first on destruction,
    // joining a running analysis while everything it reads is still alive.
    orvanel::autoreglage::Auto autoReglage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbeProcessor)
};

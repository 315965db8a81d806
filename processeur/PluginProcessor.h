#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "reverbe/Moteur.h"
#include "reverbe/Parametres.h"
#include "reverbe/Reglages.h"
#include "reverbe/Synchro.h"
#include "autoreglage/Auto.h"
#include "reseau/Membre.h"
#include "processeur/Etat.h"
#include "processeur/Mesures.h"

#include <array>
#include <atomic>
#include <memory>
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
    bool lienDemarre() const { return lien.actif; }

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

    // The tree type, the root tag of a saved state.
    static constexpr const char* TYPE_ARBRE = "NIMBRA";

    // A saved state block read through every check of etat::lire, its root tag this
    // plug-in's: the XML, or why the block is refused.
    static etat::Lecture lireEtatVerifie (const void* data, int sizeInBytes);
    // The XML alone; null when the block is refused.
    static std::unique_ptr<juce::XmlElement> lireEtat (const void* data, int sizeInBytes);

    void updateTrackProperties (const TrackProperties& properties) override;

    // The eleven parameters condensed into a snapshot, the synced pre-delay resolved
    // from the host tempo. Lock-free; callable from any thread.
    reverbe::Reglages reglagesActuels() const;

    // Names of the "synchro" choices: "Off", "1/128", "1/64", "1/32", "1/16", "1/8".
    static const juce::StringArray& notesSynchro();


    // The eleven parameters, for the editor, the renderer and the link.
    juce::AudioProcessorValueTreeState& parametres() { return arbre; }
    const juce::AudioProcessorValueTreeState& parametres() const { return arbre; }

    // Last valid host tempo in BPM; 0 until one arrives. The renderer, which has no
    // host, sets it itself.
    double tempoHote() const { return tempoRecu.load(); }
    void poserTempoHote (double bpm) { tempoRecu.store (bpm); }

    // The measurement feed: the audio thread writes it, the editor reads its
    // histories.
    Mesures& mesures() { return fluxMesures; }
    const Mesures& mesures() const { return fluxMesures; }

    // Link to the local analyser; also holds the host's track name.
    orvanel::reseau::Membre& membre() { return lien.membre; }
    const orvanel::reseau::Membre& membre() const { return lien.membre; }

    // The Auto controller.
    orvanel::autoreglage::Auto& autoReglage() { return controleAuto; }
    const orvanel::autoreglage::Auto& autoReglage() const { return controleAuto; }

    // The preset an editor last loaded or saved, for the editors opened after it: its
    // name, whether it is one of the user's, and the values it set. Message thread
    // only; not part of the saved state.
    struct PrereglageCourant
    {
        juce::String nom; // empty: none
        bool utilisateur = false;
        std::array<float, reverbe::NB_PARAMETRES> valeurs {};
    };
    PrereglageCourant prereglageCourant;

private:
    class FilMesures;

    // setStateInformation's work, which may throw; the caller catches.
    void restaurer (const void* data, int sizeInBytes);

    // The analyser link, bound to the parameter tree, and the periodic "mesures"
    // sender; both idle until demarrer(). The processor's destructor stops the
    // sender before anything else goes.
    struct Lien
    {
        explicit Lien (ReverbeProcessor& p);
        ~Lien();
        void demarrer();

        orvanel::reseau::Membre membre;
        std::unique_ptr<FilMesures> filMesures;
        bool actif = false;
    };

    int canauxTraites() const;
    void traiterMoteur (juce::AudioBuffer<float>& buffer, int n, const reverbe::Reglages& r);
    void noterTempoHote();
    static bool blocTraitable (juce::AudioBuffer<float>& buffer, int n);
    void installerCalculAuto();
    void noterCrete (const juce::AudioBuffer<float>& buffer, int n);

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

    juce::AudioProcessorValueTreeState arbre;
    reverbe::Moteur moteur;
    std::atomic<double> tempoRecu { 0.0 };
    Mesures fluxMesures;

    // Declared after the tree it is bound to and everything its sender reads.
    Lien lien;

    std::vector<std::atomic<float>*> valeursBrutes;
    PasExacts pasExacts;

    // The engine's per-sample measurements of one chunk.
    float mesureEntree[1024] {};
    float mesureReverbe[1024] {};
    float mesureDucking[1024] {};

    // The Auto controller; declared last so that it goes first on destruction,
    // joining a running analysis while everything it reads is still alive.
    orvanel::autoreglage::Auto controleAuto;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbeProcessor)
};

#pragma once

// The Auto controller: on a click it listens to up to six seconds of the track's
// audible input, hands the recording to the analysis on a worker thread, applies
// the values it returns as host gestures and keeps the values they replaced, so
// that the next click puts them back.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "autoreglage/AutoReverbe.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orvanel::autoreglage
{
class Auto : private juce::Timer
{
public:
    enum Etat
    {
        repos = 0,    // idle
        ecoute = 1,   // listening
        calcul = 2,   // analysis running
        applique = 3, // result applied, previous settings kept
        echec = 4     // failed, the message says why
    };

    Auto() = default;
    ~Auto() override;

    // The analysis, installed by the processor: the recording and its sample rate.
    std::function<Resultat (const juce::AudioBuffer<float>&, double)> fonctionCalcul;

    // Why listening could hear nothing at the moment, in French, or empty: set by an
    // application that can silence its own input (the Standalone's muted input). Asked
    // at a click, which then fails at once with that reason, and when listening ends
    // with too little heard (message thread).
    std::function<juce::String()> empechement;

    // A click on the Auto button (message thread).
    void clic (juce::AudioProcessorValueTreeState& arbre);

    // Sizes the capture for a sample rate and channel count (host thread).
    void preparer (double frequence, int canaux);

    // Records an audible block while listening (audio thread; no lock, no allocation).
    void ecouter (const juce::AudioBuffer<float>& bloc) noexcept;

    // Enters the failed state with "Auto : " + raison + ".".
    void echouer (const juce::String& raison);

    // Sets parameters of the tree given at the last click to plain values, each as
    // one host gesture, limited to the parameter's range; unknown IDs are skipped.
    void poser (const std::vector<std::pair<juce::String, float>>& liste);

    // Copies the first `nbEchantillons` recorded samples and starts the worker.
    void lancerCalcul (int nbEchantillons);

    // Offline use, where no message loop runs the timer (the command-line renderer):
    // ends the listening now as if its time limit had passed, waits up to
    // `attenteMaxMs` for the analysis and applies its result. Returns the state.
    Etat conclure (double attenteMaxMs);

    // Read by the editor (message thread).
    Etat etatActuel() const noexcept { return (Etat) etat.load(); }
    int positionActuelle() const noexcept { return position.load(); }
    int longueurCapture() const;
    juce::String messageActuel() const;

    // The last analysis result, once the state is `applique` or `echec` (message thread).
    const Resultat& dernierResultat() const noexcept { return resultat; }

    static constexpr double dureeCaptureS = 6.0;
    static constexpr double limiteEcouteMs = 25000.0;
    static constexpr double minimumEntenduS = 2.0;

private:
    friend struct AutoEssai; // test access to the clock and the timer step

    void timerCallback() override;
    void etape (bool finForcee);
    void changerMessage (const juce::String&);

    mutable std::mutex verrou;
    juce::AudioBuffer<float> capture;
    juce::AudioBuffer<float> copie;
    double frequenceCapture = 0.0;
    double debutMs = 0.0;
    std::atomic<int> position { 0 };
    std::atomic<bool> enEcoute { false };
    std::atomic<bool> fini { false };
    std::atomic<int> etat { repos };
    juce::AudioProcessorValueTreeState* arbre = nullptr;
    std::thread travailleur;
    Resultat resultat;
    std::vector<std::pair<juce::String, float>> avant;
    juce::String message;

    JUCE_DECLARE_NON_COPYABLE (Auto)
};
} // namespace orvanel::autoreglage

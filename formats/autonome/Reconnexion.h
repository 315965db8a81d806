#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
class StandaloneFilterWindow;
}

namespace autonome
{

// Keeps the window's audio device open. JUCE 7.0.5's JACK device closes itself when its
// server shuts down (from JACK's own thread, through jack_on_shutdown) and forgets its
// client; the AudioDeviceManager keeps that closed device as its current one, and nothing
// opens it again. Once a second, on the message thread, this notices a device that is no
// longer open or playing, says so in a bar over the window's content and in the log, and
// opens the same setup again (same driver type, devices, channels, rate and buffer size)
// until it works. It never switches to another driver: the user's choice stays. At
// start-up, JUCE's window falls back to any working driver when the saved one cannot
// open (a JACK server not running yet): with no device open, the saved choice is tried
// again the same way; with another driver open, the window says which.
class Reconnexion : private juce::Timer
{
public:
    explicit Reconnexion (juce::StandaloneFilterWindow& f);
    ~Reconnexion() override;

    // The bar across the top of the editor (below JUCE's own feedback warning, if shown).
    void placer();

private:
    struct Bandeau : juce::Component
    {
        static constexpr int hauteur = 30;

        Bandeau()
        {
            setOpaque (true);
            texte.setColour (juce::Label::textColourId, juce::Colours::black);
            addAndMakeVisible (texte);
            addAndMakeVisible (bouton);
        }

        void paint (juce::Graphics& g) override
        {
            auto r = getLocalBounds();
            g.setColour (juce::Colours::darkgoldenrod);
            g.fillRect (r.removeFromBottom (1));
            g.setColour (juce::Colours::lightgoldenrodyellow);
            g.fillRect (r);
        }

        void resized() override
        {
            auto r = getLocalBounds().reduced (5);
            bouton.setBounds (r.removeFromRight (100));
            texte.setBounds (r);
        }

        juce::Label texte;
        juce::TextButton bouton { "Reconnecter" };
    };

    static bool enMarche (juce::AudioIODevice* appareil);
    static juce::String nomPeripherique (const juce::String& pilote,
                                         const juce::AudioDeviceManager::AudioDeviceSetup& r);
    void montrer (const juce::String& message, bool avecBouton);
    void verifierChoixSauve();
    void perdre (const juce::String& pilote, const juce::AudioDeviceManager::AudioDeviceSetup& r);
    void timerCallback() override;
    void essayer();
    void retrouve();

    juce::StandaloneFilterWindow& fenetre;
    Bandeau bandeau;
    bool perdu = false;
    int secondesRetrouve = 0;
    juce::String type;
    juce::AudioDeviceManager::AudioDeviceSetup reglage;
    // The saved settings while they are what is retried (start-up only).
    std::unique_ptr<juce::XmlElement> choixSauve;
};

} // namespace autonome

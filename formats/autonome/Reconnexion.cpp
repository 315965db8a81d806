#include "formats/autonome/Reconnexion.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace autonome
{

Reconnexion::Reconnexion (juce::StandaloneFilterWindow& f) : fenetre (f)
{
    bandeau.bouton.onClick = [this] { essayer(); };
    verifierChoixSauve();
    startTimer (1000);
}

Reconnexion::~Reconnexion()
{
    stopTimer();
}

void Reconnexion::placer()
{
    auto* contenu = fenetre.getContentComponent();
    if (contenu == nullptr || ! bandeau.isVisible())
        return;
    if (bandeau.getParentComponent() != contenu)
        contenu->addChildComponent (bandeau);
    int haut = 0;
    if (auto* p = fenetre.getAudioProcessor())
        if (auto* e = p->getActiveEditor())
            haut = e->getBoundsInParent().getY();
    bandeau.setBounds (0, haut, contenu->getWidth(), Bandeau::hauteur);
    bandeau.toFront (false);
}

bool Reconnexion::enMarche (juce::AudioIODevice* appareil)
{
    return appareil != nullptr && appareil->isOpen() && appareil->isPlaying();
}

// "JACK « system »": a driver type and the device a setup names.
juce::String Reconnexion::nomPeripherique (const juce::String& pilote,
                                           const juce::AudioDeviceManager::AudioDeviceSetup& r)
{
    const auto nom = r.outputDeviceName.isNotEmpty() ? r.outputDeviceName : r.inputDeviceName;
    return pilote + juce::String (juce::CharPointer_UTF8 (" \xc2\xab ")) + nom
           + juce::String (juce::CharPointer_UTF8 (" \xc2\xbb"));
}

void Reconnexion::montrer (const juce::String& message, bool avecBouton)
{
    bandeau.texte.setText (message, juce::dontSendNotification);
    bandeau.bouton.setVisible (avecBouton);
    bandeau.setVisible (true);
    placer();
}

// The driver and devices saved in the settings, compared with what JUCE opened.
void Reconnexion::verifierChoixSauve()
{
    auto* titulaire = fenetre.getPluginHolder();
    if (titulaire == nullptr || titulaire->settings == nullptr)
        return;
    choixSauve = titulaire->settings->getXmlValue ("audioSetup");
    if (choixSauve == nullptr || ! choixSauve->hasTagName ("DEVICESETUP"))
        return;
    auto& gestionnaire = fenetre.getDeviceManager();
    const auto pilote = choixSauve->getStringAttribute ("deviceType");
    const bool joue = enMarche (gestionnaire.getCurrentAudioDevice());
    if (pilote.isEmpty() || (joue && pilote == gestionnaire.getCurrentAudioDeviceType()))
        return;
    juce::AudioDeviceManager::AudioDeviceSetup sauve;
    sauve.outputDeviceName = choixSauve->getStringAttribute ("audioOutputDeviceName");
    sauve.inputDeviceName = choixSauve->getStringAttribute ("audioInputDeviceName");
    if (choixSauve->getStringAttribute ("audioDeviceName").isNotEmpty())
        sauve.inputDeviceName = sauve.outputDeviceName = choixSauve->getStringAttribute ("audioDeviceName");
    if (joue)
    {
        // Another driver plays: said, not changed (the settings dialog changes it).
        const auto message =
            nomPeripherique (pilote, sauve) + juce::String (juce::CharPointer_UTF8 (" introuvable au démarrage : "))
            + gestionnaire.getCurrentAudioDeviceType() + juce::String (juce::CharPointer_UTF8 (" utilisé à la place"));
        juce::Logger::writeToLog (message);
        montrer (message, false);
        secondesRetrouve = 15;
        choixSauve = nullptr;
        return;
    }
    // Nothing plays: the saved choice is retried like a lost device.
    perdre (pilote, sauve);
}

void Reconnexion::perdre (const juce::String& pilote, const juce::AudioDeviceManager::AudioDeviceSetup& r)
{
    perdu = true;
    secondesRetrouve = 0;
    type = pilote;
    reglage = r;
    const auto message = juce::String (juce::CharPointer_UTF8 ("Périphérique audio perdu ("))
                         + nomPeripherique (type, reglage)
                         + juce::String (juce::CharPointer_UTF8 (") : nouvelle tentative…"));
    juce::Logger::writeToLog (message);
    montrer (message, true);
}

void Reconnexion::timerCallback()
{
    auto& gestionnaire = fenetre.getDeviceManager();
    auto* appareil = gestionnaire.getCurrentAudioDevice();
    // The window's content is rebuilt by "Reset to default state".
    placer();

    if (! perdu)
    {
        // The "found again" note stays a few seconds.
        if (secondesRetrouve > 0 && --secondesRetrouve == 0)
            bandeau.setVisible (false);
        // No device at all, or one with no channel to open, is the user's choice.
        const auto actuel = gestionnaire.getAudioDeviceSetup();
        if (appareil == nullptr || enMarche (appareil)
            || (actuel.inputChannels.isZero() && actuel.outputChannels.isZero()))
            return;
        choixSauve = nullptr;
        perdre (gestionnaire.getCurrentAudioDeviceType(), actuel);
        return;
    }

    if (enMarche (appareil))
        retrouve();
    else
        essayer();
}

// Opens the remembered setup again.
void Reconnexion::essayer()
{
    if (! perdu)
        return;
    auto& gestionnaire = fenetre.getDeviceManager();
    // The user chose another driver meanwhile.
    if (choixSauve == nullptr && gestionnaire.getCurrentAudioDeviceType() != type)
        return retrouve();
    // The driver's device list as it is now (a JACK server's clients): nothing is
    // touched until the remembered devices are back in it.
    juce::AudioIODeviceType* pilote = nullptr;
    for (auto* t : gestionnaire.getAvailableDeviceTypes())
        if (t->getTypeName() == type)
            pilote = t;
    if (pilote == nullptr)
        return;
    pilote->scanForDevices();
    for (const auto entree : { true, false })
    {
        const auto& nom = entree ? reglage.inputDeviceName : reglage.outputDeviceName;
        if (nom.isNotEmpty() && ! pilote->getDeviceNames (entree).contains (nom))
            return;
    }
    if (choixSauve != nullptr)
    {
        // The saved settings, read by JUCE as at start-up but with no fallback.
        auto* titulaire = fenetre.getPluginHolder();
        gestionnaire.initialise (titulaire->getNumInputChannels(), titulaire->getNumOutputChannels(), choixSauve.get(),
                                 false);
    }
    else
    {
        // The dead device goes first: while it is the current one, the manager sees
        // nothing to change in the same setup. Not treated as a new choice: the saved
        // audio settings stay the user's.
        gestionnaire.closeAudioDevice();
        gestionnaire.setAudioDeviceSetup (reglage, false);
    }
    if (enMarche (gestionnaire.getCurrentAudioDevice()))
        retrouve();
}

// Back to watching: the device plays again, or the user chose another driver.
void Reconnexion::retrouve()
{
    perdu = false;
    choixSauve = nullptr;
    auto& gestionnaire = fenetre.getDeviceManager();
    if (! enMarche (gestionnaire.getCurrentAudioDevice()))
    {
        bandeau.setVisible (false);
        return;
    }
    const auto message =
        juce::String (juce::CharPointer_UTF8 ("Périphérique audio retrouvé ("))
        + nomPeripherique (gestionnaire.getCurrentAudioDeviceType(), gestionnaire.getAudioDeviceSetup()) + ")";
    juce::Logger::writeToLog (message);
    montrer (message, false);
    secondesRetrouve = 3;
}

} // namespace autonome

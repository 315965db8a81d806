// The Standalone application: JUCE's standalone window around the processor, with
// its own texts in French, and opened at an editor size that fits the screen.
//
// JUCE's standalone window translates its menus and the audio settings through
// LocalisedStrings (TRANS); the few texts it writes literally (the feedback warning,
// its buttons) are replaced on the components once the window exists.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "editeur/PluginEditor.h"

namespace
{

// JUCE's own texts of the standalone window and of the audio settings, in French.
const char* const TRADUCTIONS = R"TXT(language: Français
"Audio/MIDI Settings..." = "Réglages audio/MIDI…"
"Audio/MIDI Settings" = "Réglages audio/MIDI"
"Save current state..." = "Enregistrer l'état actuel…"
"Load a saved state..." = "Charger un état enregistré…"
"Reset to default state" = "Revenir à l'état par défaut"
"Save current state" = "Enregistrer l'état actuel"
"Load a saved state" = "Charger un état enregistré"
"Error whilst saving" = "Erreur d'enregistrement"
"Couldn't write to the specified file!" = "Impossible d'écrire ce fichier."
"Error whilst loading" = "Erreur de chargement"
"Couldn't read from the specified file!" = "Impossible de lire ce fichier."
"Audio device type:" = "Type de pilote :"
"Device:" = "Périphérique :"
"Output:" = "Sortie :"
"Input:" = "Entrée :"
"Active output channels:" = "Canaux de sortie actifs :"
"Active input channels:" = "Canaux d'entrée actifs :"
"Sample rate:" = "Fréquence d'échantillonnage :"
"Audio buffer size:" = "Taille du tampon audio :"
"Active MIDI inputs:" = "Entrées MIDI actives :"
"MIDI Output:" = "Sortie MIDI :"
"No MIDI inputs available" = "Aucune entrée MIDI"
"(no audio output channels found)" = "(aucun canal de sortie audio)"
"(no audio input channels found)" = "(aucun canal d'entrée audio)"
"Test" = "Essai"
"Plays a test tone" = "Joue un son d'essai"
"Control Panel" = "Panneau de configuration"
"Opens the device's own control panel" = "Ouvre le panneau de configuration du périphérique"
"Reset Device" = "Réinitialiser"
"Resets the audio interface - sometimes needed after changing a device's properties in its custom control panel" = "Réinitialise l'interface audio"
"Show advanced settings..." = "Réglages avancés…"
"Error when trying to open audio device!" = "Impossible d'ouvrir le périphérique audio."
"none" = "aucun"
"<< none >>" = "<< aucun >>"
)TXT";

// The texts JUCE's window writes without translation, and theirs in French.
const std::pair<const char*, const char*> TEXTES_FIXES[] = {
    { "Audio input is muted to avoid feedback loop", "Entrée coupée pour éviter le larsen" },
    { "Settings...", "Réglages…" },
    { "Unmute Input", "Rétablir l'entrée" },
    { "Options", "Options" },
};

// Walks the component tree depth first and swaps a button's or label's text only when it equals
// the English text exactly. A translated text no longer matches, so the walk can run again at no
// cost, as it does after each menu choice.
void franciser (juce::Component& c)
{
    for (const auto& [anglais, francais] : TEXTES_FIXES)
    {
        if (auto* b = dynamic_cast<juce::Button*> (&c); b != nullptr && b->getButtonText() == anglais)
            b->setButtonText (juce::CharPointer_UTF8 (francais));
        else if (auto* l = dynamic_cast<juce::Label*> (&c); l != nullptr && l->getText() == anglais)
            l->setText (juce::CharPointer_UTF8 (francais), juce::dontSendNotification);
    }
    for (auto* enfant : c.getChildren())
        franciser (*enfant);
}

// Adds two things to JUCE's window: a size and position that fit the screen, and a menu whose
// callback can translate and refit what a choice has rebuilt.
class FenetreNimbra : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

    // The editor at the largest of its sizes that fits the screen the window is on,
    // and the window placed inside that screen.
    void ajusterEcran()
    {
        // With no display to fit to, the window keeps the bounds it has.
        auto* affichage = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
        if (affichage == nullptr)
            return;
        const auto zone = affichage->userArea;
        if (auto* p = getAudioProcessor())
            if (auto* e = dynamic_cast<ReverbeEditor*> (p->getActiveEditor()))
            {
                // What the window adds around the editor: title bar, notification, frame.
                const auto autour = getBounds().getHeight() - e->getBoundsInParent().getHeight();
                // getBoundsInParent includes the editor's transform, so the difference is in the
                // window's own units. A window 820 wide around an editor 800 wide gives 20, and a
                // 1920 wide zone then leaves 1900 for the editor.
                const auto largeurs = getBounds().getWidth() - e->getBoundsInParent().getWidth();
                // Must come before the placement below, which reads the window's width and height.
                e->tenirDans (zone.getWidth() - largeurs, zone.getHeight() - autour);
            }
        // A first start (no position saved) is centred at the new size.
        const bool placee = pluginHolder->settings != nullptr && pluginHolder->settings->containsKey ("windowX");
        // A zone from 0 to 1920 and a window 800 wide give x = 960 - 400 = 560.
        if (! placee)
            setTopLeftPosition (zone.getCentreX() - getWidth() / 2, zone.getCentreY() - getHeight() / 2);
        // The inner jmax keeps the upper limit from falling below the lower one when the window is
        // larger than the zone. In a zone from 0 to 1366, a window 1500 wide gives -134, raised to
        // 0, so the left and top edges stay on screen and the overflow goes right and down.
        setBoundsConstrained (getBounds().withPosition (
            juce::jlimit (zone.getX(), juce::jmax (zone.getX(), zone.getRight() - getWidth()), getX()),
            juce::jlimit (zone.getY(), juce::jmax (zone.getY(), zone.getBottom() - getHeight()), getY())));
    }

    // Replaces the base class's menu. The item numbers are those handleMenuResult switches on, so
    // they must not be renumbered.
    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu m;
        m.addItem (1, TRANS ("Audio/MIDI Settings..."));
        m.addSeparator();
        m.addItem (2, TRANS ("Save current state..."));
        m.addItem (3, TRANS ("Load a saved state..."));
        m.addSeparator();
        m.addItem (4, TRANS ("Reset to default state"));
        // The menu returns at once and answers later, when the window may already be destroyed;
        // this pointer then reads as null.
        juce::Component::SafePointer<FenetreNimbra> moi (this);
        m.showMenuAsync (juce::PopupMenu::Options(),
                         [moi] (int choix)
                         {
                             // 0 means the menu was dismissed without a choice.
                             if (moi == nullptr || choix == 0)
                                 return;
                             moi->handleMenuResult (choix);
                             // A reset builds a new editor and notification bar.
                             franciser (*moi);
                             // Only a reset needs a new fit; after the other choices the window
                             // stays where the user put it.
                             if (choix == 4)
                                 moi->ajusterEcran();
                         });
    }
};

// Owns the settings file and the window that uses it: the constructor says where settings live,
// initialise opens the window on them, and shutdown closes it before they are written.
class ApplicationNimbra : public juce::JUCEApplication
{
public:
    // The storage parameters have to be set before initialise asks for getUserSettings. On Linux
    // the file is the application's name plus ".settings" in ~/.config.
    ApplicationNimbra()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        proprietes.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Installed before the window is built, because components fetch their translated texts as
        // they are created. JUCE takes ownership of the object; false makes the lookup
        // case-sensitive.
        juce::LocalisedStrings::setCurrentMappings (
            new juce::LocalisedStrings (juce::String::fromUTF8 (TRADUCTIONS), false));

        // The last argument leaves the settings owned by `proprietes`; the window only borrows
        // them.
        fenetre = std::make_unique<FenetreNimbra> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            proprietes.getUserSettings(), false);
        franciser (*fenetre);
        // Done after the texts are replaced and before the window is shown.
        fenetre->ajusterEcran();
        fenetre->setVisible (true);
    }

    void shutdown() override
    {
        // The window goes first: closing it still writes to the settings, such as its position,
        // and saveIfNeeded then puts them on disk.
        fenetre = nullptr;
        proprietes.saveIfNeeded();
        // Deletes the French mappings, once no window needs them.
        juce::LocalisedStrings::setCurrentMappings (nullptr);
    }

    void systemRequestedQuit() override
    {
        // Saves the plug-in's state while the window still exists; a retry below saves it again.
        if (fenetre != nullptr)
            fenetre->pluginHolder->savePluginState();

        // True when a modal component was open and has been told to close. Quitting waits for it
        // to unwind, so the whole request is made again 100 ms later, until none is left.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             // Looked up afresh, as the application may be gone
                                             // when the timer fires.
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    // Declared before `fenetre` so that it is destroyed after it: the window holds a plain pointer
    // to these settings.
    juce::ApplicationProperties proprietes;
    std::unique_ptr<FenetreNimbra> fenetre;
};

} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
// JUCE's startup code calls this by name, so it stays outside the anonymous namespace.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    // JUCE takes ownership and deletes the application on exit.
    return new ApplicationNimbra();
}

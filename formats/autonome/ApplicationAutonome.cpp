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

#include <iostream>
#include <memory>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "editeur/PluginEditor.h"
#include "formats/autonome/Reconnexion.h"
#include "processeur/PluginProcessor.h"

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

// The audio settings, in French, without the MIDI sections (the effect takes no MIDI):
// the input mute (against feedback) above JUCE's device selector.
class ReglagesAudio : public juce::Component
{
public:
    ReglagesAudio (juce::StandalonePluginHolder& titulaire, int entreesMax, int sortiesMax)
        : selecteur (titulaire.deviceManager, 0, entreesMax, 0, sortiesMax, false, false, true, false)
    {
        setOpaque (true);
        couper.setButtonText (juce::CharPointer_UTF8 (COUPER));
        couper.setClickingTogglesState (true);
        couper.getToggleStateValue().referTo (titulaire.getMuteInputValue());
        addAndMakeVisible (couper);
        addAndMakeVisible (selecteur);
    }

    static constexpr const char* COUPER = "Couper l'entr\xc3\xa9"
                                          "e (\xc3\xa9vite le larsen)";

    void paint (juce::Graphics& g) override
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> enCours (placement, true);
        auto r = getLocalBounds();
        const int h = selecteur.getItemHeight();
        auto ligne = r.removeFromTop (h + h / 2);
        couper.setBounds (ligne.withTrimmedTop (h / 2).withTrimmedLeft (ligne.proportionOfWidth (0.35f)));
        r.removeFromTop (h / 2);
        selecteur.setBounds (r);
    }

    void childBoundsChanged (juce::Component* enfant) override
    {
        if (! placement && enfant == &selecteur)
            ajusterHauteur();
    }

    void ajusterHauteur()
    {
        const int h = selecteur.getItemHeight();
        setSize (getWidth(), selecteur.getHeight() + 2 * h);
    }

    static void ouvrir (juce::StandalonePluginHolder& titulaire)
    {
        int entrees = 2, sorties = 2;
        if (auto* p = titulaire.processor.get())
        {
            if (auto* bus = p->getBus (true, 0))
                entrees = juce::jmax (0, bus->getDefaultLayout().size());
            if (auto* bus = p->getBus (false, 0))
                sorties = juce::jmax (0, bus->getDefaultLayout().size());
        }
        auto contenu = std::make_unique<ReglagesAudio> (titulaire, entrees, sorties);
        contenu->setSize (500, 450);
        contenu->ajusterHauteur();
        juce::DialogWindow::LaunchOptions o;
        o.content.setOwned (contenu.release());
        o.dialogTitle = juce::CharPointer_UTF8 ("R\xc3\xa9glages audio");
        o.dialogBackgroundColour = o.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        o.escapeKeyTriggersCloseButton = true;
        o.useNativeTitleBar = true;
        o.resizable = false;
        o.launchAsync();
    }

private:
    juce::ToggleButton couper;
    juce::AudioDeviceSelectorComponent selecteur;
    bool placement = false;
};

// What Auto says when it is clicked with the input muted: it would hear nothing.
const char* const ENTREE_COUPEE = "l'entr\xc3\xa9"
                                  "e est coup\xc3\xa9"
                                  "e (contre le larsen) : clique sur \xc2\xab R\xc3\xa9glages\xe2\x80\xa6 \xc2\xbb en "
                                  "haut de la fen\xc3\xaatre, d\xc3\xa9"
                                  "coche \xc2\xab Couper l'entr\xc3\xa9"
                                  "e \xc2\xbb, puis clique sur Auto";

class FenetreNimbra : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

    void resized() override
    {
        StandaloneFilterWindow::resized();
        reconnexion.placer();
    }

    // The editor at the largest of its sizes that fits the screen the window is on,
    // and the window placed inside that screen.
    void ajusterEcran()
    {
        auto* affichage = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
        if (affichage == nullptr)
            return;
        const auto zone = affichage->userArea;
        if (auto* p = getAudioProcessor())
            if (auto* e = dynamic_cast<ReverbeEditor*> (p->getActiveEditor()))
            {
                // What the window adds around the editor: title bar, notification, frame.
                const auto autour = getBounds().getHeight() - e->getBoundsInParent().getHeight();
                const auto largeurs = getBounds().getWidth() - e->getBoundsInParent().getWidth();
                e->tenirDans (zone.getWidth() - largeurs, zone.getHeight() - autour);
            }
        // A first start (no position saved) is centred at the new size.
        const bool placee = pluginHolder->settings != nullptr && pluginHolder->settings->containsKey ("windowX");
        if (! placee)
            setTopLeftPosition (zone.getCentreX() - getWidth() / 2, zone.getCentreY() - getHeight() / 2);
        setBoundsConstrained (getBounds().withPosition (
            juce::jlimit (zone.getX(), juce::jmax (zone.getX(), zone.getRight() - getWidth()), getX()),
            juce::jlimit (zone.getY(), juce::jmax (zone.getY(), zone.getBottom() - getHeight()), getY())));
    }

    // Ties the window's pieces to ours: Auto told when the input is muted, the
    // notification's "Réglages…" opening our audio settings. Again after a reset,
    // which builds a new processor and a new content.
    void brancher()
    {
        auto* titulaire = getPluginHolder();
        if (titulaire == nullptr)
            return;
        if (auto* p = dynamic_cast<ReverbeProcessor*> (getAudioProcessor()))
            p->autoReglage().empechement = [titulaire]
            {
                if (! (bool) titulaire->getMuteInputValue().getValue())
                    return juce::String();
                auto raison = juce::String (juce::CharPointer_UTF8 (ENTREE_COUPEE));
                juce::Logger::writeToLog ("Auto : " + raison);
                return raison;
            };
        if (auto* contenu = getContentComponent())
            brancherBoutonReglages (*contenu);
    }

    // JUCE's "Réglages…" button calls its own dialog through a listener that cannot be
    // reached (a private base of the content): the button is hidden and ours takes its
    // place, following its bounds.
    void brancherBoutonReglages (juce::Component& c)
    {
        for (auto* enfant : c.getChildren())
        {
            auto* b = dynamic_cast<juce::TextButton*> (enfant);
            if (b != nullptr && b != boutonReglages.get()
                && (b->getButtonText() == "Settings..."
                    || b->getButtonText() == juce::String (juce::CharPointer_UTF8 ("R\xc3\xa9glages\xe2\x80\xa6"))))
            {
                boutonReglages = std::make_unique<BoutonReglages> (*b);
                boutonReglages->onClick = [this] { ReglagesAudio::ouvrir (*getPluginHolder()); };
                return;
            }
            brancherBoutonReglages (*enfant);
        }
    }

    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu m;
        m.addItem (1, juce::String (juce::CharPointer_UTF8 ("R\xc3\xa9glages audio\xe2\x80\xa6")));
        m.addSeparator();
        m.addItem (2, TRANS ("Save current state..."));
        m.addItem (3, TRANS ("Load a saved state..."));
        m.addSeparator();
        m.addItem (4, TRANS ("Reset to default state"));
        juce::Component::SafePointer<FenetreNimbra> moi (this);
        m.showMenuAsync (juce::PopupMenu::Options(),
                         [moi] (int choix)
                         {
                             if (moi == nullptr || choix == 0)
                                 return;
                             if (choix == 1)
                                 ReglagesAudio::ouvrir (*moi->getPluginHolder());
                             else
                                 moi->handleMenuResult (choix);
                             // A reset builds a new editor and notification bar.
                             franciser (*moi);
                             moi->brancher();
                             if (choix == 4)
                                 moi->ajusterEcran();
                         });
    }

private:
    struct BoutonReglages : juce::TextButton, juce::ComponentListener
    {
        explicit BoutonReglages (juce::TextButton& b) : juce::TextButton (b.getButtonText()), original (&b)
        {
            b.setVisible (false);
            b.addComponentListener (this);
            if (auto* parent = b.getParentComponent())
                parent->addAndMakeVisible (this);
            setBounds (b.getBounds());
        }
        ~BoutonReglages() override
        {
            if (original != nullptr)
                original->removeComponentListener (this);
        }
        void componentMovedOrResized (juce::Component& c, bool, bool) override { setBounds (c.getBounds()); }
        juce::Component::SafePointer<juce::Component> original;
    };

    std::unique_ptr<BoutonReglages> boutonReglages;
    autonome::Reconnexion reconnexion { *this };
};

class ApplicationNimbra : public juce::JUCEApplication
{
public:
    ApplicationNimbra()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        proprietes.setStorageParameters (options);
        fichierReglages = options.getDefaultFile();
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        juce::LocalisedStrings::setCurrentMappings (
            new juce::LocalisedStrings (juce::String::fromUTF8 (TRADUCTIONS), false));

        verifierReglages();
        fenetre = std::make_unique<FenetreNimbra> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            proprietes.getUserSettings(), false);
        franciser (*fenetre);
        fenetre->brancher();
        fenetre->ajusterEcran();
        fenetre->setVisible (true);
    }

    void shutdown() override
    {
        fenetre = nullptr;
        proprietes.saveIfNeeded();
        juce::LocalisedStrings::setCurrentMappings (nullptr);
    }

    void systemRequestedQuit() override
    {
        if (fenetre != nullptr)
            fenetre->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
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
    // The settings JUCE's window reads at start: the file, parsed whole by JUCE's XML
    // parser, and the state it restores from "filterState". A file or a state that is
    // refused is put aside (a copy beside the file, nothing deleted) and the app
    // starts without it, saying why on standard error.
    void verifierReglages()
    {
        auto mettreDeCote = [this] (etat::Refus refus, bool copie)
        {
            const auto cote = fichierReglages.getSiblingFile (fichierReglages.getFileName() + ".refuse");
            const bool fait = copie ? fichierReglages.copyFileTo (cote) : fichierReglages.moveFileTo (cote);
            std::cerr << "Nimbra : réglages refusés (" << etat::raison (refus)
                      << ") : " << fichierReglages.getFullPathName();
            if (fait)
                std::cerr << " ; mis de côté dans " << cote.getFullPathName();
            std::cerr << std::endl;
            return fait;
        };

        if (fichierReglages.exists())
        {
            const auto refus = etat::verifierFichierXml (fichierReglages);
            // A file that cannot be moved aside is not given to JUCE: the settings of
            // this run then live in a temporary file.
            if (refus != etat::Refus::aucun && ! mettreDeCote (refus, false))
            {
                juce::PropertiesFile::Options provisoire;
                provisoire.applicationName = "Nimbra-provisoire";
                provisoire.filenameSuffix = ".settings";
                provisoire.folderName = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
                proprietes.setStorageParameters (provisoire);
            }
            if (refus != etat::Refus::aucun)
                return;
        }

        auto* reglages = proprietes.getUserSettings();
        if (reglages == nullptr || ! reglages->containsKey ("filterState"))
            return;
        const auto texte = reglages->getValue ("filterState");
        juce::MemoryBlock bloc;
        auto refus = etat::depuisBase64 (texte.toRawUTF8(), texte.getNumBytesAsUTF8(), bloc);
        if (refus == etat::Refus::aucun)
            refus = ReverbeProcessor::lireEtatVerifie (bloc.getData(), (int) bloc.getSize()).refus;
        if (refus == etat::Refus::aucun)
            return;
        mettreDeCote (refus, true);
        reglages->removeValue ("filterState");
        reglages->saveIfNeeded();
        // The all-users settings, which JUCE's window falls back on, read the same file
        // on Linux and still hold the value: both are read again from the file saved.
        proprietes.closeFiles();
    }

    juce::File fichierReglages;
    juce::ApplicationProperties proprietes;
    std::unique_ptr<FenetreNimbra> fenetre;
};

} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new ApplicationNimbra();
}

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "Fond.h"
#include "Palette.h"

#include <functional>
#include <memory>

class ReverbeProcessor;

// The plug-in's editor window, 1000 x 716: the controls bound to their parameters,
// the display, the frame painted over the background picture (logo, subtitle,
// controls panel, status bar), and a 33 ms timer that polls the processor and
// repaints only what changed. Its controls and display are nested classes, each
// defined in its own header of this folder.
class ReverbeEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    class Bouton;          // knob
    class Types;           // type selector
    class Synchro;         // Sync selector
    class Interrupteur;    // 100 % Wet switch
    class BoutonAuto;      // Auto button
    class Ecran;           // tail view and live view
    class MenuPrereglages; // preset bar of the header

    explicit ReverbeEditor (ReverbeProcessor&);
    ~ReverbeEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;

    // Editor sizes the user can choose (right-click on the background), as scales of
    // the 1000 x 716 layout. The choice is remembered for the user.
    static constexpr float ECHELLES[] = { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };
    float echelle() const { return echelleUtilisateur; }
    // The size drawn now: the user's choice, or a smaller one that tenirDans chose.
    float echelleAffichee() const { return echelleVue; }
    void choisirEchelle (float nouvelle, bool retenir);
    // Shrinks the editor to the largest of its sizes, not above the user's choice,
    // that fits in width x height pixels (the choice itself is kept).
    void tenirDans (int largeur, int hauteur);
    // The host's own display scale, combined with the user's choice.
    void setScaleFactor (float echelleDeLHote) override;
    // Whether the editor at size e (a scale of ECHELLES), with the frame of the window
    // around it, fits in the work area of the screen it is on; true off screen.
    bool tailleTient (float e) const;
    // The size menu: one item per size (ids 1, 2, …), the size shown ticked, the sizes
    // that do not fit the screen greyed out.
    juce::PopupMenu menuTaille() const;
    // Where the choice is kept (the user's configuration folder).
    static juce::PropertiesFile::Options optionsPreferences();

    // The texts of the status bar as they are drawn. With no Auto message the bar is
    // one line (`ligne`); otherwise `droite` (tempo and link) sits at the right and
    // the message at the left, after the "AUTO" prefix unless Auto failed.
    struct Statut
    {
        juce::String ligne;
        juce::String droite;
        juce::String message;
        bool prefixe = false;
        bool echec = false;
    };
    Statut statut() const;

    // Called with the component and area of every repaint the timer asks for (a
    // diagnostic hook; empty by default).
    std::function<void (juce::Component&, juce::Rectangle<int>)> temoinRepeint;

private:
    friend struct CadreEssai;

    void creerBoutons (juce::AudioProcessorValueTreeState& arbre);
    void creerCommandes (juce::AudioProcessorValueTreeState& arbre);
    void appliquerEchelle (float totale);
    void repeindre (juce::Component& c, juce::Rectangle<int> zone);
    void repeindreStatut();
    void appliquerCouleursInfobulles();
    void dessinerReglages (juce::Graphics&);
    void dessinerStatut (juce::Graphics&);

    ReverbeProcessor& processeur;
    std::unique_ptr<Ecran> ecran;
    std::unique_ptr<Types> types;
    std::unique_ptr<Bouton> boutonDuree;
    std::unique_ptr<Bouton> boutonPreDelai;
    std::unique_ptr<Bouton> boutonTaille;
    std::unique_ptr<Bouton> boutonAigus;
    std::unique_ptr<Bouton> boutonGraves;
    std::unique_ptr<Bouton> boutonLargeur;
    std::unique_ptr<Bouton> boutonDucking;
    std::unique_ptr<Bouton> boutonMix;
    std::unique_ptr<Synchro> selecteurSynchro;
    std::unique_ptr<Interrupteur> interrupteurWet;
    std::unique_ptr<BoutonAuto> boutonAuto;
    std::unique_ptr<MenuPrereglages> menuPrereglages;
    juce::String messageAuto;
    juce::LookAndFeel_V4 lafInfobulles;
    juce::TooltipWindow infobulles;
    bool relieVu = false;
    double tempoVu = -1.0;
    int synchroVu = 0;  // Sync choice and 100 % Wet state last drawn by the Pre-Delay
    bool wetVu = false; // and Mix knobs, whose texts and dimming follow them
    juce::Rectangle<int> zoneEntete, zoneTypes, zoneEcran, zoneReglages, zoneStatut;
    orvanel::theme::Suivi suivi;
    int compteurTheme = 0;
    std::unique_ptr<orvanel::decor::Fond> fond;
    float echelleUtilisateur = 1.0f;
    float echelleVue = 1.0f;
    float echelleHote = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbeEditor)
};

#pragma once

#include "PluginEditor.h"

#include "prereglages/PrereglagesUtilisateur.h"

#include <functional>

class ReverbeProcessor;

// The preset bar of the header: "‹" (previous), the current preset's name (a click
// opens the menu: factory presets, the user's, then "Enregistrer sous…",
// "Renommer…", "Supprimer…") and "›" (next). The name is marked "(modifié)" once a
// control has moved away from the preset. Loading a preset moves the parameters as
// host gestures; 100 % Wet is switched on by the preset that asks for it ("Retour
// d'effet") and left as it is by every other.
class ReverbeEditor::MenuPrereglages : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit MenuPrereglages (ReverbeProcessor&);
    ~MenuPrereglages() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Menu item ids: actions, then factory presets, then the user's.
    enum : int
    {
        ENREGISTRER = 1,
        RENOMMER = 2,
        SUPPRIMER = 3,
        USINE = 100,       // + index among the factory presets
        UTILISATEUR = 1000 // + index in the user's list
    };

    // The menu as it opens now (the user folder read again), and what an item does.
    juce::PopupMenu menu();
    void choisir (int id);

    void precedent();
    void suivant();

    // The text shown: "Voix rap", "Voix rap (modifié)", or "Préréglages" when none.
    juce::String libelle() const;
    bool modifie() const;

    // Called by the editor's timer: repaints when the "changed" mark comes or goes.
    void verifier();

    // The folder of the user's presets (the standard one unless a test sets another).
    juce::File dossier;

    // The dialogs, replaceable by tests. `demanderNom (titre, defaut, suite)` asks for a
    // name and calls `suite` with it unless cancelled; `confirmer (question, bouton,
    // suite)` calls `suite` when the user agrees; `informer (texte)` shows an error.
    std::function<void (const juce::String&, const juce::String&, std::function<void (juce::String)>)> demanderNom;
    std::function<void (const juce::String&, const juce::String&, std::function<void()>)> confirmer;
    std::function<void (const juce::String&)> informer;

    // The three parts, for the mouse and for tests.
    juce::Button& boutonPrecedent();
    juce::Button& boutonNom();
    juce::Button& boutonSuivant();

    // The files of the user folder skipped at the last reading, each with its reason.
    const juce::StringArray& ignores() const { return liste.ignores; }

private:
    class Partie;

    void charger (const juce::String& nomPrereglage, bool utilisateur, const prereglages::Valeurs& v);
    void devenirCourant (const juce::String& nomPrereglage, bool utilisateur);
    void enregistrerSous();
    void enregistrer (const juce::String& nomPrereglage, bool confirme);
    void renommer();
    void supprimer();
    void lireDossier();
    int indiceCourant() const; // in factory-then-user order, -1 when none
    void allerA (int indice);

    ReverbeProcessor& processeur;
    prereglages::utilisateur::Liste liste;
    std::unique_ptr<Partie> gauche, nom, droite;
    bool modifieVu = false;

    JUCE_DECLARE_NON_COPYABLE (MenuPrereglages)
};

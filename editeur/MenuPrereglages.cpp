/*
 * Shows the current preset's name between two arrows and handles loading, saving, renaming and
 * deleting. Arrows and menu entries both lead to choisir, then charger, which sets the parameters
 * and has devenirCourant record the result in processeur.prereglageCourant. liste holds the latest
 * reading of the user folder; menu ids and indices point into it, so the folder is read before
 * they are worked out. Dialogs go through demanderNom, confirmer and informer and answer later, so
 * the continuations hold a SafePointer in case the component is gone by then.
 */
#include "MenuPrereglages.h"

#include "Apparence.h"
#include "Palette.h"
#include "processeur/PluginProcessor.h"
#include "ressources/Utf8.h"

namespace
{
using utf8::u8;

juce::String guillemets (const juce::String& nom)
{
    return u8 ("« ") + nom + u8 (" »");
}

// The dialogs as the editor shows them: JUCE's alert windows, in French, modal over
// the editor but never blocking the message loop.
void demanderNomParDefaut (juce::Component* parent, const juce::String& titre, const juce::String& defaut,
                           std::function<void (juce::String)> suite)
{
    // No owner is needed: the final true passed to enterModalState makes JUCE delete the window
    // once it is dismissed, after the callback has read its text.
    auto* w = new juce::AlertWindow (titre, u8 ("Nom du préréglage :"), juce::MessageBoxIconType::NoIcon, parent);
    w->addTextEditor ("nom", defaut);
    w->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    w->addButton ("Annuler", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    w->enterModalState (true,
                        juce::ModalCallbackFunction::create (
                            [w, suite = std::move (suite)] (int r)
                            {
                                // Only OK returns 1. Cancel and Escape end the dialog without
                                // calling suite.
                                if (r == 1)
                                    suite (w->getTextEditorContents ("nom").trim());
                            }),
                        true);
}

void confirmerParDefaut (juce::Component* parent, const juce::String& question, const juce::String& bouton,
                         std::function<void()> suite)
{
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, u8 ("Préréglages"), question, bouton,
                                        "Annuler", parent,
                                        juce::ModalCallbackFunction::create (
                                            [suite = std::move (suite)] (int r)
                                            {
                                                if (r != 0)
                                                    suite();
                                            }));
}
} // namespace

// One of the three parts: an arrow or the name, drawn in the header's colours.
class ReverbeEditor::MenuPrereglages::Partie : public juce::Button
{
public:
    // The text is a function called at each paint, so a repaint is enough to bring the name up to
    // date.
    Partie (const juce::String& nomPartie, std::function<juce::String()> texteAffiche, bool fleche)
        : juce::Button (nomPartie), texte (std::move (texteAffiche)), estFleche (fleche)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setWantsKeyboardFocus (false);
    }

    void paintButton (juce::Graphics& g, bool survol, bool enfonce) override
    {
        // The parts use SOMBRE whatever palette is current, unlike the popup menu, which takes
        // paletteActuelle.
        const auto& pal = SOMBRE;
        const auto r = getLocalBounds().toFloat().reduced (0.5f);
        // Half the height gives fully rounded ends, and turns the arrows, which resized makes
        // square, into circles.
        const float coin = r.getHeight() / 2.0f;
        g.setColour (enfonce ? pal.bordure : (survol ? pal.fondControle.brighter (0.15f) : pal.fondControle));
        g.fillRoundedRectangle (r, coin);
        g.setColour (survol ? pal.accent.withAlpha ((juce::uint8) 0x99) : pal.bordure);
        g.drawRoundedRectangle (r, coin, 1.0f);
        g.setColour (estFleche ? pal.texteSecondaire : pal.texte);
        g.setFont (estFleche ? police (14.0f, true) : police (11.5f, true));
        g.drawFittedText (texte(), getLocalBounds().reduced (estFleche ? 0 : 10, 0), juce::Justification::centred, 1,
                          0.8f);
    }

private:
    std::function<juce::String()> texte;
    bool estFleche;
};

ReverbeEditor::MenuPrereglages::MenuPrereglages (ReverbeProcessor& p)
    : dossier (prereglages::utilisateur::dossier()), processeur (p)
{
    gauche = std::make_unique<Partie> (
        "precedent", [] { return u8 ("‹"); }, true);
    droite = std::make_unique<Partie> (
        "suivant", [] { return u8 ("›"); }, true);
    nom = std::make_unique<Partie> (
        "nom", [this] { return libelle() + u8 ("  ▾"); }, false);
    gauche->setTooltip (u8 ("Préréglage précédent"));
    droite->setTooltip (u8 ("Préréglage suivant"));
    gauche->onClick = [this] { precedent(); };
    droite->onClick = [this] { suivant(); };
    nom->onClick = [this]
    {
        // menu reads the folder again, so the ids it hands out match liste when the choice comes
        // back.
        auto m = menu();
        // Applied at each opening, so the menu follows a palette changed since the last one.
        menuNimbra.appliquer (*paletteActuelle);
        m.setLookAndFeel (&menuNimbra);
        m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (nom.get()),
                         [moi = juce::Component::SafePointer<MenuPrereglages> (this)] (int id)
                         {
                             // An id of 0 means the menu was closed without a choice.
                             if (moi != nullptr && id > 0)
                                 moi->choisir (id);
                         });
    };
    for (auto* partie : { gauche.get(), nom.get(), droite.get() })
        addAndMakeVisible (*partie);

    demanderNom = [this] (const juce::String& titre, const juce::String& defaut, std::function<void (juce::String)> s)
    { demanderNomParDefaut (this, titre, defaut, std::move (s)); };
    confirmer = [this] (const juce::String& question, const juce::String& bouton, std::function<void()> s)
    { confirmerParDefaut (this, question, bouton, std::move (s)); };
    informer = [this] (const juce::String& texte)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, u8 ("Préréglages"), texte, "OK",
                                                this);
    };
    // Starts from the real state, so the first call of verifier does not take an already modified
    // preset for a change.
    modifieVu = modifie();
}

ReverbeEditor::MenuPrereglages::~MenuPrereglages() = default;

juce::Button& ReverbeEditor::MenuPrereglages::boutonPrecedent()
{
    return *gauche;
}

juce::Button& ReverbeEditor::MenuPrereglages::boutonNom()
{
    return *nom;
}

juce::Button& ReverbeEditor::MenuPrereglages::boutonSuivant()
{
    return *droite;
}

void ReverbeEditor::MenuPrereglages::resized()
{
    auto r = getLocalBounds();
    const int h = r.getHeight();
    // Each arrow takes a square as wide as the component is high. At 200 by 24 this leaves 152 for
    // the name, or 144 after the 4-pixel gaps.
    gauche->setBounds (r.removeFromLeft (h));
    droite->setBounds (r.removeFromRight (h));
    nom->setBounds (r.reduced (4, 0));
}

void ReverbeEditor::MenuPrereglages::paint (juce::Graphics&) {}

juce::String ReverbeEditor::MenuPrereglages::libelle() const
{
    const auto& c = processeur.prereglageCourant;
    // An empty name stands for no current preset, and the general title is shown instead.
    if (c.nom.isEmpty())
        return u8 ("Préréglages");
    return modifie() ? c.nom + u8 (" (modifié)") : c.nom;
}

bool ReverbeEditor::MenuPrereglages::modifie() const
{
    const auto& c = processeur.prereglageCourant;
    // Compares the parameters with the values kept when the preset became current, so setting them
    // back by hand also clears the modified mark.
    return c.nom.isNotEmpty() && ! prereglages::correspond (processeur.parametres(), c.valeurs);
}

void ReverbeEditor::MenuPrereglages::verifier()
{
    const bool m = modifie();
    // Only a change of state repaints the name, so frequent calls cost no more than the
    // comparison.
    if (m != modifieVu)
    {
        modifieVu = m;
        nom->repaint();
    }
}

void ReverbeEditor::MenuPrereglages::lireDossier()
{
    liste = prereglages::utilisateur::lister (dossier);
}

juce::PopupMenu ReverbeEditor::MenuPrereglages::menu()
{
    lireDossier();
    const auto& c = processeur.prereglageCourant;
    juce::PopupMenu m;
    m.addSectionHeader (u8 ("Préréglages d'usine"));
    const auto& usine = prereglages::liste();
    for (size_t i = 0; i < usine.size(); ++i)
    {
        const auto n = juce::String::fromUTF8 (usine[i].nom);
        // The id is the list position added to USINE, which choisir subtracts again. The
        // utilisateur flag keeps a factory preset from being ticked when a user preset of the same
        // name is current.
        m.addItem (USINE + (int) i, n, true, ! c.utilisateur && c.nom == n);
    }
    m.addSectionHeader (u8 ("Mes préréglages"));
    // Informative lines share the id -1 and are disabled, so they cannot be chosen.
    if (liste.prereglages.empty())
        m.addItem (-1, u8 ("(aucun pour l'instant)"), false, false);
    for (size_t i = 0; i < liste.prereglages.size(); ++i)
    {
        const auto& n = liste.prereglages[i].nom;
        m.addItem (UTILISATEUR + (int) i, n, true, c.utilisateur && c.nom == n);
    }
    for (const auto& ignore : liste.ignores)
        m.addItem (-1, u8 ("illisible, ignoré : ") + ignore, false, false);
    m.addSeparator();
    m.addItem (ENREGISTRER, u8 ("Enregistrer sous…"));
    m.addItem (RENOMMER, u8 ("Renommer…"), c.utilisateur);
    m.addItem (SUPPRIMER, u8 ("Supprimer…"), c.utilisateur);
    return m;
}

// A user id is a position in liste, so liste must still be the reading from which the id was made.
// An id outside all the ranges does nothing.
void ReverbeEditor::MenuPrereglages::choisir (int id)
{
    const auto& usine = prereglages::liste();
    if (id == ENREGISTRER)
        enregistrerSous();
    else if (id == RENOMMER)
        renommer();
    else if (id == SUPPRIMER)
        supprimer();
    else if (id >= USINE && id < USINE + (int) usine.size())
        charger (juce::String::fromUTF8 (usine[(size_t) (id - USINE)].nom), false,
                 prereglages::valeurs (usine[(size_t) (id - USINE)]));
    else if (id >= UTILISATEUR && id < UTILISATEUR + (int) liste.prereglages.size())
        charger (liste.prereglages[(size_t) (id - UTILISATEUR)].nom, true,
                 liste.prereglages[(size_t) (id - UTILISATEUR)].valeurs);
}

void ReverbeEditor::MenuPrereglages::charger (const juce::String& nomPrereglage, bool utilisateur,
                                              const prereglages::Valeurs& v)
{
    // The parameters must be set first, because devenirCourant reads them back.
    prereglages::appliquer (processeur.parametres(), v);
    devenirCourant (nomPrereglage, utilisateur);
}

// The settings as they now stand become the current preset's, under its name.
void ReverbeEditor::MenuPrereglages::devenirCourant (const juce::String& nomPrereglage, bool utilisateur)
{
    auto& c = processeur.prereglageCourant;
    c.nom = nomPrereglage;
    c.utilisateur = utilisateur;
    // Taking the values from the parameters means modifie later compares with what they really
    // hold, even if they adjusted a value when it was applied.
    c.valeurs = prereglages::valeursActuelles (processeur.parametres());
    modifieVu = false;
    nom->repaint();
}

// Numbers the factory presets first and the user's after them: with 10 factory presets, the third
// user preset is 12. Returns -1 without a current preset or when its name is no longer in the
// list.
int ReverbeEditor::MenuPrereglages::indiceCourant() const
{
    const auto& c = processeur.prereglageCourant;
    if (c.nom.isEmpty())
        return -1;
    const auto& usine = prereglages::liste();
    if (! c.utilisateur)
    {
        for (size_t i = 0; i < usine.size(); ++i)
            if (juce::String::fromUTF8 (usine[i].nom) == c.nom)
                return (int) i;
        return -1;
    }
    for (size_t i = 0; i < liste.prereglages.size(); ++i)
        if (liste.prereglages[i].nom == c.nom)
            return (int) (usine.size() + i);
    return -1;
}

void ReverbeEditor::MenuPrereglages::allerA (int indice)
{
    const auto& usine = prereglages::liste();
    const int n = (int) (usine.size() + liste.prereglages.size());
    // Wraps at both ends. The second modulo is needed because % keeps the sign in C++: with n =
    // 12, -1 becomes 11 and 12 becomes 0.
    indice = ((indice % n) + n) % n;
    if (indice < (int) usine.size())
        choisir (USINE + indice);
    else
        choisir (UTILISATEUR + indice - (int) usine.size());
}

void ReverbeEditor::MenuPrereglages::precedent()
{
    // Read again at each step, so files added or removed since the last one are taken into
    // account.
    lireDossier();
    const int i = indiceCourant();
    // Without a current preset this goes to the last one; i - 1 would give -2 and land on the one
    // before it.
    allerA (i < 0 ? -1 : i - 1);
}

void ReverbeEditor::MenuPrereglages::suivant()
{
    lireDossier();
    // Without a current preset, -1 + 1 gives 0, the first one.
    allerA (indiceCourant() + 1);
}

void ReverbeEditor::MenuPrereglages::enregistrerSous()
{
    const auto& c = processeur.prereglageCourant;
    // A user preset's own name is suggested, so saving over it takes only a confirmation. A
    // factory preset starts with an empty field.
    demanderNom (u8 ("Enregistrer le préréglage"), c.utilisateur ? c.nom : juce::String(),
                 [moi = juce::Component::SafePointer<MenuPrereglages> (this)] (const juce::String& n)
                 {
                     if (moi != nullptr)
                         moi->enregistrer (n, false);
                 });
}

// Runs in up to two passes. When the file exists and confirme is false, it asks and returns, and
// the answer calls it again with true, which checks the name once more and then writes.
void ReverbeEditor::MenuPrereglages::enregistrer (const juce::String& n, bool confirme)
{
    if (const auto refus = prereglages::utilisateur::refusNom (n); refus.isNotEmpty())
    {
        informer (u8 ("Impossible d'enregistrer : ") + refus + ".");
        return;
    }
    if (! confirme && prereglages::utilisateur::fichier (dossier, n).exists())
    {
        confirmer (u8 ("Le préréglage ") + guillemets (n) + u8 (" existe déjà. Le remplacer ?"), "Remplacer",
                   [moi = juce::Component::SafePointer<MenuPrereglages> (this), n]
                   {
                       if (moi != nullptr)
                           moi->enregistrer (n, true);
                   });
        return;
    }
    juce::MemoryBlock etat;
    processeur.getStateInformation (etat);
    if (const auto erreur = prereglages::utilisateur::enregistrer (dossier, n, etat, true); erreur.isNotEmpty())
    {
        informer (u8 ("Impossible d'enregistrer : ") + erreur + ".");
        return;
    }
    // Reached only after a successful write, so a refusal or an error leaves the current preset as
    // it was.
    devenirCourant (n, true);
}

void ReverbeEditor::MenuPrereglages::renommer()
{
    const auto& c = processeur.prereglageCourant;
    // The menu greys this command out for other presets, but the check also covers calls that do
    // not come from the menu.
    if (! c.utilisateur || c.nom.isEmpty())
        return;
    demanderNom (u8 ("Renommer ") + guillemets (c.nom), c.nom,
                 [moi = juce::Component::SafePointer<MenuPrereglages> (this)] (const juce::String& n)
                 {
                     if (moi == nullptr)
                         return;
                     // Fetched again when the answer arrives, since this method has returned long
                     // before. The preset renamed is the one current at that moment.
                     auto& courant = moi->processeur.prereglageCourant;
                     const auto erreur = prereglages::utilisateur::renommer (moi->dossier, courant.nom, n);
                     if (erreur.isNotEmpty())
                     {
                         moi->informer (u8 ("Impossible de renommer : ") + erreur + ".");
                         return;
                     }
                     // Only the name changes. The stored values stay, so a modified preset still
                     // shows as modified.
                     courant.nom = n;
                     moi->nom->repaint();
                 });
}

void ReverbeEditor::MenuPrereglages::supprimer()
{
    const auto& c = processeur.prereglageCourant;
    if (! c.utilisateur || c.nom.isEmpty())
        return;
    confirmer (u8 ("Supprimer le préréglage ") + guillemets (c.nom) + u8 (" ? Son fichier sera effacé."), "Supprimer",
               [moi = juce::Component::SafePointer<MenuPrereglages> (this)]
               {
                   if (moi == nullptr)
                       return;
                   auto& courant = moi->processeur.prereglageCourant;
                   const auto erreur = prereglages::utilisateur::supprimer (moi->dossier, courant.nom);
                   if (erreur.isNotEmpty())
                   {
                       moi->informer (u8 ("Impossible de supprimer : ") + erreur + ".");
                       return;
                   }
                   // Emptying the name makes the label fall back to the general title. The
                   // parameters are not touched, so the sound stays. modifieVu becomes false
                   // because modifie is false without a name.
                   courant = {};
                   moi->modifieVu = false;
                   moi->nom->repaint();
               });
}

/*
 * Builds the plug-in's editor window on a fixed 1000 x 716 layout, paints what lies between its
 * child components and keeps them all in step with the processor. The constructor creates the
 * background and every child before setting the size, because the layout places them all, and
 * starts the timer last. From then on the timer compares the processor's state with the values
 * last seen and asks for a repaint of just the zones that differ. What is drawn straight on the
 * background takes its colours from SOMBRE, while the controls panel follows the shared
 * paletteActuelle. The scale on screen is a product of the user's and the host's factors, and is
 * applied in one place.
 */
#include "PluginEditor.h"

#include "Apparence.h"
#include "Bouton.h"
#include "BoutonAuto.h"
#include "DecorClair.h"
#include "Ecran.h"
#include "Interrupteur.h"
#include "Logo.h"
#include "MenuPrereglages.h"
#include "SelecteurSynchro.h"
#include "Types.h"
#include "processeur/PluginProcessor.h"
#include "reverbe/Parametres.h"
#include "ressources/Utf8.h"

#include <algorithm>
#include <cmath>

namespace
{
using utf8::u8;

// Help texts shown as tooltips.
const char* const AIDE_ECRAN =
    "À gauche, LA QUEUE : le son (la barre grise), le Pre-Delay (l'attente), les premières "
    "réflexions, puis la queue qui s'éteint en Decay secondes — le grave (en orange) et "
    "l'aigu (%COULEUR%) à leur propre vitesse ; le petit volume en haut à droite grandit avec Size. "
    "À droite, EN DIRECT : ton son (gris) et la réverbe (bleu) des 3 dernières secondes, et ce "
    "que le Ducking retire pendant que tu joues.";
// These literals hold accented characters as UTF-8. They go through u8() before becoming a
// juce::String, whose plain const char* constructor is meant for ASCII only.
const char* const AIDE_TYPE =
    "Le Type, le caractère de la réverbe. ROOM : une petite pièce, proche et naturelle "
    "(batterie, guitare). PLATE : une plaque, dense et brillante, le son des voix et des caisses claires. HALL : "
    "une grande salle, ample (nappes, piano, chœurs). VOCAL : douce et sans boue, faite pour poser une voix "
    "(rap, chant).";
const char* const AIDE_DUREE =
    "Decay : la durée de la queue (le temps qu'elle met à perdre 60 dB, mesuré vers 1 kHz). "
    "Court (0,5 à 1,2 s) pour une voix rap ou une batterie, moyen (1,5 à 2,5 s) pour une voix "
    "chantée, long (3 s et plus) pour des nappes.";
const char* const AIDE_PREDELAI =
    "Pre-Delay : l'attente entre ton son et le début de la réverbe. Quelques dizaines de ms gardent "
    "le son net devant, la réverbe derrière. Avec Sync, il suit le tempo.";
const char* const AIDE_TAILLE =
    "Size : la taille de l'espace (la distance entre les échos). Petit : serré ; grand : ample. Avec "
    "un Decay très court, la taille reste raisonnable pour que la queue reste dense.";
const char* const AIDE_AIGUS =
    "High Cut : coupe l'aigu de ce qui entre dans la réverbe — la queue est plus sombre, elle ne "
    "siffle pas. Vers 6 à 9 kHz sur une voix.";
const char* const AIDE_GRAVES =
    "Low Cut : retire le grave de la réverbe (pas de ton son) — la queue ne fait pas de boue. "
    "200 Hz par défaut ; plus haut sur une basse ou un kick.";
const char* const AIDE_LARGEUR = "Width : la largeur de la réverbe. 100 % = très large ; 0 % = au centre (mono).";
const char* const AIDE_DUCKING =
    "Ducking : la réverbe baisse pendant que ton son joue et remonte dans les silences — la voix "
    "reste claire, la réverbe s'entend entre les phrases. À 100 % : 20 dB de moins pendant que tu "
    "chantes.";
const char* const AIDE_MIX = "Mix : le mélange entre ton son et la réverbe (sur la piste : 15 à 30 %). DRY = sans "
                             "réverbe, WET = la réverbe seule.";
const char* const AIDE_SYNCHRO =
    "Sync : le Pre-Delay suit le tempo du morceau (une valeur de note : 1/32, 1/16…). Sur une voix rap, "
    "1/32 ou 1/16 laisse passer chaque mot avant la réverbe : la diction reste nette. Off : le Pre-Delay en "
    "ms (le bouton).";
const char* const AIDE_WET = "100 % Wet : la réverbe seule, sans ton son — pour une piste de retour d'effet (bus), où "
                             "tu envoies plusieurs pistes. Sur une piste normale, laisse-le éteint et règle le Mix.";
const char* const AIDE_AUTO_1 =
    "Auto : lance la lecture et clique. Il écoute ta piste 6 secondes, puis règle les boutons "
    "d'après le son. Clique encore pour revenir aux réglages d'avant.";
// Begins with a space because it is appended directly to AIDE_AUTO_1 to form a single tooltip.
const char* const AIDE_AUTO_2 =
    " Il reconnaît l'instrument (le nom de la piste, sinon le son) et suit le tempo du morceau.";

const char* const AIDE_PREREGLAGES =
    "Préréglages : ceux d'usine, puis les tiens (un fichier chacun dans ~/.local/share/Nimbra, partagés "
    "par tous les formats et nimbra-render). ‹ et › passent au précédent et au suivant. « Retour d'effet » "
    "allume 100 % Wet ; les autres le laissent comme il est.";

// Drawn 131 pixels right of the header's left edge, so from x = 147. The preset bar starts at x =
// 528, which leaves 381 pixels; a longer text would run under the bar.
const char* const SOUS_TITRE = "la réverbe : de la petite pièce à la grande salle, simple et propre";

// The display's help, naming the colour the high band is drawn in (the palette's
// text colour: near-black on the light palette, white on the dark one).
juce::String aideEcran (const Palette& pal)
{
    // The word is chosen from the brightness of the palette's text colour, so a change to that
    // colour carries into the help by itself.
    const auto couleur = pal.texte.getPerceivedBrightness() < 0.5f ? "en noir" : "en blanc";
    return u8 (AIDE_ECRAN).replace ("%COULEUR%", couleur);
}

// Rounds to a whole number for display only: 49.6 reads "50 %". The parameter keeps its full
// precision.
juce::String pourcents (double v)
{
    return juce::String (juce::roundToInt (v)) + " %";
}

} // namespace

// The theme callback is handed over before any child exists. That works because Suivi's
// constructor only stores and registers it; the first call can come only from a later theme change
// or from the timer.
ReverbeEditor::ReverbeEditor (ReverbeProcessor& p)
    : juce::AudioProcessorEditor (p), processeur (p), infobulles (this, 500),
      suivi (
          [this] (bool)
          {
              // The flag is ignored: both system themes lead to CLAIR. The callback still matters,
              // as it resets the shared pointer and refreshes the tooltip colours.
              paletteActuelle = &CLAIR;
              appliquerCouleursInfobulles();
              infobulles.sendLookAndFeelChange();
              repaint();
          })
{
    // Must come before the children: the display's tooltip just below already reads the shared
    // palette, which is SOMBRE when the process loads.
    paletteActuelle = &CLAIR;
    // Needed before setSize, since the layout hands the shadow-casting panels to this object.
    fond = std::make_unique<orvanel::decor::Fond> (decorclair::donnees, (size_t) decorclair::donneesSize);

    auto& arbre = processeur.parametres();

    ecran = std::make_unique<Ecran> (processeur);
    ecran->setTooltip (aideEcran (*paletteActuelle));
    // The display keeps the background of its rounded corners in its own picture, so
    // that its frequent repaints need nothing drawn beneath it.
    ecran->dessinerDessous = [this] (juce::Graphics& g)
    {
        // Shifts the drawing so that the editor's background lines up with the display. With the
        // display at (16, 124), the origin moves by (-16, -124), and the editor's pixel (16, 124)
        // lands on the display's (0, 0).
        g.addTransform (juce::AffineTransform::translation ((float) -ecran->getX(), (float) -ecran->getY()));
        fond->dessiner (g, getWidth(), getHeight());
    };
    // JUCE paints nothing beneath an opaque component, so the display has to fill every one of its
    // pixels, corners included. dessinerDessous supplies those corners.
    ecran->setOpaque (true);
    addAndMakeVisible (*ecran);

    // getParameter returns null for an unknown id and the result is dereferenced at once, so the
    // ids used here and in creerCommandes must exist in the processor's parameter tree.
    types = std::make_unique<Types> (*arbre.getParameter ("type"));
    types->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    types->setTooltip (u8 (AIDE_TYPE));
    addAndMakeVisible (*types);

    // The knobs come first although two of them depend on the Sync selector and the Wet switch.
    // Their lambdas look these up at each call and test for null, so the order of creation does
    // not matter to them.
    creerBoutons (arbre);
    creerCommandes (arbre);

    setOpaque (true); // the background picture covers every pixel
    // Calls resized() synchronously, which places all the children; a child created after this
    // line would be missing at that layout.
    setSize (1000, 716);
    {
        juce::PropertiesFile preferences (optionsPreferences());
        // The saved scale is accepted only when it matches an entry of ECHELLES within 0.001. A
        // missing file gives 1.0, and a value matching no entry leaves echelleUtilisateur as it
        // was initialised.
        const auto retenue = (float) preferences.getDoubleValue ("echelle", 1.0);
        for (auto e : ECHELLES)
            if (std::abs (e - retenue) < 0.001f)
                echelleUtilisateur = e;
    }
    echelleVue = echelleUtilisateur;
    appliquerEchelle (echelleUtilisateur * echelleHote);

    infobulles.setLookAndFeel (&lafInfobulles);
    // The tooltip is a child of the editor with rounded corners: what lies outside
    // them is the editor, drawn beneath (an opaque tooltip would leave those pixels
    // undefined, black on screen).
    infobulles.setOpaque (false);
    paletteActuelle = &CLAIR;
    appliquerCouleursInfobulles();
    infobulles.sendLookAndFeelChange();
    repaint();

    // About 30 ticks a second. Started last because timerCallback uses the children without
    // testing for null.
    startTimer (33);
}

ReverbeEditor::~ReverbeEditor()
{
    // Stopped before the members go, as the callback dereferences the child components.
    stopTimer();
    // Detaches the tooltip window from lafInfobulles while both are still alive; JUCE requires
    // that no component still uses a look-and-feel when it is destroyed.
    infobulles.setLookAndFeel (nullptr);
}

// The eight knobs, with their tooltips and the Pre-Delay and Mix knobs' ties to
// Sync and 100 % Wet.
void ReverbeEditor::creerBoutons (juce::AudioProcessorValueTreeState& arbre)
{
    // Where the ends of a range are figures, their labels come from texteBorne through the
    // parameter's index, so they follow the parameter's definition. Size, Width and Mix pass fixed
    // words instead.
    boutonDuree = std::make_unique<Bouton> (
        arbre, "duree", "DECAY", true, [] (double v) { return secondes (v); }, texteBorne (reverbe::iDuree, false),
        texteBorne (reverbe::iDuree, true), "le temps que met la queue à s'éteindre");
    boutonPreDelai = std::make_unique<Bouton> (
        arbre, "predelai", "PRE-DELAY", false, [] (double v) { return millisecondes (v); },
        texteBorne (reverbe::iPredelai, false), texteBorne (reverbe::iPredelai, true), nullptr);
    boutonTaille = std::make_unique<Bouton> (arbre, "taille", "SIZE", false, pourcents, "PETIT", "GRAND", nullptr);
    boutonAigus = std::make_unique<Bouton> (
        arbre, "aigus", "HIGH CUT", false, [] (double v) { return hertz (v); }, texteBorne (reverbe::iAigus, false),
        texteBorne (reverbe::iAigus, true), nullptr);
    boutonGraves = std::make_unique<Bouton> (
        arbre, "graves", "LOW CUT", false, [] (double v) { return hertz (v); }, texteBorne (reverbe::iGraves, false),
        texteBorne (reverbe::iGraves, true), nullptr);
    boutonLargeur = std::make_unique<Bouton> (arbre, "largeur", "WIDTH", false, pourcents, "MONO", "LARGE", nullptr);
    boutonDucking =
        std::make_unique<Bouton> (arbre, "ducking", "DUCKING", false, pourcents, texteBorne (reverbe::iDucking, false),
                                  texteBorne (reverbe::iDucking, true), nullptr);
    boutonMix = std::make_unique<Bouton> (arbre, "mix", "MIX", false, pourcents, "DRY", "WET", nullptr);

    boutonDuree->setTooltip (u8 (AIDE_DUREE));
    boutonPreDelai->setTooltip (u8 (AIDE_PREDELAI));
    boutonTaille->setTooltip (u8 (AIDE_TAILLE));
    boutonAigus->setTooltip (u8 (AIDE_AIGUS));
    boutonGraves->setTooltip (u8 (AIDE_GRAVES));
    boutonLargeur->setTooltip (u8 (AIDE_LARGEUR));
    boutonDucking->setTooltip (u8 (AIDE_DUCKING));
    boutonMix->setTooltip (u8 (AIDE_MIX));

    // With Sync on, Pre-Delay follows the tempo: the knob is dimmed and shows the
    // note value's length at the current tempo.
    boutonPreDelai->inactif = [this] { return selecteurSynchro != nullptr && selecteurSynchro->choix > 0; };
    boutonPreDelai->texteImpose = [this]
    {
        // Choice 0 is Off: the empty string then means that no text is imposed.
        if (selecteurSynchro == nullptr || selecteurSynchro->choix <= 0)
            return juce::String();
        // Caps the choice at the last entry of the note table, so the index stays valid whatever
        // the selector holds.
        const int note = std::min (selecteurSynchro->choix, reverbe::NB_NOTES - 1);
        // Recomputed at each call from the host's tempo, or its substitute when the host gives
        // none. A plain 1/16 at 120 BPM, for example, lasts 125 ms.
        return millisecondes (reverbe::dureeNoteMs (note, reverbe::tempoEffectif (processeur.tempoHote())));
    };
    // With 100 % Wet on, Mix no longer applies.
    boutonMix->inactif = [this] { return interrupteurWet != nullptr && interrupteurWet->actif; };
    boutonMix->texteImpose = [this]
    { return interrupteurWet != nullptr && interrupteurWet->actif ? juce::String ("100 %") : juce::String(); };

    for (auto* b : { boutonDuree.get(), boutonPreDelai.get(), boutonTaille.get(), boutonAigus.get(), boutonGraves.get(),
                     boutonLargeur.get(), boutonDucking.get(), boutonMix.get() })
        addAndMakeVisible (*b);
}

// Sync selector, 100 % Wet switch and Auto button.
void ReverbeEditor::creerCommandes (juce::AudioProcessorValueTreeState& arbre)
{
    selecteurSynchro = std::make_unique<Synchro> (*arbre.getParameter ("synchro"));
    selecteurSynchro->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    selecteurSynchro->setTooltip (u8 (AIDE_SYNCHRO));
    addAndMakeVisible (*selecteurSynchro);

    interrupteurWet = std::make_unique<Interrupteur> (*arbre.getParameter ("toutwet"));
    interrupteurWet->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    interrupteurWet->setTooltip (u8 (AIDE_WET));
    addAndMakeVisible (*interrupteurWet);

    boutonAuto = std::make_unique<BoutonAuto> (processeur);
    boutonAuto->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    boutonAuto->setTooltip (u8 (AIDE_AUTO_1) + u8 (AIDE_AUTO_2));
    // Brings the button in line with the processor before it is first shown, since an Auto run may
    // already be under way when the editor opens.
    boutonAuto->majEtat();
    // Repaints the status line right after a click. The message itself is copied by the timer, so
    // new text can follow one tick later.
    boutonAuto->surClic = [this] { repeindreStatut(); };
    addAndMakeVisible (*boutonAuto);

    menuPrereglages = std::make_unique<MenuPrereglages> (processeur);
    menuPrereglages->boutonNom().setTooltip (u8 (AIDE_PREREGLAGES));
    addAndMakeVisible (*menuPrereglages);
}

// Only writes the colours into the look-and-feel. Callers follow it with sendLookAndFeelChange so
// that the tooltip window takes them into account.
void ReverbeEditor::appliquerCouleursInfobulles()
{
    const auto& pal = *paletteActuelle;
    // The display's help names a colour, so it is rebuilt with the palette. The test covers a call
    // made before the display has been created.
    if (ecran != nullptr)
        ecran->setTooltip (aideEcran (pal));
    lafInfobulles.setColour (juce::TooltipWindow::backgroundColourId, pal.fondInfobulle);
    lafInfobulles.setColour (juce::TooltipWindow::textColourId, pal.texte);
    lafInfobulles.setColour (juce::TooltipWindow::outlineColourId, pal.bordure);
}

// ------------------------------------------------------------------ size

juce::PropertiesFile::Options ReverbeEditor::optionsPreferences()
{
    // Reading and saving both go through these options, which is what makes them meet in the same
    // file. On Linux, JUCE resolves the folder against the user's home.
    juce::PropertiesFile::Options o;
    o.applicationName = "Nimbra";
    o.folderName = ".config/Nimbra";
    o.filenameSuffix = "settings";
    o.osxLibrarySubFolder = "Application Support";
    // A negative delay turns off JUCE's timed saving: the file is written by saveIfNeeded, or when
    // the PropertiesFile is destroyed with changes pending.
    o.millisecondsBeforeSaving = -1;
    return o;
}

// The base class is named explicitly because this class overrides setScaleFactor. An unqualified
// call would enter the override, which calls back here, and recurse without end.
void ReverbeEditor::appliquerEchelle (float totale)
{
    // The layout stays 1000 x 716: the whole editor is drawn through a scale.
    juce::AudioProcessorEditor::setScaleFactor (totale);
}

void ReverbeEditor::setScaleFactor (float echelleDeLHote)
{
    // Zero or a negative factor counts as 1, since it multiplies every size. A user scale of 1.25
    // on a host factor of 2 gives 2.5 in total.
    echelleHote = echelleDeLHote > 0.0f ? echelleDeLHote : 1.0f;
    appliquerEchelle (echelleUtilisateur * echelleHote);
}

// Sets both the wanted scale and the one on show. `retenir` decides whether the choice is also
// kept for later editors.
void ReverbeEditor::choisirEchelle (float nouvelle, bool retenir)
{
    echelleUtilisateur = nouvelle;
    echelleVue = nouvelle;
    appliquerEchelle (echelleUtilisateur * echelleHote);
    if (retenir)
    {
        // Opened just for this write: the file is read again first, so other keys in it are
        // preserved.
        juce::PropertiesFile preferences (optionsPreferences());
        preferences.setValue ("echelle", (double) nouvelle);
        preferences.saveIfNeeded();
    }
}

// Shows the largest listed scale that is no greater than the user's and fits the given space.
// echelleUtilisateur is left untouched, so a later call with more room can grow the view back.
void ReverbeEditor::tenirDans (int largeur, int hauteur)
{
    // The smallest entry is the fallback even if it does not fit. The loop keeps the last match,
    // so ECHELLES must be in ascending order. With a host factor of 1 and 1100 x 800 available,
    // 1.25 needs 1250 x 895 and is passed over, while 1.0 needs 1000 x 716 and fits.
    float retenue = ECHELLES[0];
    for (auto e : ECHELLES)
        if (e <= echelleUtilisateur && 1000.0f * e * echelleHote <= (float) largeur
            && 716.0f * e * echelleHote <= (float) hauteur)
            retenue = e;
    echelleVue = retenue;
    appliquerEchelle (retenue * echelleHote);
}

// Answers true when there is no desktop window or display to measure against, so that no size is
// refused for lack of information.
bool ReverbeEditor::tailleTient (float e) const
{
    const auto* fenetre = getTopLevelComponent();
    if (fenetre == nullptr || ! fenetre->isOnDesktop())
        return true;
    const auto* affichage = juce::Desktop::getInstance().getDisplays().getDisplayForRect (fenetre->getScreenBounds());
    if (affichage == nullptr)
        return true;
    // The window's frame and bars: its size less the editor's as drawn now.
    const float vue = echelleVue * echelleHote;
    // A window 1016 wide showing the editor at scale 1 has 16 pixels around it, so scale 1.5 needs
    // 1516. Negative margins count as zero below, and half a pixel of tolerance absorbs rounding.
    const float autourX = (float) fenetre->getWidth() - 1000.0f * vue;
    const float autourY = (float) fenetre->getHeight() - 716.0f * vue;
    // The user area leaves out taskbars and docks.
    const auto zone = affichage->userArea;
    return std::max (0.0f, autourX) + 1000.0f * e * echelleHote <= (float) zone.getWidth() + 0.5f
           && std::max (0.0f, autourY) + 716.0f * e * echelleHote <= (float) zone.getHeight() + 0.5f;
}

juce::PopupMenu ReverbeEditor::menuTaille() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (u8 ("Taille de la fenêtre"));
    // Ids start at 1 because JUCE reports 0 for a dismissed menu. Item id stands for ECHELLES[id -
    // 1], which mouseDown relies on.
    int id = 1;
    for (auto e : ECHELLES)
    {
        const bool tient = tailleTient (e);
        // A size that does not fit stays listed but disabled, with the reason beside it. The tick
        // follows echelleVue, the scale on show, which tenirDans may have set below the user's
        // choice.
        menu.addItem (id++,
                      juce::String (juce::roundToInt (e * 100.0f)) + " %"
                          + (tient ? "" : u8 (" (trop grand pour l'écran)")),
                      tient, std::abs (e - echelleVue) < 0.001f);
    }
    return menu;
}

void ReverbeEditor::mouseDown (const juce::MouseEvent& e)
{
    // A click on the background takes the keyboard from the controls: an open typing
    // field closes without applying, as when it is left for another control.
    if (auto* focus = juce::Component::getCurrentlyFocusedComponent(); focus != nullptr && isParentOf (focus))
        focus->giveAwayKeyboardFocus();
    // Covers the platform's own gestures, such as Ctrl-click on macOS as well as the right button.
    if (! e.mods.isPopupMenu())
        return;
    auto menu = menuTaille();
    // The menu's colours are set at each opening, from the palette current at that moment.
    menuNimbra.appliquer (*paletteActuelle);
    menu.setLookAndFeel (&menuNimbra);
    // The menu is asynchronous and the editor may be closed while it is open; the safe pointer
    // then reads null and the choice is dropped.
    juce::Component::SafePointer<ReverbeEditor> moi (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ e.getScreenX(), e.getScreenY(), 1, 1 }),
                        [moi] (int choix)
                        {
                            if (moi != nullptr && choix >= 1 && choix <= (int) std::size (ECHELLES))
                                moi->choisirEchelle (ECHELLES[choix - 1], true);
                        });
}

// ------------------------------------------------------------------ layout

void ReverbeEditor::resized()
{
    const int W = getWidth();
    zoneEntete = { 16, 12, W - 32, 36 };
    zoneTypes = { 16, 56, W - 32, 60 };
    zoneEcran = { 16, 124, W - 32, 208 };
    zoneReglages = { 16, 342, W - 32, 300 };
    zoneStatut = { 22, 648, W - 44, 18 };

    // The display stands for all the children in this test: the constructor sets the size only
    // once every one of them exists.
    if (ecran == nullptr)
        return; // children and shadows are placed at the next layout

    const int X = zoneReglages.getX(), Y = zoneReglages.getY();
    // Aligned right and centred on the header: at x = 788, y = 14 in the nominal layout. The
    // preset bar is placed from this button's left edge, so Auto has to be placed first.
    boutonAuto->setBounds (zoneEntete.getRight() - 196, zoneEntete.getY() + zoneEntete.getHeight() / 2 - 16, 196, 32);
    // The preset bar in the header's free space, between the subtitle and Auto.
    menuPrereglages->setBounds (boutonAuto->getX() - 16 - 244, zoneEntete.getY() + zoneEntete.getHeight() / 2 - 13, 244,
                                26);
    types->setBounds (zoneTypes);
    ecran->setBounds (zoneEcran);
    boutonDuree->setBounds (X + 24, Y + 28, 226, 236);
    // The knob grid has columns 160 wide starting at X + 300. Sync is centred under Pre-Delay and
    // ends at Y + 158, just above the separator that dessinerReglages draws at Y + 163; moving a
    // row means moving that line too.
    boutonPreDelai->setBounds (X + 300, Y + 12, 160, 128);
    selecteurSynchro->setBounds (X + 322, Y + 138, 116, 20);
    boutonTaille->setBounds (X + 460, Y + 12, 160, 128);
    boutonAigus->setBounds (X + 620, Y + 12, 160, 128);
    boutonGraves->setBounds (X + 780, Y + 12, 160, 128);
    boutonLargeur->setBounds (X + 300, Y + 166, 160, 128);
    boutonDucking->setBounds (X + 460, Y + 166, 160, 128);
    boutonMix->setBounds (X + 620, Y + 166, 160, 128);
    interrupteurWet->setBounds (X + 788, Y + 196, 144, 72);

    // Panels casting a shadow on the background: the four type segments (the
    // geometry the selector draws), the display, the controls panel, the Auto button.
    std::vector<orvanel::decor::Panneau> panneaux;
    // Seven panels: four type segments, the display, the controls panel and Auto.
    panneaux.reserve (7);
    const auto t = zoneTypes.toFloat();
    // Four segments share the width less three gaps of 10: (968 - 30) / 4 = 234.5. They start at
    // 16, 260.5, 505 and 749.5, and the last one ends at 984, the zone's right edge.
    const float c = (t.getWidth() - 30.0f) * 0.25f;
    for (int k = 0; k < 4; ++k)
        panneaux.push_back ({ { t.getX() + (float) k * (c + 10.0f), t.getY(), c, t.getHeight() }, 9.0f });
    panneaux.push_back ({ zoneEcran.toFloat(), 10.0f });
    panneaux.push_back ({ zoneReglages.toFloat(), 10.0f });
    panneaux.push_back ({ boutonAuto->getBounds().toFloat(), 7.0f });
    fond->remplacerPanneaux (std::move (panneaux));
    // The display's stored picture includes the background in its corners, so it is dropped once
    // the panels and their shadows have been replaced.
    ecran->oublierCalque();
}

// ------------------------------------------------------------------ painting

void ReverbeEditor::paint (juce::Graphics& g)
{
    // Drawn first and over the whole surface: the editor is declared opaque, so nothing else
    // clears its pixels.
    fond->dessiner (g, getWidth(), getHeight());

    // The logo's baseline sits on the header's middle pixel row.
    reverbe::dessinerLogo (g, { (float) zoneEntete.getX(), (float) zoneEntete.getCentreY() }, 15.0f, SOMBRE.logoTexte,
                           1.0f, SOMBRE.logoClair, SOMBRE.logoFonce);

    g.setColour (SOMBRE.texteDiscret);
    g.setFont (police (12.0f, false));
    g.drawText (u8 (SOUS_TITRE),
                juce::Rectangle<int> (zoneEntete.getX() + 131, zoneEntete.getY(),
                                      std::max (0, zoneEntete.getWidth() - 131), zoneEntete.getHeight()),
                juce::Justification::centredLeft, false);

    dessinerReglages (g);
    dessinerStatut (g);
}

void ReverbeEditor::dessinerReglages (juce::Graphics& g)
{
    const auto& pal = *paletteActuelle;
    const auto z = zoneReglages.toFloat();
    const float x = z.getX(), y = z.getY(), w = z.getWidth(), h = z.getHeight();

    g.setGradientFill (juce::ColourGradient (pal.panneauHaut, 0.0f, y, pal.panneauBas, 0.0f, y + h, false));
    g.fillRoundedRectangle (z, 10.0f);

    // A faint glow of the accent behind the Decay knob.
    {
        // The glow is a circle of radius 130 centred on the knob's top edge, at y = 370, so it
        // reaches up to y = 240 while the panel starts at 342. The clip cuts that part off, and
        // the saved state lifts the clip afterwards.
        juce::Graphics::ScopedSaveState etat (g);
        g.reduceClipRegion (zoneReglages);
        const float cx = (float) boutonDuree->getX() + (float) boutonDuree->getWidth() / 2.0f;
        const float cy = (float) boutonDuree->getY();
        g.setGradientFill (juce::ColourGradient (pal.accent.withAlpha ((juce::uint8) 0x12), cx, cy,
                                                 pal.accent.withAlpha ((juce::uint8) 0), cx + 130.0f, cy, true));
        g.fillEllipse (cx - 130.0f, cy - 130.0f, 260.0f, 260.0f);
    }

    g.setColour (pal.cadre);
    // The half-pixel inset centres the one-pixel stroke on a pixel row, which keeps it sharp at
    // scale 1 and wholly inside the panel.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 10.0f, 1.0f);

    if (x + w - 10.0f > x + 10.0f)
    {
        g.setColour (pal.reflet);
        // Lies one pixel below the top edge, under the border, and stops 10 pixels short of each
        // side to stay clear of the rounded corners.
        g.fillRect (juce::Rectangle<float> (x + 10.0f, (float) ((int) y + 1), w - 20.0f, 1.0f));
    }

    // Separators: between Decay and the other knobs, and between the two knob rows.
    if (y + h - 20.0f > y + 20.0f)
    {
        // Cut to a whole pixel so that the line is not spread over two columns. The dark line and
        // the light one beside it read as a groove.
        const float xs = (float) (int) (x + 276.0f);
        g.setColour (pal.sillonVertical);
        g.fillRect (juce::Rectangle<float> (xs, y + 20.0f, 1.0f, h - 40.0f));
        g.setColour (pal.lisere);
        g.fillRect (juce::Rectangle<float> (xs + 1.0f, y + 20.0f, 1.0f, h - 40.0f));
    }
    if (x + w - 24.0f > x + 300.0f)
    {
        const float ys = (float) (int) (y + 163.0f);
        g.setColour (pal.sillonHorizontal);
        g.fillRect (juce::Rectangle<float> (x + 300.0f, ys, w - 324.0f, 1.0f));
        g.setColour (pal.lisere);
        g.fillRect (juce::Rectangle<float> (x + 300.0f, ys + 1.0f, w - 324.0f, 1.0f));
    }
}

// Gives one of two layouts: a single line when Auto has nothing to say, or a message on the left
// with tempo and link on the right. An empty `message` is what tells dessinerStatut which one to
// draw.
ReverbeEditor::Statut ReverbeEditor::statut() const
{
    Statut s;
    const double tempo = processeur.tempoHote();
    const auto texteTempo = tempo > 0.0 ? "tempo " + juce::String (juce::roundToInt (tempo)) + " BPM"
                                        : juce::String ("tempo inconnu (120 BPM pour Sync)");
    const auto texteLien = processeur.membre().connecte.load() ? u8 (" · relié à Veltorum") : juce::String();
    if (messageAuto.isEmpty())
    {
        s.ligne = u8 ("Aucune latence · ") + texteTempo
                  + u8 (" · la queue continue de sonner quand tu arrêtes : le logiciel la laisse finir") + texteLien;
        return s;
    }
    s.droite = texteTempo + texteLien;
    s.message = messageAuto;
    // The failure is read live from the processor while the text is the timer's copy. It selects
    // the alert colour and removes the "AUTO" prefix.
    s.echec = processeur.autoReglage().etatActuel() == orvanel::autoreglage::Auto::echec;
    s.prefixe = ! s.echec;
    return s;
}

void ReverbeEditor::dessinerStatut (juce::Graphics& g)
{
    const auto s = statut();
    // At the small sizes the line's text keeps a legible height on the screen: fonts
    // grow so that the 11-point text is never under 10 pixels (fitting then narrows it).
    const float k = std::max (1.0f, 10.0f / (11.0f * echelleVue * echelleHote));
    // At a total scale of 0.75, 11 points would show as 8.25 pixels, so k = 10 / 8.25, about 1.21,
    // and the font becomes 13.3. From a scale of 10/11 upwards, k stays at 1.
    const auto normale = police (11.0f * k, false);
    g.setColour (SOMBRE.texteDiscret);
    g.setFont (normale);

    if (s.message.isEmpty())
    {
        // Stays on one line and may be squeezed to 85 % of its width before being shortened.
        g.drawFittedText (s.ligne, zoneStatut, juce::Justification::centredLeft, 1, 0.85f);
        return;
    }

    auto reste = zoneStatut;
    // The right-hand text is measured and cut from the rectangle first, so the message gets
    // whatever remains and cannot overlap it. The 4 extra pixels allow for rounding in the
    // measured width.
    const int wr = std::min (reste.getWidth(), juce::roundToInt (normale.getStringWidthFloat (s.droite)) + 4);
    g.drawText (s.droite, reste.removeFromRight (wr), juce::Justification::centredRight, true);
    reste.removeFromRight (std::min (16, reste.getWidth()));

    if (s.prefixe)
    {
        const juce::String prefixe ("AUTO  ");
        const auto f = police (10.5f * k, true).withExtraKerningFactor (0.16f);
        // Measured with the widened font, so the extra letter spacing is counted in the width
        // reserved.
        const int wp = std::min (reste.getWidth(), juce::roundToInt (f.getStringWidthFloat (prefixe)) + 2);
        g.setColour (SOMBRE.accent);
        g.setFont (f);
        g.drawText (prefixe, reste.removeFromLeft (wp), juce::Justification::centredLeft, false);
    }

    g.setColour (s.echec ? SOMBRE.alerte : SOMBRE.texte);
    g.setFont (police (11.5f * k, ! s.echec));
    g.drawFittedText (s.message, reste, juce::Justification::centredLeft, 1, 0.75f);
}

// ------------------------------------------------------------------ timer

void ReverbeEditor::repeindre (juce::Component& c, juce::Rectangle<int> zone)
{
    // Clipped to the component first, so a zone wholly outside it triggers neither a repaint nor
    // the observer.
    zone = zone.getIntersection (c.getLocalBounds());
    if (zone.isEmpty())
        return;
    // When set, the observer is told of each request with the clipped zone, in the component's own
    // coordinates.
    if (temoinRepeint)
        temoinRepeint (c, zone);
    c.repaint (zone);
}

void ReverbeEditor::repeindreStatut()
{
    repeindre (*this, zoneStatut);
}

void ReverbeEditor::timerCallback()
{
    // The system's dark mode, polled about once a second besides the listener.
    if (compteurTheme++ >= 29)
    {
        // The counter goes from 0 to 29, so the test passes every 30 ticks: 30 x 33 ms, or 990 ms.
        compteurTheme = 0;
        const bool sombre = juce::Desktop::getInstance().isDarkModeActive();
        if (sombre != suivi.sombre)
        {
            // Stored before the callback runs. If the system's own notification arrives
            // afterwards, Suivi sees no difference and the callback is not run twice for one
            // change.
            suivi.sombre = sombre;
            if (suivi.rappel)
                suivi.rappel (sombre);
        }
    }

    const bool relie = processeur.membre().connecte.load();
    if (relie != relieVu)
    {
        relieVu = relie;
        repeindreStatut();
    }

    const double t = reverbe::tempoEffectif (processeur.tempoHote());
    // Compared with the last accepted tempo rather than the previous tick's, so a slow drift still
    // counts: from 120, 120.006 is ignored but 120.012 is taken.
    if (std::abs (t - tempoVu) > 0.01 + 1e-9) // 0.01 BPM or less is no change, rounding aside
    {
        tempoVu = t;
        repeindreStatut();
        repeindre (*boutonPreDelai, boutonPreDelai->getLocalBounds());
    }

    // The Pre-Delay and Mix knobs repaint themselves only when their own value
    // moves; their dimming and imposed text follow the Sync choice and the switch.
    if (selecteurSynchro->choix != synchroVu)
    {
        // Like the other last-seen values, it is updated as the repaint is requested; otherwise
        // every tick would repaint the knob.
        synchroVu = selecteurSynchro->choix;
        repeindre (*boutonPreDelai, boutonPreDelai->getLocalBounds());
    }
    if (interrupteurWet->actif != wetVu)
    {
        wetVu = interrupteurWet->actif;
        repeindre (*boutonMix, boutonMix->getLocalBounds());
    }

    // One copy of the settings serves both the comparison and the stored value, so a change made
    // in between is caught at the next tick.
    const auto s = processeur.reglagesActuels();
    const int compteur = processeur.mesures().compteur();
    const bool reglagesChanges = ! Ecran::memesReglages (s, ecran->reglagesVus);
    if (compteur != ecran->compteurVu || reglagesChanges)
    {
        ecran->compteurVu = compteur;
        ecran->reglagesVus = s;
        // New measurements alone move only the live view.
        repeindre (*ecran, reglagesChanges ? ecran->getLocalBounds() : ecran->zoneVueDirecte());
    }

    // These two are called at every tick and keep track of their own state; the preset bar, for
    // one, repaints only when its "modified" mark comes or goes.
    boutonAuto->majEtat();
    menuPrereglages->verifier();

    const auto message = processeur.autoReglage().messageActuel();
    if (message != messageAuto)
    {
        // The copy is what statut() reads when painting, so it has to be updated before the
        // repaint is requested.
        messageAuto = message;
        repeindreStatut();
    }
}

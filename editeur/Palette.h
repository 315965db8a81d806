#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Every colour the editor draws comes from one of two constant palettes: CLAIR for the
// light panels and controls, SOMBRE for what is drawn straight onto the dark
// background picture (header, status bar, knob body).
struct Palette
{
    juce::Colour fondControle;     // resting background of the small controls
    juce::Colour cadre;            // border of the controls panel and of the display
    juce::Colour bordure;          // control borders, hovered backgrounds, tooltip outline
    juce::Colour texte;            // primary text
    juce::Colour texteSecondaire;  // legend labels, hints, unselected names
    juce::Colour texteDiscret;     // faint text: titles, axis labels
    juce::Colour alerte;           // ducking amount, failed Auto
    juce::Colour panneauHaut;      // top of the panel gradients
    juce::Colour panneauBas;       // bottom of the panel gradients
    juce::Colour ecranHaut;        // top of the display gradient, light fills
    juce::Colour ecranBas;         // bottom of the display gradient
    juce::Colour grille;           // grid lines and time marks
    juce::Colour grilleForte;      // 0 dB line, top of the ducking strip
    juce::Colour signal;           // the dry sound and the input level
    juce::Colour pisteBouton;      // knob arc track
    juce::Colour teinteGrave;      // low-band decay curve
    juce::Colour valeur;           // value texts, light accent
    juce::Colour accent;           // the reverb's blue
    juce::Colour accentProfond;    // bottom colour of the blue fills
    juce::Colour choixHaut;        // start of the selection gradient
    juce::Colour choixBas;         // end of the selection gradient
    juce::Colour texteSurChoix;    // text and icons on the selection gradient
    juce::Colour aideSurChoix;     // help line on the selected type
    juce::Colour fondActif;        // Sync selector background when synchronised
    juce::Colour pastilleEteinte;  // dot of an inactive switch or idle Auto button
    juce::Colour ombre;            // knob drop shadow
    juce::Colour reflet;           // highlight line at the top of the controls panel
    juce::Colour sillonVertical;   // dark line of the vertical separator
    juce::Colour sillonHorizontal; // dark line of the horizontal separator
    juce::Colour lisere;           // light line beside both separators
    juce::Colour logoTexte;        // word-mark of the logo
    juce::Colour logoClair;        // start colour of the logo bars
    juce::Colour logoFonce;        // end colour of the logo bars
    juce::Colour fondInfobulle;    // tooltip background
    float intensite;               // opacity factor for faint elements

    // Entry `entree` at strength k: its alpha becomes min (1, intensite × k). Faint on
    // the dark palette, fully opaque on the light one for k ≥ 0.45.
    juce::Colour force (juce::Colour entree, float k) const;
};

extern const Palette SOMBRE;
extern const Palette CLAIR;

// Palette of the panels and controls, shared by every editor of the process. SOMBRE
// at load; each editor and each theme change set it to CLAIR. Message thread only.
extern const Palette* paletteActuelle;

namespace reverbe
{
// The ice colours the blue entries of the palettes are made of.
extern const juce::Colour glacierClair; // 0xffd6f3ff
extern const juce::Colour glacier;      // 0xff7cc8f5
extern const juce::Colour glacierFonce; // 0xff3a9ad9
extern const juce::Colour glacierNuit;  // 0xff0b3552
} // namespace reverbe

namespace orvanel::theme
{
// Follows the operating system's light or dark appearance and calls `rappel` with the
// new flag whenever it changes. Registered with the desktop for its whole life.
class Suivi : public juce::DarkModeSettingListener
{
public:
    explicit Suivi (std::function<void (bool)> rappel);
    ~Suivi() override;

    void darkModeSettingChanged() override;

    std::function<void (bool)> rappel;
    bool sombre = false;

    JUCE_DECLARE_NON_COPYABLE (Suivi)
};
} // namespace orvanel::theme

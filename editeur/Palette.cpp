#include "Palette.h"

#include "ressources/Teintes.h"

namespace reverbe
{
const juce::Colour glacierClair { 0xffd6f3ffu };
const juce::Colour glacier { 0xff7cc8f5u };
const juce::Colour glacierFonce { 0xff3a9ad9u };
const juce::Colour glacierNuit { 0xff0b3552u };
} // namespace reverbe

namespace
{
juce::Colour c (juce::uint32 argb)
{
    return juce::Colour (argb);
}
} // namespace

// clang-format off
const Palette SOMBRE {
    c (0xff0c1219), // fondControle
    c (0xff18222d), // cadre
    c (0xff27323f), // bordure
    c (0xffe8f0f7), // texte
    c (0xffbccad8), // texteSecondaire
    c (0x8ce8f0f7), // texteDiscret
    c (0xfff59e0b), // alerte
    c (0xff111a24), // panneauHaut
    c (0xff080c12), // panneauBas
    c (0xff0a1119), // ecranHaut
    c (0xff03060a), // ecranBas
    reverbe::glacier.withAlpha ((juce::uint8) 0x17), // grille
    reverbe::glacier.withAlpha ((juce::uint8) 0x30), // grilleForte
    c (0xff95a3b2), // signal
    c (0xff19222c), // pisteBouton
    c (0xffe7b36a), // teinteGrave
    reverbe::glacierClair, // valeur
    reverbe::glacier,      // accent
    reverbe::glacierFonce, // accentProfond
    reverbe::glacierClair, // choixHaut
    reverbe::glacierFonce, // choixBas
    c (0xff04121e), // texteSurChoix
    c (0xff0b2a40), // aideSurChoix
    reverbe::glacierNuit, // fondActif
    c (0xff1e2833), // pastilleEteinte
    c (0x73000000), // ombre
    c (0x0fffffff), // reflet
    c (0x8c000000), // sillonVertical
    c (0x73000000), // sillonHorizontal
    c (0x0dffffff), // lisere
    c (0xffffffff), // logoTexte
    reverbe::glacierClair, // logoClair
    reverbe::glacierFonce, // logoFonce
    c (0xff0c1219), // fondInfobulle
    1.0f            // intensite
};

const Palette CLAIR {
    c (0xffeceaf2), // fondControle
    c (teintes::cadre), // cadre
    c (0xffcbc8d8), // bordure
    c (teintes::texte), // texte
    c (teintes::texteSecondaire), // texteSecondaire
    c (teintes::texteDiscret), // texteDiscret
    c (teintes::alerte), // alerte
    c (0xffffffff), // panneauHaut
    c (0xfffaf9fc), // panneauBas
    c (teintes::ecranHaut), // ecranHaut
    c (teintes::ecranBas), // ecranBas
    c (teintes::grille), // grille
    c (teintes::grilleForte), // grilleForte
    c (0xff8d8a9e), // signal
    c (0xffe3e1ea), // pisteBouton
    c (0xffa16207), // teinteGrave
    c (teintes::valeur), // valeur
    c (0xff0369a1), // accent
    c (0xff0c4a6e), // accentProfond
    reverbe::glacierClair, // choixHaut
    reverbe::glacierFonce, // choixBas
    c (0xff04121e), // texteSurChoix
    c (0xff0b2a40), // aideSurChoix
    c (0xffe0f2fe), // fondActif
    c (0xffc9c6d4), // pastilleEteinte
    c (0x38000000), // ombre
    c (0xe6ffffff), // reflet
    c (0x1a000000), // sillonVertical
    c (0x14000000), // sillonHorizontal
    c (0xe6ffffff), // lisere
    c (0xff17151f), // logoTexte
    c (0xff2b8fd0), // logoClair
    c (0xff0b4f80), // logoFonce
    c (0xffffffff), // fondInfobulle
    2.25f           // intensite
};
// clang-format on

const Palette* paletteActuelle = &SOMBRE;

juce::Colour Palette::force (juce::Colour entree, float k) const
{
    return entree.withAlpha (juce::jlimit (0.0f, 1.0f, intensite * k));
}

namespace orvanel::theme
{
Suivi::Suivi (std::function<void (bool)> r) : rappel (std::move (r))
{
    sombre = juce::Desktop::getInstance().isDarkModeActive();
    juce::Desktop::getInstance().addDarkModeSettingListener (this);
}

Suivi::~Suivi()
{
    juce::Desktop::getInstance().removeDarkModeSettingListener (this);
}

void Suivi::darkModeSettingChanged()
{
    const bool maintenant = juce::Desktop::getInstance().isDarkModeActive();
    if (maintenant == sombre)
        return;

    sombre = maintenant;
    if (rappel)
        rappel (maintenant);
}
} // namespace orvanel::theme

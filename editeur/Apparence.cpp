/*
 * Defines the two look-and-feel objects shared by the editors and the short texts shown around the
 * knobs. The menu's look copies palette colours into JUCE colour ids, and its drawing code reads
 * them back from there, so a palette change shows only after appliquer has run again. The value
 * texts are passed on to the reverbe formatters, while the end labels are built here from the
 * parameter table.
 */
#include "Apparence.h"
#include "Palette.h"
#include "reverbe/Parametres.h"
#include "reverbe/Textes.h"

#include <array>

SansDessin sansDessin;
MenuNimbra menuNimbra;

void MenuNimbra::appliquer (const Palette& pal)
{
    setColour (juce::PopupMenu::backgroundColourId, pal.panneauHaut);
    setColour (juce::PopupMenu::textColourId, pal.texte);
    setColour (juce::PopupMenu::headerTextColourId, pal.texteDiscret);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, pal.fondActif);
    setColour (juce::PopupMenu::highlightedTextColourId, pal.accentProfond);
    // What the background is drawn with below: the panel, framed like the controls.
    setColour (juce::ResizableWindow::backgroundColourId, pal.panneauHaut);
    setColour (juce::ComboBox::outlineColourId, pal.bordure);
}

juce::Font MenuNimbra::getPopupMenuFont()
{
    return police (14.0f, false);
}

void MenuNimbra::drawPopupMenuBackground (juce::Graphics& g, int largeur, int hauteur)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (findColour (juce::ComboBox::outlineColourId));
    g.drawRect (0, 0, largeur, hauteur, 1);
}

juce::String millisecondes (double x)
{
    return juce::String (reverbe::millisecondesFr (x));
}

juce::String hertz (double x)
{
    return juce::String (reverbe::hertzFr (x));
}

juce::String secondes (double x)
{
    return juce::String (reverbe::secondesFr (x));
}

// The pointer refers to text held in a static table, so it stays valid after the call. `i` is not
// checked and must lie in 0..NB_PARAMETRES - 1.
const char* texteBorne (int i, bool fin)
{
    static const auto textes = []
    {
        std::array<std::array<juce::String, 2>, reverbe::NB_PARAMETRES> t;
        auto court = [] (double v)
        {
            // Three decimals, then the useless zeros and point go: "0.200" gives "0.2", "200.000"
            // gives "200". Without the test for a point, a plain "200" would shrink to "2".
            const auto s = juce::String (v, 3);
            return s.containsChar ('.') ? s.trimCharactersAtEnd ("0").trimCharactersAtEnd (".") : s;
        };
        for (int k = 0; k < reverbe::NB_PARAMETRES; ++k)
        {
            const auto& p = reverbe::PARAMETRES[k];
            for (int j = 0; j < 2; ++j)
            {
                const double v = j == 0 ? p.min : p.max;
                if (p.affichage == reverbe::Affichage::secondes)
                    t[(size_t) k][(size_t) j] = court (v).replaceCharacter ('.', ',') + " s";
                else if (p.affichage == reverbe::Affichage::hertz && v >= 1000.0)
                    t[(size_t) k][(size_t) j] = court (v / 1000.0) + "k";
                else
                    t[(size_t) k][(size_t) j] = court (v);
            }
        }
        return t;
    }();
    return textes[(size_t) i][fin ? 1 : 0].toRawUTF8();
}

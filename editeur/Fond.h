#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <vector>

namespace orvanel::decor
{
// A panel laid over the background: it casts a soft shadow on the picture.
struct Panneau
{
    juce::Rectangle<float> zone; // editor coordinates
    float rayon = 0.0f;          // corner radius
};

// The editor's background: the embedded night-sky picture scaled to cover the
// window, with drop shadows under the panels. The composite is rendered once at the
// device's pixel density and redrawn from that cache until the panels or the pixel
// size change.
class Fond
{
public:
    Fond (const void* donnees, size_t octets);

    // Replaces the panels casting a shadow (in drawing order) and drops the cache.
    void remplacerPanneaux (std::vector<Panneau> nouveaux);

    // Draws the background over (0, 0, largeur, hauteur) of the editor.
    void dessiner (juce::Graphics& g, int largeur, int hauteur);

    // The cached composite (null until the first drawing or after the panels changed).
    const juce::Image& renduEnCache() const noexcept { return rendu; }
    const std::vector<Panneau>& lesPanneaux() const noexcept { return panneaux; }

private:
    void construireRendu (int pw, int ph, float echelle);

    const void* donnees;
    size_t octets;
    juce::Image image;
    juce::Image rendu;
    std::vector<Panneau> panneaux;
};
} // namespace orvanel::decor

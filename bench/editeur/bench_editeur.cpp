// Paint cost of the editor, the way a host repaints it: the whole window (background
// from its cache, frame, controls, display) and the display alone (what the 33 ms
// timer repaints while audio runs), at pixel scales 1 and 2. The background rebuild
// (decode, scale, shadows) is measured on its own: it happens only after a layout or
// density change. `ecranSeul` adds history entries, as audio does (each ring slot
// always holding the same values), so the display's cached tail view is reused and
// the live view is drawn anew.

#include "editeur/Ecran.h"
#include "editeur/PluginEditor.h"
#include "processeur/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
struct Banc
{
    Banc()
    {
        editeur = std::make_unique<ReverbeEditor> (processeur);
        editeur->stopTimer();
        // Varied levels and some ducking in the history, 5000 entries written.
        avancer (5000);
        for (auto* c : editeur->getChildren())
            if (auto* e = dynamic_cast<ReverbeEditor::Ecran*> (c))
                ecran = e;
    }

    // Writes the next `nombre` history entries. Each slot of the ring always gets
    // the same values, so that only the view's starting point moves.
    void avancer (int nombre)
    {
        auto& m = processeur.mesures();
        for (int j = 0; j < nombre; ++j)
        {
            const float phase = (float) (m.compteur() & (Mesures::TAILLE_HISTO - 1)) * 0.07f;
            m.ajouter (-18.0f + 10.0f * std::sin (phase), -26.0f + 6.0f * std::sin (phase * 0.5f),
                       std::max (0.0f, 8.0f * std::sin (phase * 1.3f)));
        }
    }

    juce::ScopedJuceInitialiser_GUI gui;
    ReverbeProcessor processeur;
    std::unique_ptr<ReverbeEditor> editeur;
    ReverbeEditor::Ecran* ecran = nullptr;
};

Banc& banc()
{
    static Banc b;
    return b;
}

// One paint of `c` into `image`, optionally clipped to `zone` (component
// coordinates). Not inlined, so that callgrind can count its instructions alone:
//   valgrind --tool=callgrind --toggle-collect='*peindre*' bench_editeur ...
__attribute__ ((noinline)) void peindre (juce::Component& c, juce::Image& image, float echelle,
                                         juce::Rectangle<int> zone = {})
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (echelle));
    if (! zone.isEmpty())
        g.reduceClipRegion (zone);
    c.paintEntireComponent (g, true);
}

// The same, for warming up before timing (background cache, glyphs): kept apart so
// that callgrind's count of `peindre` holds the timed paints only.
__attribute__ ((noinline)) void prechauffer (juce::Component& c, juce::Image& image, float echelle)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (echelle));
    c.paintEntireComponent (g, true);
}

void editeurComplet (benchmark::State& etat)
{
    auto& b = banc();
    const float echelle = (float) etat.range (0);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (1000 * echelle), juce::roundToInt (716 * echelle), true);
    prechauffer (*b.editeur, image, echelle); // builds the background cache
    for (auto _ : etat)
        peindre (*b.editeur, image, echelle);
}

void ecranSeul (benchmark::State& etat)
{
    auto& b = banc();
    const float echelle = (float) etat.range (0);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (968 * echelle), juce::roundToInt (208 * echelle), true);
    prechauffer (*b.ecran, image, echelle);
    for (auto _ : etat)
    {
        // The counter moves as it does with audio running: the live view scrolls.
        b.avancer (3);
        peindre (*b.ecran, image, echelle);
    }
}

// What the window does when the timer sees new measurements: the editor and its
// children painted inside the live view's part of the display only.
void ecranRepeint (benchmark::State& etat)
{
    auto& b = banc();
    const float echelle = (float) etat.range (0);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (1000 * echelle), juce::roundToInt (716 * echelle), true);
    prechauffer (*b.editeur, image, echelle);
    for (auto _ : etat)
    {
        b.avancer (3);
        peindre (*b.editeur, image, echelle, b.ecran->zoneVueDirecte() + b.ecran->getPosition());
    }
}

void reconstructionDuFond (benchmark::State& etat)
{
    auto& b = banc();
    const float echelle = (float) etat.range (0);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (1000 * echelle), juce::roundToInt (716 * echelle), true);
    for (auto _ : etat)
    {
        b.editeur->resized(); // new panel list: the cached composite goes
        peindre (*b.editeur, image, echelle);
    }
}
} // namespace

BENCHMARK (editeurComplet)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (ecranSeul)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (ecranRepeint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (reconstructionDuFond)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

#pragma once

// What the control tests share: a real processor with its parameter tree, offscreen
// painting, pixel comparison, synthetic mouse events and a record of host gestures.

#include "editeur/Palette.h"
#include "processeur/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "processeur/BoucleJuce.h"

namespace controles
{
// Paints `c` (and its children) over `fond` into a new image.
inline juce::Image peindre (juce::Component& c, juce::Colour fond)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (fond);
    c.paintEntireComponent (g, false);
    return image;
}

// Largest channel difference between two colours.
inline int ecart (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

inline juce::Colour pixel (const juce::Image& image, float x, float y)
{
    return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
}

// `couleur` composited over `fond`.
inline juce::Colour sur (juce::Colour fond, juce::Colour couleur) { return fond.overlaidWith (couleur); }

// Mouse event at `position` on `c`, pressed at `appui` (the same point unless given).
inline juce::MouseEvent souris (juce::Component& c, juce::Point<float> position, juce::ModifierKeys touches = {},
                                int clics = 1, std::optional<juce::Point<float>> appui = {})
{
    const auto maintenant = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, touches,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, maintenant,
                             appui.value_or (position), maintenant, clics, appui.has_value());
}

// Counts the host gestures and value changes of one parameter.
struct Gestes : juce::AudioProcessorParameter::Listener
{
    explicit Gestes (juce::RangedAudioParameter& p) : parametre (p) { parametre.addListener (this); }
    ~Gestes() override { parametre.removeListener (this); }

    void parameterValueChanged (int, float v) override { valeurs.push_back (v); }
    void parameterGestureChanged (int, bool debut) override { (debut ? debuts : fins)++; }

    juce::RangedAudioParameter& parametre;
    std::vector<float> valeurs;
    int debuts = 0, fins = 0;
};

// Runs the message loop until `fini` holds or about two seconds have passed.
template <typename Condition>
bool attendre (Condition fini)
{
    const auto limite = juce::Time::getMillisecondCounter() + 2000;
    while (! fini() && juce::Time::getMillisecondCounter() < limite)
        if (! bouclejuce::traiterUnMessage (true))
            juce::Thread::sleep (1);
    return fini();
}

// A real processor and its parameters, the light palette current as in the editor.
class Controles : public ::testing::Test
{
protected:
    void SetUp() override { paletteActuelle = &CLAIR; }

    juce::RangedAudioParameter& parametre (const char* id) { return *processeur->parametres().getParameter (id); }

    // Sets a parameter as the host would (plain value).
    void hote (const char* id, float valeur)
    {
        auto& p = parametre (id);
        p.setValueNotifyingHost (p.convertTo0to1 (valeur));
    }

    float valeur (const char* id) { return processeur->parametres().getRawParameterValue (id)->load(); }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ReverbeProcessor> processeur = std::make_unique<ReverbeProcessor>();
};
} // namespace controles

#pragma once

#include "ressources/Polices.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Look-and-feel that draws no rotary slider at all: the knobs paint themselves and
// keep an invisible JUCE slider only for the mouse.
class SansDessin : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override {}
};

// Shared by the sliders of every knob of every editor; a knob resets its slider's
// look-and-feel before it goes.
extern SansDessin sansDessin;

struct Palette;

// Look-and-feel of the editor's pop-up menus (Sync choices, editor size): the colours
// of the current palette and the editor's typeface instead of JUCE's dark default.
class MenuNimbra : public juce::LookAndFeel_V4
{
public:
    // Takes the colours of `palette`; called before each menu opens.
    void appliquer (const Palette& palette);
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuBackground (juce::Graphics&, int largeur, int hauteur) override;
};

// Shared by every menu of every editor (menus are shown one at a time, on the
// message thread).
extern MenuNimbra menuNimbra;

// The editor's faces, shared with the renderer's plot.
using polices::chasse;
using polices::police;

// Value texts with a decimal comma and the unit after a space.
juce::String millisecondes (double x); // "4,3 ms", "20 ms"
juce::String hertz (double x);         // "200 Hz", "9,0 kHz", "12 kHz"
juce::String secondes (double x);      // "0,20 s", "1,8 s"

// End label of the knob of parameter i (an index into reverbe::PARAMETRES), at the
// start of its range or at its end: "0,2 s", "10 s", "200", "1k", "20k".
const char* texteBorne (int i, bool fin);

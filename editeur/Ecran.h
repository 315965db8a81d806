#pragma once

#include "PluginEditor.h"

#include "reverbe/Reglages.h"

#include <functional>
#include <vector>

// The display under the type selector. On the left, "LA QUEUE": the modelled impulse
// response of the current settings (dry sound, pre-delay, early reflections, decay of
// the middle, low and high bands, a box that grows with Size). On the right,
// "EN DIRECT": the measured input and reverb levels of the last seconds and the
// ducking reduction. The editor's timer decides when it repaints.
class ReverbeEditor::Ecran : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Ecran (ReverbeProcessor&);
    ~Ecran() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void dessinerQueue (juce::Graphics&, const reverbe::Reglages&);
    void dessinerDirect (juce::Graphics&);

    // Time span of the tail view for a snapshot: the first of 0.5, 1, 1.5, 2, 3, 4,
    // 6, 8, 12, 16 s that holds the slowest band's decay after the pre-delay.
    static double etendueDe (const reverbe::Reglages&);

    // Time marks drawn along a plot starting at qx, qw pixels wide, for a span:
    // (x, label) in drawing order; marks beyond the span or closer than 40 pixels to
    // the previous one are left out.
    struct Repere
    {
        float x;
        const char* texte;
    };
    static std::vector<Repere> reperesVisibles (float qx, float qw, double etendue);

    // Text of the pre-delay badge: "PRE-DELAY 1/16 · 125 ms", "PRE-DELAY 20 ms".
    static juce::String texteBadge (int choixSynchro, float predelaiMs);

    // The part of the display the live view draws into (titles, labels, plot, strip,
    // readout): all that changes when only new measurements arrived.
    juce::Rectangle<int> zoneVueDirecte() const;

    // Draws what lies beneath the display (the editor's background), in display
    // coordinates. When set, the display paints its corners itself and is opaque: the
    // window then skips the background under it at every repaint.
    std::function<void (juce::Graphics&)> dessinerDessous;

    // Drops the kept picture of the tail view (what lies beneath changed).
    void oublierCalque() { calque = {}; }

    // Same settings field by field; floats compared with ==, so a NaN always differs.
    static bool memesReglages (const reverbe::Reglages&, const reverbe::Reglages&);

    // Stored by the editor's timer for its change detection only.
    int compteurVu = -1;
    reverbe::Reglages reglagesVus;

private:
    friend struct CadreEssai;

    int synchroActuelle() const; // the "synchro" choice, 0 = Off

    ReverbeProcessor& processeur;
    double etendue = 4.0;
    juce::Rectangle<float> zoneQueue, zoneDirect, zoneDucking;

    // The background and the tail view change only with the settings, while the live
    // view moves at every tick: they are kept as one picture at device resolution,
    // redrawn when the snapshot, the Sync choice, the size, the pixel scale or what
    // lies beneath change.
    juce::Image calque;
    reverbe::Reglages calqueReglages;
    int calqueSynchro = -1;

    JUCE_DECLARE_NON_COPYABLE (Ecran)
};

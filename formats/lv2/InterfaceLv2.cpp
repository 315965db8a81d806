// The LV2 plug-in's UI half: the editor embedded in the host's window (ui:X11UI with
// ui:parent), reaching its instance's processor through instance-access.
//
// Threads: while a UI is open, the host's UI thread is JUCE's message thread and runs
// JUCE's loop from the host's idle calls (BoucleDeLHote); with none open, the shared
// message thread of the DSP half runs it.
//
// Staying in step with the ports: the editor shows the processor, and the processor
// follows the control ports at every run. An edit made in the editor (or by Auto or
// the analyser link while the editor is open) goes to the host through the write
// function on its control port, framed by ui:touch when the host offers it, so the
// host records automation. A value that came from the host is not written back.
// When it opens, the UI also writes the values the host's ports did not show (a
// state restored without its ports' mark); while it is open, the analyser link's
// requests are applied whatever the host offers, as the UI tells the host of them.

#include "formats/lv2/GreffonLv2.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstring>

namespace
{
using lv2nimbra::fonction;
using lv2nimbra::GreffonLv2;


class InterfaceLv2 : public juce::Component, juce::AudioProcessorListener, juce::ComponentListener
{
public:
    InterfaceLv2 (GreffonLv2& g, LV2UI_Write_Function w, LV2UI_Controller c, void* parent, const LV2UI_Resize* r,
                  const LV2UI_Touch* t)
        : greffon (g), ecrireHote (w), controleur (c), redimensionner (r), toucher (t)
    {
        auto& proc = greffon.processeur();
        // One editor per processor: a second UI on the same instance is refused rather
        // than sharing (and deleting twice) the first one's editor.
        if (proc.getActiveEditor() != nullptr)
            return;
        editeur.reset (proc.createEditorIfNeeded());
        if (editeur == nullptr)
            return;
        setOpaque (true);
        addAndMakeVisible (*editeur);
        setSize (editeur->getWidth(), editeur->getHeight());
        addToDesktop (0, parent);
        setVisible (true);
        editeur->addComponentListener (this);
        proc.addListener (this);
        greffon.interfaceOuverte (true);
        demanderTaille();
    }

    ~InterfaceLv2() override
    {
        if (editeur == nullptr)
            return;
        greffon.processeur().removeListener (this);
        greffon.interfaceOuverte (false);
        editeur->removeComponentListener (this);
        editeur.reset();
        for (auto& g : greffon.enGeste)
            g = false;
    }

    bool valide() const { return editeur != nullptr; }

    void inactif()
    {
        lv2nimbra::BoucleDeLHote::traiterEnAttente();
        // Values changed on another thread (the analyser link's) are written here, on
        // the UI thread, as the write function requires.
        const auto bits = aEcrire.exchange (0) | greffon.aEcrireUi.exchange (0);
        for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
            if ((bits >> i) & 1u)
                ecrire (i);
    }

    int tailleDemandee (int largeur, int hauteur)
    {
        juce::ignoreUnused (largeur, hauteur);
        // The editor chooses its own sizes (its size menu): the host's request is
        // answered with the current one.
        demanderTaille();
        return 0;
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override
    {
        if (i < 0 || i >= reverbe::NB_PARAMETRES || lv2nimbra::valeurVenueDeLHote())
            return;
        if (juce::MessageManager::existsAndIsCurrentThread())
            ecrire (i);
        else
            aEcrire.fetch_or (1u << i);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { geste (i, true); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { geste (i, false); }

    void geste (int i, bool debut)
    {
        if (i < 0 || i >= reverbe::NB_PARAMETRES)
            return;
        greffon.enGeste[(size_t) i] = debut;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return;
        if (! debut)
            ecrire (i);
        if (toucher != nullptr && toucher->touch != nullptr)
            toucher->touch (toucher->handle, portslv2::PREMIER_REGLAGE + (uint32_t) i, debut);
    }

    void ecrire (int i)
    {
        const auto& p = greffon.parametre (i);
        const float valeur = p.convertFrom0to1 (p.getValue());
        ecrireHote (controleur, portslv2::PREMIER_REGLAGE + (uint32_t) i, sizeof (float), 0, &valeur);
    }

    void componentMovedOrResized (juce::Component&, bool, bool taille) override
    {
        if (taille)
            demanderTaille();
    }

    void demanderTaille()
    {
        const int l = editeur->getWidth(), h = editeur->getHeight();
        setSize (l, h);
        if (redimensionner != nullptr && redimensionner->ui_resize != nullptr)
            redimensionner->ui_resize (redimensionner->handle, l, h);
    }

    // First: the host's UI thread becomes JUCE's message thread before any
    // component exists.
    juce::SharedResourcePointer<lv2nimbra::BoucleDeLHote> boucle;
    GreffonLv2& greffon;
    LV2UI_Write_Function ecrireHote;
    LV2UI_Controller controleur;
    const LV2UI_Resize* redimensionner;
    const LV2UI_Touch* toucher;
    std::unique_ptr<juce::AudioProcessorEditor> editeur;
    std::atomic<uint32_t> aEcrire { 0 };
};

InterfaceLv2* interface (LV2UI_Handle h)
{
    return static_cast<InterfaceLv2*> (h);
}

LV2UI_Handle instancier (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function ecrire,
                         LV2UI_Controller controleur, LV2UI_Widget* widget, const LV2_Feature* const* fonctions)
{
    auto* greffon = fonction<GreffonLv2> (fonctions, LV2_INSTANCE_ACCESS_URI);
    auto* parent = fonction<void> (fonctions, LV2_UI__parent);
    if (greffon == nullptr || parent == nullptr || ecrire == nullptr)
        return nullptr;
    try
    {
        juce::SharedResourcePointer<lv2nimbra::BoucleDeLHote> boucle;
        auto ui = std::make_unique<InterfaceLv2> (*greffon, ecrire, controleur, parent,
                                                  fonction<const LV2UI_Resize> (fonctions, LV2_UI__resize),
                                                  fonction<const LV2UI_Touch> (fonctions, LV2_UI__touch));
        if (! ui->valide())
            return nullptr;
        *widget = (LV2UI_Widget) ui->getWindowHandle();
        return ui.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

const LV2UI_Idle_Interface inactivite { [] (LV2UI_Handle h)
                                        {
                                            interface (h)->inactif();
                                            return 0;
                                        } };

const LV2UI_Resize redimension { nullptr, [] (LV2UI_Feature_Handle h, int l, int hauteur)
                                 { return interface (h)->tailleDemandee (l, hauteur); } };

const LV2UI_Descriptor descripteurUi {
    portslv2::URI_UI,
    instancier,
    [] (LV2UI_Handle h)
    {
        juce::SharedResourcePointer<lv2nimbra::BoucleDeLHote> boucle;
        delete interface (h);
    },
    // The processor follows the ports by itself at every run (see above).
    [] (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
    [] (const char* uri) -> const void*
    {
        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &inactivite;
        if (std::strcmp (uri, LV2_UI__resize) == 0)
            return &redimension;
        return nullptr;
    },
};
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &descripteurUi : nullptr;
}

#pragma once

// The LV2 plug-in around ReverbeProcessor, written on LV2's C interface: its DSP half
// (GreffonLv2, one per instance) and the JUCE message thread the instances share.
// The UI half (InterfaceLv2.cpp) reaches an instance through instance-access.

#include "processeur/PluginProcessor.h"
#include "formats/lv2/PortsLv2.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace lv2nimbra
{
// The data of the feature `uri` among a host's features; null when it does not offer it.
template <typename T> T* fonction (const LV2_Feature* const* fonctions, const char* uri)
{
    for (auto f = fonctions; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return static_cast<T*> ((*f)->data);
    return nullptr;
}

// JUCE's message loop for the plug-ins of a host process, on a thread of its own while
// no editor is open. It sleeps in the event loop's poll until a message arrives (no
// periodic wake-up). An open editor stops it and has the host's UI thread run the
// loop instead (BoucleDeLHote).
class FilMessages : juce::Thread
{
public:
    FilMessages();
    ~FilMessages() override;
    void demarrer();
    void arreter();

private:
    void run() override;
    juce::WaitableEvent pret;
};

// While it exists, the calling thread (the host's UI thread) is JUCE's message thread
// and runs the loop from the host's idle calls.
class BoucleDeLHote
{
public:
    BoucleDeLHote();
    ~BoucleDeLHote();
    static void traiterEnAttente();

private:
    juce::SharedResourcePointer<FilMessages> fil;
};

// A host's offer to change its own control input ports at the plug-in's request
// (KXStudio's control-input-port-change-request extension, offered by Carla and
// mod-host), declared here from its published interface: the host then shows, records
// and sets back the value. Callable from any thread but the audio thread.
namespace demandeport
{
inline constexpr const char* URI = "http://kxstudio.sf.net/ns/lv2ext/control-input-port-change-request";
enum Statut : int
{
    reussi = 0,
    erreurInconnue = 1,
    indexInvalide = 2
};
struct Fonction
{
    void* poignee;
    Statut (*demander) (void* poignee, uint32_t index, float valeur);
};
} // namespace demandeport

// Set on a thread while it applies a value that came from the host (a control port),
// so that the UI does not send it back to the host as a new edit.
bool valeurVenueDeLHote();
class DepuisLHote
{
public:
    DepuisLHote();
    ~DepuisLHote();

private:
    bool avant;
};

// The host's tempo and transport, as the last time:Position said.
class TeteDeLecture : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

// The plug-in's changes that do not come from the host (the analyser link's "regler",
// Auto, a preset from the editor, a state restored without its ports' mark) reach the
// host's control ports: through the UI's write function while a UI is open
// (InterfaceLv2), else through the host's port change request where it offers one.
// Where it offers neither, the analyser link is told that the host cannot follow, and
// refuses its "regler" requests until a UI opens.
class GreffonLv2 : juce::AudioProcessorListener
{
public:
    GreffonLv2 (double taux, const LV2_Feature* const* fonctions);
    ~GreffonLv2();

    void connecter (uint32_t port, void* donnees);
    void activer();
    void desactiver();
    void traiter (uint32_t n);
    LV2_State_Status sauver (LV2_State_Store_Function ecrire, LV2_State_Handle poignee);
    LV2_State_Status restaurer (LV2_State_Retrieve_Function lire, LV2_State_Handle poignee);

    ReverbeProcessor& processeur() { return *proc; }
    // Parameter i of the table, as the processor holds it.
    juce::RangedAudioParameter& parametre (int i) const { return *parametres[(size_t) i]; }

    // Raised by the UI between the start and the end of a gesture on parameter i: the
    // host's port then lags the editor, and its stale values are not applied.
    std::array<std::atomic<bool>, reverbe::NB_PARAMETRES> enGeste {};

    // Told by the UI when it opens and closes (the host's UI thread).
    void interfaceOuverte (bool ouverte);
    // Parameters (one bit each) whose value the UI must write to the host: those a
    // state restored without its ports' mark set, which the host's ports do not show.
    std::atomic<uint32_t> aEcrireUi { 0 };
    // The parameters whose control port, at the last run, held another value than the
    // parameter: the UI writes them when it opens.
    uint32_t portsEnRetard() const;

    // Why the host cannot follow the plug-in's own changes now; empty when it can.
    juce::String raisonNonSuivi() const;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Makes the host's requests waiting in aDemander (message thread).
    void demander();
    // Has the host told of the parameters in `bits`: the UI writes them, else the
    // host's request is made (from the message thread).
    void direALHote (uint32_t bits);
    void direSuivi();

    void lireFonctions (const LV2_Feature* const* fonctions);
    // A port's value within its parameter's range, normalised as the parameter holds it.
    float normalise (int i, float v) const;
    void appliquerPorts();
    bool portsAJour() const;
    void lireControle();
    void lirePosition (const LV2_Atom_Object* objet);
    void traiterTranche (uint32_t debut, uint32_t n);
    void journal (const char* message);

    juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<FilMessages> fil;
    std::unique_ptr<ReverbeProcessor> proc;
    std::array<juce::RangedAudioParameter*, reverbe::NB_PARAMETRES> parametres {};
    juce::AudioBuffer<float> travail;
    double taux;
    int blocMax = 4096;
    bool prepare = false;

    const LV2_URID_Map* carte = nullptr;
    const LV2_Log_Log* log = nullptr;
    const demandeport::Fonction* demandePort = nullptr;
    std::atomic<bool> ui { false };
    // Parameters (one bit each) whose value the host's request is to be made for.
    std::atomic<uint32_t> aDemander { 0 };
    // Hands the requests to the message thread: shared with the queued message, which
    // may run after the instance is gone (greffon is cleared then, under vie).
    struct Relais
    {
        std::mutex vie;
        GreffonLv2* greffon = nullptr;
        std::atomic<bool> prevu { false };
    };
    std::shared_ptr<Relais> relais = std::make_shared<Relais>();
    // The value each control port held at the last run, for the message thread (NaN
    // before the first).
    std::array<std::atomic<float>, reverbe::NB_PARAMETRES> portsVus;
    struct
    {
        LV2_URID chaine = 0, etat = 0, portsHote = 0, position = 0, objet = 0, objetBlanc = 0, bpm = 0, vitesse = 0,
                 frame = 0, parMesure = 0, unite = 0, flottant = 0, double_ = 0, entier = 0, long_ = 0,
                 avertissement = 0, longueurMax = 0;
    } urid;

    const float* entrees[2] {};
    float* sorties[2] {};
    const float* reglages[reverbe::NB_PARAMETRES] {};
    const float* actif = nullptr;
    const LV2_Atom_Sequence* controle = nullptr;

    // The value each control port had at the last run; NaN before the first.
    float vus[reverbe::NB_PARAMETRES];
    // After a restored state that came without port values (see restaurer): the ports
    // are taken as they stand, not applied, at the next run.
    std::atomic<bool> adopterPorts { false };
    // Held while the ports are being applied: by a run, or by a save on another thread.
    std::atomic_flag portsOccupes = ATOMIC_FLAG_INIT;

    TeteDeLecture tete;
    juce::MidiBuffer midi;

    JUCE_DECLARE_NON_COPYABLE (GreffonLv2)
};
} // namespace lv2nimbra

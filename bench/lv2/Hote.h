#pragma once

// A minimal LV2 host on lilv for measuring plug-ins: any LV2 plug-in, its ports
// connected to plain buffers, its parameters set either through control ports or
// through patch:Set messages on its atom input (the way JUCE's LV2 plug-ins take
// theirs). No UI, no JUCE: the host must not weigh on what it measures.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace banc
{
// URI <-> URID table shared by every instance (plug-ins may map from any thread).
class Urids
{
public:
    LV2_URID lier (const char* uri);
    const char* nommer (LV2_URID urid);

    LV2_URID_Map carte { this, &Urids::carteC };
    LV2_URID_Unmap inverse { this, &Urids::inverseC };

private:
    static LV2_URID carteC (LV2_URID_Map_Handle h, const char* uri);
    static const char* inverseC (LV2_URID_Unmap_Handle h, LV2_URID urid);

    std::mutex verrou;
    std::unordered_map<std::string, LV2_URID> parUri;
    std::deque<std::string> parNumero; // stable addresses for nommer()
};

// One setting given on the command line: a control port symbol, or a parameter
// (patch:writable) named by its full URI or by the end of it.
struct Reglage
{
    std::string cle;
    float valeur = 0.0f;
};

// The lilv world with every installed plug-in and those on LV2_PATH.
class Monde
{
public:
    Monde();
    ~Monde();

    // The plug-in of this URI, or null.
    const LilvPlugin* trouver (const std::string& uri) const;

    LilvWorld* monde = nullptr;
    Urids urids;
};

class Instance
{
public:
    // Instantiates and activates; throws std::runtime_error with a French message
    // when the plug-in cannot run here (no stereo audio, missing feature, unknown
    // setting).
    Instance (Monde& monde, const LilvPlugin* plugin, double frequence, int blocMax,
              const std::vector<Reglage>& reglages);
    ~Instance();

    // Processes n <= blocMax frames from two input channels into two output
    // channels (a mono plug-in side takes the first channel). The parameters
    // given as patch:Set reach the plug-in with the first block.
    void traiter (const float* const* entree, float* const* sortie, int n)
    {
        entrer (entree, n);
        executer (n);
        sortir (sortie, n);
    }

    // The same in three steps, for timing run() alone (executer).
    void entrer (const float* const* entree, int n);
    void executer (int n);
    void sortir (float* const* sortie, int n);

    // A setting that may change between blocks (same keys as Reglage): its handle for
    // changer(). Throws std::runtime_error when the plug-in has no such setting.
    int reglable (const LilvPlugin* plugin, const std::string& cle);
    // The setting reaches the plug-in with the next block: a control port takes the
    // value, a parameter gets a patch:Set in that block's atom input.
    void changer (int reglage, float valeur);

    // Audio ports as the plug-in has them.
    int entrees() const { return (int) audioEntree.size(); }
    int sorties() const { return (int) audioSortie.size(); }

private:
    // Where a setting goes: a control port (its index) or a parameter (its URID).
    struct Cible
    {
        bool port = true;
        uint32_t index = 0;
        LV2_URID propriete = 0;
    };

    struct Atome
    {
        uint32_t port;
        bool entree;
        std::vector<uint64_t> memoire; // 8-byte aligned
    };

    // Construction steps, in this order.
    void preparerFonctions (double frequence);
    void verifierFonctionsRequises (const LilvPlugin* plugin) const;
    void connecterPorts (const LilvPlugin* plugin);
    void appliquerReglages (const LilvPlugin* plugin, const std::vector<Reglage>& reglages);

    Cible trouver (const LilvPlugin* plugin, const std::string& cle);
    void preparerAtomes();
    void ecrirePatchSet (LV2_Atom_Sequence* sequence, size_t capacite);
    void executerTravail();

    static LV2_Worker_Status planifierC (LV2_Worker_Schedule_Handle h, uint32_t taille, const void* donnees);
    static LV2_Worker_Status repondreC (LV2_Worker_Respond_Handle h, uint32_t taille, const void* donnees);

    Monde& monde;
    const int blocMax;
    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* travailleur = nullptr;

    std::vector<uint32_t> audioEntree, audioSortie;
    std::vector<std::vector<float>> tamponsAudio; // one per audio port, blocMax each
    std::vector<float> controles;                 // one per port (unused for non-control)
    std::vector<Atome> atomes;
    std::vector<std::pair<LV2_URID, float>> proprietes; // patch:Set for the next block
    std::vector<Cible> cibles;                          // reglable()'s handles

    // Options, features and the worker (work done at the end of each block).
    int32_t optBlocMax = 0, optBlocMin = 0, optSequence = 0;
    float optFrequence = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Worker_Schedule planification { this, &Instance::planifierC };
    std::vector<std::vector<uint8_t>> travaux, reponses;
    std::vector<LV2_Feature> fonctions;
    std::vector<const LV2_Feature*> listeFonctions;
};

// The parameter URIs (patch:writable) a plug-in declares.
std::vector<std::string> parametres (Monde& monde, const LilvPlugin* plugin);
} // namespace banc

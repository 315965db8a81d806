// The LV2 bundle's entry point. JUCE's LV2 client is compiled with its own
// lv2_descriptor renamed (see CMakeLists.txt); this one hands out a copy of its
// descriptor with instantiation and the state interface guarded:
// - a state string is checked before JUCE decodes it: JUCE's base64 reader sizes its
//   block from the announced length unchecked (a negative one throws std::bad_alloc
//   inside the host's restore call), so a string that etat::depuisBase64 refuses is
//   withheld and the instance keeps its parameters;
// - no exception leaves a call the host makes through the C interface.
// Everything else (ports, the description helper's own extension, the UI) is JUCE's.

#include "processeur/Etat.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstring>

extern "C" const LV2_Descriptor* nimbra_lv2_descriptor_juce (uint32_t index);

namespace
{
const LV2_Descriptor* descripteurJuce = nullptr;
const LV2_State_Interface* etatJuce = nullptr;

// The host's id of atom:String, learnt at instantiation (a host maps every URI to one
// id for all its plug-ins).
std::atomic<LV2_URID> uridChaine { 0 };

const LV2_URID_Map* trouverCarte (const LV2_Feature* const* fonctions)
{
    for (auto f = fonctions; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
            return static_cast<const LV2_URID_Map*> ((*f)->data);
    return nullptr;
}

// The host's retrieve function, seen through the check.
struct Relais
{
    LV2_State_Retrieve_Function lire;
    LV2_State_Handle poignee;
};

const void* lireVerifie (LV2_State_Handle poignee, uint32_t cle, size_t* taille, uint32_t* type, uint32_t* drapeaux)
{
    const auto* r = static_cast<const Relais*> (poignee);
    const void* valeur = r->lire (r->poignee, cle, taille, type, drapeaux);
    if (valeur == nullptr || *type != uridChaine.load() || *type == 0)
        return valeur;
    juce::MemoryBlock bloc;
    if (etat::depuisBase64 (static_cast<const char*> (valeur), *taille, bloc) != etat::Refus::aucun)
        return nullptr;
    return valeur;
}

LV2_Handle instancier (const LV2_Descriptor* d, double taux, const char* chemin, const LV2_Feature* const* fonctions)
{
    try
    {
        if (const auto* carte = trouverCarte (fonctions))
            uridChaine = carte->map (carte->handle, LV2_ATOM__String);
        return descripteurJuce->instantiate (d, taux, chemin, fonctions);
    }
    catch (...)
    {
        return nullptr;
    }
}

LV2_State_Status sauver (LV2_Handle instance, LV2_State_Store_Function ecrire, LV2_State_Handle poignee,
                         uint32_t drapeaux, const LV2_Feature* const* fonctions)
{
    try
    {
        return etatJuce->save (instance, ecrire, poignee, drapeaux, fonctions);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restaurer (LV2_Handle instance, LV2_State_Retrieve_Function lire, LV2_State_Handle poignee,
                            uint32_t drapeaux, const LV2_Feature* const* fonctions)
{
    try
    {
        Relais relais { lire, poignee };
        return etatJuce->restore (instance, lireVerifie, &relais, drapeaux, fonctions);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extension (const char* uri)
{
    static const LV2_State_Interface etatGarde { sauver, restaurer };
    if (std::strcmp (uri, LV2_STATE__interface) == 0 && etatJuce != nullptr)
        return &etatGarde;
    return descripteurJuce->extension_data (uri);
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor garde = []
    {
        descripteurJuce = nimbra_lv2_descriptor_juce (0);
        etatJuce = static_cast<const LV2_State_Interface*> (descripteurJuce->extension_data (LV2_STATE__interface));
        auto d = *descripteurJuce;
        d.instantiate = instancier;
        d.extension_data = extension;
        return d;
    }();
    return index == 0 ? &garde : nullptr;
}

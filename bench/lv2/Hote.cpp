/*
 * Loads LV2 plug-ins through lilv and runs one on memory that the host owns, block by block. The
 * constructor builds the features, checks them against the plug-in's needs, instantiates, connects
 * every port, applies the settings and activates, and each step relies on the ones before it. A
 * block then goes through entrer, executer and sortir in that order: inputs and pending parameter
 * messages are written, run() is called, then deferred work is done and the outputs are copied
 * out. Control values go straight into connected memory, while parameter values wait in a queue
 * that entrer empties.
 */
#include "Hote.h"

#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace banc
{
namespace
{
constexpr const char* NOMINAL_BLOC = "http://lv2plug.in/ns/ext/buf-size#nominalBlockLength";
// In bytes, 65536. It is both the sequence size announced to the plug-in and the floor for every
// atom port buffer, so the two agree.
constexpr size_t TAILLE_ATOMES = 1 << 16;

// A lilv node freed when it goes out of scope.
struct Noeud
{
    Noeud (LilvWorld* w, const char* uri) : n (lilv_new_uri (w, uri)) {}
    ~Noeud() { lilv_node_free (n); }
    // A copy would free the same node twice.
    Noeud (const Noeud&) = delete;
    Noeud& operator= (const Noeud&) = delete;
    operator const LilvNode*() const { return n; }
    LilvNode* n;
};

// True only when something precedes the ending: "x#gain" ends with "#gain" (6 > 5, compared from
// position 1), but "#gain" alone does not. The size test also keeps the subtraction from wrapping.
bool finitPar (const std::string& texte, const std::string& fin)
{
    return texte.size() > fin.size() && texte.compare (texte.size() - fin.size(), fin.size(), fin) == 0;
}
} // namespace

//==============================================================================
LV2_URID Urids::lier (const char* uri)
{
    // The lock covers both lookup and insertion, so two threads mapping the same new URI get one
    // number.
    const std::lock_guard<std::mutex> l (verrou);
    const auto trouve = parUri.find (uri);
    if (trouve != parUri.end())
        return trouve->second;
    parNumero.emplace_back (uri);
    // Taken after the insertion, so the first URI gets 1 and urid - 1 is its place in parNumero.
    // LV2 reserves 0 for "no URID".
    const auto urid = (LV2_URID) parNumero.size();
    parUri.emplace (uri, urid);
    return urid;
}

const char* Urids::nommer (LV2_URID urid)
{
    const std::lock_guard<std::mutex> l (verrou);
    // 0 and numbers not yet given out yield null. The pointer outlives the lock because entries
    // are never removed and a deque does not move its elements when it grows at the end.
    return urid >= 1 && urid <= parNumero.size() ? parNumero[urid - 1].c_str() : nullptr;
}

LV2_URID Urids::carteC (LV2_URID_Map_Handle h, const char* uri)
{
    // The handle is the Urids object itself, set in the initialiser of carte, so the table must
    // stay at one address while a plug-in can call back.
    return static_cast<Urids*> (h)->lier (uri);
}

const char* Urids::inverseC (LV2_URID_Unmap_Handle h, LV2_URID urid)
{
    return static_cast<Urids*> (h)->nommer (urid);
}

//==============================================================================
Monde::Monde() : monde (lilv_world_new())
{
    // Installed bundles and those named by LV2_PATH.
    lilv_world_load_all (monde);
}

Monde::~Monde()
{
    // The plug-in descriptions belong to the world, so pointers returned by trouver() end here,
    // and instances must be destroyed earlier.
    lilv_world_free (monde);
}

const LilvPlugin* Monde::trouver (const std::string& uri) const
{
    Noeud n (monde, uri.c_str());
    return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (monde), n);
}

std::vector<std::string> parametres (Monde& m, const LilvPlugin* plugin)
{
    lilv_plugin_get_num_ports (plugin); // loads the plug-in's own data files
    Noeud ecrivable (m.monde, LV2_PATCH__writable);
    std::vector<std::string> uris;
    // The null object is a wildcard: this finds every value of patch:writable whose subject is the
    // plug-in.
    LilvNodes* noeuds = lilv_world_find_nodes (m.monde, lilv_plugin_get_uri (plugin), ecrivable, nullptr);
    LILV_FOREACH (nodes, i, noeuds)
    uris.emplace_back (lilv_node_as_uri (lilv_nodes_get (noeuds, i)));
    lilv_nodes_free (noeuds);
    return uris;
}

//==============================================================================
Instance::Instance (Monde& m, const LilvPlugin* plugin, double frequence, int bloc,
                    const std::vector<Reglage>& reglages)
    : monde (m), blocMax (bloc)
{
    // Must come first: the check below searches fonctions, and instantiation receives
    // listeFonctions.
    preparerFonctions (frequence);
    verifierFonctionsRequises (plugin);

    instance = lilv_plugin_instantiate (plugin, frequence, listeFonctions.data());
    if (instance == nullptr)
        throw std::runtime_error ("le greffon refuse de s'instancier");

    // Must precede the settings: it sizes controles and fills it with defaults, which would
    // otherwise overwrite them, and it lists the atom inputs that trouver() looks for.
    connecterPorts (plugin);
    appliquerReglages (plugin, reglages);

    // Extension data is asked of a live instance, hence after instantiation. Without this
    // interface travailleur stays null and executerTravail() does nothing.
    if (lilv_plugin_has_extension_data (plugin, Noeud (monde.monde, LV2_WORKER__interface)))
        travailleur = static_cast<const LV2_Worker_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

    lilv_instance_activate (instance);
}

// The options (block lengths, atom sequence size, sample rate) and the features
// handed to the plug-in: URID map and unmap, options, bounded blocks, the worker.
void Instance::preparerFonctions (double frequence)
{
    auto& u = monde.urids;

    // These values are members, not locals, because the options below hold pointers to them.
    optBlocMax = blocMax;
    optBlocMin = 1;
    optSequence = (int32_t) TAILLE_ATOMES;
    optFrequence = (float) frequence;
    const auto entier = u.lier (LV2_ATOM__Int);
    const auto flottant = u.lier (LV2_ATOM__Float);
    // The entry of zeros ends the array, since the plug-in receives no count.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, u.lier (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), entier, &optBlocMax },
        { LV2_OPTIONS_INSTANCE, 0, u.lier (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), entier, &optBlocMin },
        { LV2_OPTIONS_INSTANCE, 0, u.lier (NOMINAL_BLOC), sizeof (int32_t), entier, &optBlocMax },
        { LV2_OPTIONS_INSTANCE, 0, u.lier (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), entier, &optSequence },
        { LV2_OPTIONS_INSTANCE, 0, u.lier (LV2_PARAMETERS__sampleRate), sizeof (float), flottant, &optFrequence },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    // Filled after options, whose data() address is stored here. Resizing options later would
    // leave that pointer dangling.
    fonctions = {
        { LV2_URID__map, &u.carte },
        { LV2_URID__unmap, &u.inverse },
        { LV2_OPTIONS__options, options.data() },
        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
        { LV2_WORKER__schedule, &planification },
    };
    // Points into fonctions, which must therefore not grow or be reassigned afterwards.
    for (auto& f : fonctions)
        listeFonctions.push_back (&f);
    // LV2 feature lists end with a null pointer.
    listeFonctions.push_back (nullptr);
}

// Every feature the plug-in requires must be one of ours.
void Instance::verifierFonctionsRequises (const LilvPlugin* plugin) const
{
    LilvNodes* requises = lilv_plugin_get_required_features (plugin);
    LILV_FOREACH (nodes, i, requises)
    {
        // Copied into a string because the error message still needs it after the nodes are freed.
        const std::string uri = lilv_node_as_uri (lilv_nodes_get (requises, i));
        // lv2:isLive (declared required by some plug-ins) asks for no data from
        // the host: the plug-in merely expects to be run as audio comes.
        const bool fournie =
            uri == LV2_CORE__isLive
            || std::any_of (fonctions.begin(), fonctions.end(), [&] (const LV2_Feature& f) { return uri == f.URI; });
        if (! fournie)
        {
            lilv_nodes_free (requises);
            throw std::runtime_error ("fonction LV2 requise non fournie par ce banc : " + uri);
        }
    }
    lilv_nodes_free (requises);
}

// Audio and CV ports get a buffer of blocMax frames, control ports their default
// (else their minimum), atom ports a buffer of at least the size they ask for;
// any other port is left unconnected.
void Instance::connecterPorts (const LilvPlugin* plugin)
{
    auto* w = monde.monde;
    Noeud audio (w, LV2_CORE__AudioPort), controle (w, LV2_CORE__ControlPort), cv (w, LV2_CORE__CVPort),
        atome (w, LV2_ATOM__AtomPort), entree (w, LV2_CORE__InputPort), tailleMin (w, LV2_RESIZE_PORT__minimumSize);

    const uint32_t nbPorts = lilv_plugin_get_num_ports (plugin);
    // Sized once before the loop, since the plug-in keeps the address of its element. Indexing by
    // port number leaves unused slots but lets Cible::index serve directly.
    controles.assign (nbPorts, 0.0f);
    tamponsAudio.reserve (nbPorts);
    for (uint32_t p = 0; p < nbPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        const bool enEntree = lilv_port_is_a (plugin, port, entree);
        if (lilv_port_is_a (plugin, port, audio) || lilv_port_is_a (plugin, port, cv))
        {
            // CV ports get a zeroed buffer too but enter neither audio list, so entrer() never
            // writes to a CV input.
            tamponsAudio.emplace_back ((size_t) blocMax, 0.0f);
            lilv_instance_connect_port (instance, p, tamponsAudio.back().data());
            // The lists hold positions in tamponsAudio, not port numbers: if port 0 is a control
            // and port 1 the first audio input, audioEntree receives 0.
            if (lilv_port_is_a (plugin, port, audio))
                (enEntree ? audioEntree : audioSortie).push_back ((uint32_t) tamponsAudio.size() - 1);
        }
        else if (lilv_port_is_a (plugin, port, controle))
        {
            LilvNode *defaut = nullptr, *minimum = nullptr, *maximum = nullptr;
            lilv_port_get_range (plugin, port, &defaut, &minimum, &maximum);
            // With no default and a minimum of 0.2, the port starts at 0.2; with neither, at 0.
            controles[p] = defaut != nullptr    ? lilv_node_as_float (defaut)
                           : minimum != nullptr ? lilv_node_as_float (minimum)
                                                : 0.0f;
            lilv_node_free (defaut);
            lilv_node_free (minimum);
            lilv_node_free (maximum);
            lilv_instance_connect_port (instance, p, &controles[p]);
        }
        else if (lilv_port_is_a (plugin, port, atome))
        {
            // A port's minimumSize can only raise this: 1000 leaves 65536, 100001 gives 100001.
            size_t taille = TAILLE_ATOMES;
            if (LilvNodes* t = lilv_port_get_value (plugin, port, tailleMin))
            {
                if (lilv_nodes_size (t) > 0)
                    taille = std::max (taille, (size_t) lilv_node_as_int (lilv_nodes_get_first (t)));
                lilv_nodes_free (t);
            }
            // Rounded up to whole 8-byte words, which gives the alignment atoms need: 100001 bytes
            // become 12501 words, or 100008 bytes.
            atomes.push_back ({ p, enEntree, std::vector<uint64_t> ((taille + 7) / 8, 0) });
        }
        else
        {
            lilv_instance_connect_port (instance, p, nullptr);
        }
    }
    for (auto& a : atomes)
        lilv_instance_connect_port (instance, a.port, a.memoire.data());

    // One channel on each side is enough. sortir() depends on this check: with no output,
    // audioSortie.size() - 1 would wrap around.
    if (audioEntree.empty() || audioSortie.empty())
        throw std::runtime_error ("le greffon n'a pas d'entrée ou de sortie audio");
}

// A setting's key: a control input port by symbol, else a declared parameter (sent
// as patch:Set).
Instance::Cible Instance::trouver (const LilvPlugin* plugin, const std::string& cle)
{
    auto* w = monde.monde;
    Noeud controle (w, LV2_CORE__ControlPort), entree (w, LV2_CORE__InputPort);
    LilvNode* symbole = lilv_new_string (w, cle.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, symbole);
    lilv_node_free (symbole);
    // A symbol naming an output or a non-control port is not accepted here; the key is then tried
    // as a parameter.
    if (port != nullptr && lilv_port_is_a (plugin, port, controle) && lilv_port_is_a (plugin, port, entree))
        return { true, lilv_port_get_index (plugin, port), 0 };
    const auto uris = parametres (monde, plugin);
    // The separator is part of the ending, so "gain" matches "...#gain" but not "...#postgain". If
    // several parameters match, the first one listed wins.
    const auto trouve = std::find_if (uris.begin(), uris.end(),
                                      [&] (const std::string& uri) {
                                          return uri == cle || finitPar (uri, "#" + cle) || finitPar (uri, ":" + cle)
                                                 || finitPar (uri, "/" + cle);
                                      });
    if (trouve == uris.end())
        throw std::runtime_error ("réglage inconnu de ce greffon : " + cle);
    if (std::none_of (atomes.begin(), atomes.end(), [] (const Atome& a) { return a.entree; }))
        throw std::runtime_error ("le greffon n'a pas d'entrée d'atomes pour ses paramètres");
    return { false, 0, monde.urids.lier (trouve->c_str()) };
}

// The settings reach the plug-in with the first block.
void Instance::appliquerReglages (const LilvPlugin* plugin, const std::vector<Reglage>& reglages)
{
    for (const auto& r : reglages)
    {
        cibles.push_back (trouver (plugin, r.cle));
        // Uses the handle just pushed. These settings take the first handles, so after two of them
        // reglable() returns 2.
        changer ((int) cibles.size() - 1, r.valeur);
    }
}

int Instance::reglable (const LilvPlugin* plugin, const std::string& cle)
{
    cibles.push_back (trouver (plugin, cle));
    return (int) cibles.size() - 1;
}

void Instance::changer (int reglage, float valeur)
{
    // at() throws std::out_of_range for an unknown handle, a negative one included, as it converts
    // to a huge index.
    const auto& c = cibles.at ((size_t) reglage);
    // A port's value is overwritten in the memory the plug-in reads, so only the last change
    // before a block counts. Parameter changes queue up and are all sent, in order.
    if (c.port)
        controles[c.index] = valeur;
    else
        proprietes.emplace_back (c.propriete, valeur);
}

Instance::~Instance()
{
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
}

void Instance::preparerAtomes()
{
    // Redone before every block, because the plug-in may have replaced the header of its output
    // buffers during run().
    for (auto& a : atomes)
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (a.memoire.data());
        const size_t capacite = a.memoire.size() * 8;
        if (a.entree)
        {
            sequence->atom.type = monde.urids.lier (LV2_ATOM__Sequence);
            // An empty sequence still counts its 8-byte body header; the size excludes the atom's
            // own header.
            sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
            sequence->body.unit = 0;
            sequence->body.pad = 0;
            // Every atom input receives the same messages.
            if (! proprietes.empty())
                ecrirePatchSet (sequence, capacite);
        }
        else
        {
            // An output sequence is handed over empty, its capacity as its size.
            sequence->atom.type = monde.urids.lier (LV2_ATOM__Chunk);
            // The size excludes the 8-byte atom header: a 65536-byte buffer announces 65528.
            sequence->atom.size = (uint32_t) (capacite - sizeof (LV2_Atom));
        }
    }
}

void Instance::ecrirePatchSet (LV2_Atom_Sequence* sequence, size_t capacite)
{
    auto& u = monde.urids;
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &u.carte);
    // Starts again at the beginning of the buffer, replacing the empty sequence header that
    // preparerAtomes() wrote.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (sequence), capacite);
    LV2_Atom_Forge_Frame cadreSequence;
    lv2_atom_forge_sequence_head (&forge, &cadreSequence, 0);
    for (const auto& [propriete, valeur] : proprietes)
    {
        // Frame 0 makes each change apply from the start of the block. An event takes 72 bytes: 8
        // for the time, 16 for the object header and 24 for each of the two properties, padding
        // included. Two settings thus fill 16 + 144 = 160 bytes.
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame cadreObjet;
        lv2_atom_forge_object (&forge, &cadreObjet, 0, u.lier (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, u.lier (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, propriete);
        lv2_atom_forge_key (&forge, u.lier (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, valeur);
        // Frames are popped innermost first: the forge adds what it writes to the size of every
        // open frame, so one left open would go on growing with the next event.
        lv2_atom_forge_pop (&forge, &cadreObjet);
    }
    lv2_atom_forge_pop (&forge, &cadreSequence);
}

// The plug-in's run() alone: what the timings and callgrind's counts cover
// (callgrind: --toggle-collect='banc::lancer*').
__attribute__ ((noinline)) void lancer (LilvInstance* instance, uint32_t n)
{
    // Kept out of line so that the function keeps its own symbol, which callgrind's toggle matches
    // by name.
    lilv_instance_run (instance, n);
}

void Instance::entrer (const float* const* entree, int n)
{
    // The first plug-in input takes channel 0 and any further one channel 1.
    for (size_t k = 0; k < audioEntree.size(); ++k)
        std::memcpy (tamponsAudio[audioEntree[k]].data(), entree[std::min<size_t> (k, 1)], sizeof (float) * (size_t) n);
    preparerAtomes();
    // Cleared only after the messages are written, so each change is sent once.
    proprietes.clear();
}

void Instance::executer (int n)
{
    lancer (instance, (uint32_t) n);
}

void Instance::sortir (float* const* sortie, int n)
{
    executerTravail();
    // Both channels are always filled: with a single output, min(1, 0) = 0 copies it twice.
    for (int k = 0; k < 2; ++k)
        std::memcpy (sortie[k], tamponsAudio[audioSortie[std::min<size_t> ((size_t) k, audioSortie.size() - 1)]].data(),
                     sizeof (float) * (size_t) n);
}

// Work scheduled during run() is done right after it, outside the measured call,
// as a host's worker thread would.
void Instance::executerTravail()
{
    if (travailleur == nullptr)
        return;
    // Taken out of the member first, so that anything planifierC() adds while this runs waits for
    // the next block instead of growing the list being walked.
    auto travauxDuBloc = std::move (travaux);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    travaux.clear();
    // All the work is done before any response is delivered; repondreC() only stores the
    // responses, which then go out in order.
    for (auto& t : travauxDuBloc)
        travailleur->work (lilv_instance_get_handle (instance), &Instance::repondreC, this, (uint32_t) t.size(),
                           t.data());
    for (auto& r : reponses)
        travailleur->work_response (lilv_instance_get_handle (instance), (uint32_t) r.size(), r.data());
    reponses.clear();
    // end_run is optional in the LV2 worker interface, hence the null test.
    if (travailleur->end_run != nullptr)
        travailleur->end_run (lilv_instance_get_handle (instance));
}

LV2_Worker_Status Instance::planifierC (LV2_Worker_Schedule_Handle h, uint32_t taille, const void* donnees)
{
    auto* moi = static_cast<Instance*> (h);
    const auto* octets = static_cast<const uint8_t*> (donnees);
    // The bytes are copied because the plug-in may reuse its memory as soon as this returns, while
    // the work waits for sortir().
    moi->travaux.emplace_back (octets, octets + taille);
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Instance::repondreC (LV2_Worker_Respond_Handle h, uint32_t taille, const void* donnees)
{
    // The handle is the Instance that executerTravail() passes to work().
    auto* moi = static_cast<Instance*> (h);
    const auto* octets = static_cast<const uint8_t*> (donnees);
    moi->reponses.emplace_back (octets, octets + taille);
    return LV2_WORKER_SUCCESS;
}
} // namespace banc

// The LV2 plug-in's DSP half: ports, run, state, and the bundle's lv2_descriptor.
//
// Hosts drive it with control ports. Each run compares every control port with the
// value it had at the previous run; a port that moved sets its parameter through the
// processor (so the editor, Auto and the analyser link see it) before the run's audio
// is processed. A value the processor already holds is not set again, and one set
// from a port is marked as coming from the host, so the UI does not send it back.
//
// Every feature is optional: a host that offers none (lv2apply) gets a plug-in that
// runs blocks of any length, at any rate, without tempo and without saved state.

#include "formats/lv2/GreffonLv2.h"
#include "processeur/BoucleJuce.h"

// The atom helpers' own macros draw gcc's -Wparentheses inside the header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();


namespace lv2nimbra
{
namespace
{
thread_local bool depuisHote = false;

// Blocks are processed in pieces of at most this many frames when the host gives no
// bound.
constexpr int BLOC_SANS_BORNE = 4096;

} // namespace

bool valeurVenueDeLHote()
{
    return depuisHote;
}

DepuisLHote::DepuisLHote() : avant (depuisHote)
{
    depuisHote = true;
}

DepuisLHote::~DepuisLHote()
{
    depuisHote = avant;
}

// ------------------------------------------------------------------ message thread

FilMessages::FilMessages() : juce::Thread ("Nimbra : messages")
{
    demarrer();
}

FilMessages::~FilMessages()
{
    arreter();
}

void FilMessages::demarrer()
{
    if (isThreadRunning())
        return;
    pret.reset();
    startThread();
    pret.wait (10000);
}

void FilMessages::arreter()
{
    if (! isThreadRunning())
        return;
    signalThreadShouldExit();
    // The loop sleeps until a message arrives: this one wakes it to see the request.
    juce::MessageManager::callAsync ([] {});
    stopThread (-1);
}

void FilMessages::run()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    pret.signal();
    while (! threadShouldExit())
        bouclejuce::traiterUnMessage (false);
}

BoucleDeLHote::BoucleDeLHote()
{
    fil->arreter();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

BoucleDeLHote::~BoucleDeLHote()
{
    fil->demarrer();
}

void BoucleDeLHote::traiterEnAttente()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    while (bouclejuce::traiterUnMessage (true))
    {
    }
}

// ------------------------------------------------------------------ instance

GreffonLv2::GreffonLv2 (double tauxHote, const LV2_Feature* const* fonctions) : taux (tauxHote)
{
    lireFonctions (fonctions);
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    proc.reset (static_cast<ReverbeProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    proc->setPlayHead (&tete);
    proc->setPlayConfigDetails (2, 2, taux, blocMax);
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
        parametres[(size_t) i] = proc->parametres().getParameter (reverbe::PARAMETRES[i].id);
    std::fill (std::begin (vus), std::end (vus), std::nanf (""));
    for (auto& v : portsVus)
        v = std::nanf ("");
    tete.position.setBpm (juce::Optional<double>());
    relais->greffon = this;
    proc->addListener (this);
    direSuivi();
}

GreffonLv2::~GreffonLv2()
{
    proc->removeListener (this);
    {
        const std::lock_guard<std::mutex> l (relais->vie);
        relais->greffon = nullptr;
    }
    proc->setPlayHead (nullptr);
    proc.reset();
}

void GreffonLv2::lireFonctions (const LV2_Feature* const* fonctions)
{
    carte = fonction<const LV2_URID_Map> (fonctions, LV2_URID__map);
    log = fonction<const LV2_Log_Log> (fonctions, LV2_LOG__log);
    demandePort = fonction<const demandeport::Fonction> (fonctions, demandeport::URI);
    if (demandePort != nullptr && demandePort->demander == nullptr)
        demandePort = nullptr;
    if (carte != nullptr)
    {
        const auto m = [this] (const char* uri) { return carte->map (carte->handle, uri); };
        urid.chaine = m (LV2_ATOM__String);
        urid.etat = m (portslv2::URI_ETAT);
        urid.portsHote = m (portslv2::URI_PORTS_HOTE);
        urid.position = m (LV2_TIME__Position);
        urid.objet = m (LV2_ATOM__Object);
        urid.objetBlanc = m (LV2_ATOM__Blank);
        urid.bpm = m (LV2_TIME__beatsPerMinute);
        urid.vitesse = m (LV2_TIME__speed);
        urid.frame = m (LV2_TIME__frame);
        urid.parMesure = m (LV2_TIME__beatsPerBar);
        urid.unite = m (LV2_TIME__beatUnit);
        urid.flottant = m (LV2_ATOM__Float);
        urid.double_ = m (LV2_ATOM__Double);
        urid.entier = m (LV2_ATOM__Int);
        urid.long_ = m (LV2_ATOM__Long);
        urid.avertissement = m (LV2_LOG__Warning);
        urid.longueurMax = m (LV2_BUF_SIZE__maxBlockLength);
    }
    // The largest block the host will pass, when it says: blocks are then processed
    // whole (as the renderer and the other formats process them).
    const auto* options = fonction<const LV2_Options_Option> (fonctions, LV2_OPTIONS__options);
    for (auto o = options; carte != nullptr && o != nullptr && o->key != 0; ++o)
        if (o->key == urid.longueurMax && o->type == urid.entier && o->size == sizeof (int32_t))
            if (const auto n = *static_cast<const int32_t*> (o->value); n > 0 && n <= 65536)
                blocMax = n;
}

void GreffonLv2::connecter (uint32_t port, void* donnees)
{
    if (port == portslv2::ENTREE_G || port == portslv2::ENTREE_D)
        entrees[port - portslv2::ENTREE_G] = static_cast<const float*> (donnees);
    else if (port == portslv2::SORTIE_G || port == portslv2::SORTIE_D)
        sorties[port - portslv2::SORTIE_G] = static_cast<float*> (donnees);
    else if (portslv2::estReglage (port))
        reglages[port - portslv2::PREMIER_REGLAGE] = static_cast<const float*> (donnees);
    else if (port == portslv2::ACTIF)
        actif = static_cast<const float*> (donnees);
    else if (port == portslv2::CONTROLE)
        controle = static_cast<const LV2_Atom_Sequence*> (donnees);
}

void GreffonLv2::activer()
{
    proc->setRateAndBufferSizeDetails (taux, blocMax);
    proc->prepareToPlay (taux, blocMax);
    travail.setSize (2, blocMax);
    prepare = true;
}

void GreffonLv2::desactiver()
{
    proc->releaseResources();
}

float GreffonLv2::normalise (int i, float v) const
{
    const auto& d = reverbe::PARAMETRES[i];
    return parametres[(size_t) i]->convertTo0to1 (juce::jlimit ((float) d.min, (float) d.max, v));
}

void GreffonLv2::appliquerPorts()
{
    const bool adopter = adopterPorts.exchange (false);
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
    {
        if (reglages[i] == nullptr)
            continue;
        const float v = *reglages[i];
        if (! std::isfinite (v) || v == vus[i])
            continue;
        vus[i] = v;
        portsVus[(size_t) i].store (v, std::memory_order_relaxed);
        if (adopter || enGeste[(size_t) i].load (std::memory_order_relaxed))
            continue;
        auto* p = parametres[(size_t) i];
        const float normal = normalise (i, v);
        if (normal == p->getValue())
            continue;
        const DepuisLHote marque;
        p->setValueNotifyingHost (normal);
    }
}

namespace
{
double nombre (const LV2_Atom* a, LV2_URID f, LV2_URID d, LV2_URID i, LV2_URID l)
{
    if (a == nullptr)
        return std::nan ("");
    if (a->type == f && a->size >= sizeof (float))
        return ((const LV2_Atom_Float*) a)->body;
    if (a->type == d && a->size >= sizeof (double))
        return ((const LV2_Atom_Double*) a)->body;
    if (a->type == i && a->size >= sizeof (int32_t))
        return ((const LV2_Atom_Int*) a)->body;
    if (a->type == l && a->size >= sizeof (int64_t))
        return (double) ((const LV2_Atom_Long*) a)->body;
    return std::nan ("");
}
} // namespace

void GreffonLv2::lirePosition (const LV2_Atom_Object* objet)
{
    const LV2_Atom *bpm = nullptr, *vitesse = nullptr, *frame = nullptr, *parMesure = nullptr, *unite = nullptr;
    lv2_atom_object_get (objet, urid.bpm, &bpm, urid.vitesse, &vitesse, urid.frame, &frame, urid.parMesure, &parMesure,
                         urid.unite, &unite, 0);
    const auto n = [this] (const LV2_Atom* a)
    { return nombre (a, urid.flottant, urid.double_, urid.entier, urid.long_); };
    auto& p = tete.position;
    if (const double v = n (bpm); std::isfinite (v) && v > 0.0)
        p.setBpm (v);
    if (const double v = n (vitesse); std::isfinite (v))
        p.setIsPlaying (v != 0.0);
    if (const double v = n (frame); std::isfinite (v) && v >= 0.0)
        p.setTimeInSamples ((int64_t) v);
    const double haut = n (parMesure), bas = n (unite);
    if (std::isfinite (haut) && std::isfinite (bas) && haut >= 1.0 && haut <= 64.0 && bas >= 1.0 && bas <= 64.0)
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { (int) haut, (int) bas });
}

void GreffonLv2::lireControle()
{
    if (controle == nullptr || carte == nullptr || controle->atom.size < sizeof (LV2_Atom_Sequence_Body))
        return;
    for (auto* e = lv2_atom_sequence_begin (&controle->body);
         ! lv2_atom_sequence_is_end (&controle->body, controle->atom.size, e); e = lv2_atom_sequence_next (e))
    {
        if (e->body.type != urid.objet && e->body.type != urid.objetBlanc)
            continue;
        const auto* objet = reinterpret_cast<const LV2_Atom_Object*> (&e->body);
        if (objet->body.otype == urid.position)
            lirePosition (objet);
    }
}

void GreffonLv2::traiterTranche (uint32_t debut, uint32_t n)
{
    // The inputs are copied before anything is written: a host may hand the same
    // buffer as an input and an output, in any pairing.
    for (int c = 0; c < 2; ++c)
    {
        if (entrees[c] != nullptr)
            std::memcpy (travail.getWritePointer (c), entrees[c] + debut, n * sizeof (float));
        else
            travail.clear (c, 0, (int) n);
    }
    float* canaux[2] = { travail.getWritePointer (0), travail.getWritePointer (1) };
    juce::AudioBuffer<float> bloc (canaux, 2, (int) n);
    if (actif != nullptr && *actif < 0.5f)
        proc->processBlockBypassed (bloc, midi);
    else
        proc->processBlock (bloc, midi);
    for (int c = 0; c < 2; ++c)
        if (sorties[c] != nullptr)
            std::memcpy (sorties[c] + debut, travail.getReadPointer (c), n * sizeof (float));
}

void GreffonLv2::traiter (uint32_t n)
{
    if (! prepare)
    {
        // Run before activate, against the rules: silence rather than an engine not
        // yet prepared.
        for (auto* s : sorties)
            if (s != nullptr)
                std::fill (s, s + n, 0.0f);
        return;
    }
    lireControle();
    // A state being saved on another thread may be applying the ports: this run then
    // leaves them to it (the values reach the processor there, or at the next run).
    if (! portsOccupes.test_and_set (std::memory_order_acquire))
    {
        appliquerPorts();
        portsOccupes.clear (std::memory_order_release);
    }
    for (uint32_t debut = 0; debut < n; debut += (uint32_t) blocMax)
        traiterTranche (debut, std::min (n - debut, (uint32_t) blocMax));
    if (tete.position.getIsPlaying())
        if (const auto t = tete.position.getTimeInSamples())
            tete.position.setTimeInSamples (*t + n);
}

void GreffonLv2::journal (const char* message)
{
    if (log != nullptr && urid.avertissement != 0)
        log->printf (log->handle, urid.avertissement, "Nimbra : %s\n", message);
    else
        std::cerr << "Nimbra : " << message << "\n";
}

// ------------------------------------------------------------------ telling the host

juce::String GreffonLv2::raisonNonSuivi() const
{
    if (ui || demandePort != nullptr)
        return {};
    return juce::String::fromUTF8 ("Cet hôte n'apprend les réglages venus d'ailleurs que par la fenêtre de Nimbra : "
                                   "ouvre-la dans l'hôte pour régler d'ici.");
}

void GreffonLv2::direSuivi()
{
    proc->membre().direSuivi (raisonNonSuivi());
}

void GreffonLv2::interfaceOuverte (bool ouverte)
{
    ui = ouverte;
    if (ouverte)
    {
        aEcrireUi.fetch_or (portsEnRetard() | aDemander.exchange (0));
    }
    else
    {
        // What the UI had still to write goes through the host's request now.
        if (const auto reste = aEcrireUi.exchange (0); reste != 0)
            direALHote (reste);
    }
    direSuivi();
}

uint32_t GreffonLv2::portsEnRetard() const
{
    uint32_t bits = 0;
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
    {
        const float v = portsVus[(size_t) i].load (std::memory_order_relaxed);
        if (std::isfinite (v) && std::abs (normalise (i, v) - parametres[(size_t) i]->getValue()) > 1.0e-5f)
            bits |= 1u << i;
    }
    return bits;
}

void GreffonLv2::audioProcessorParameterChanged (juce::AudioProcessor*, int i, float)
{
    // An open UI writes the change itself; a value that came from the host's port
    // goes back nowhere.
    if (i < 0 || i >= reverbe::NB_PARAMETRES || valeurVenueDeLHote() || ui)
        return;
    direALHote (1u << i);
}

void GreffonLv2::direALHote (uint32_t bits)
{
    if (ui)
    {
        aEcrireUi.fetch_or (bits);
        return;
    }
    if (demandePort == nullptr)
        return;
    aDemander.fetch_or (bits);
    // The request is made from the message thread, never from the audio thread (no
    // change reaches here from a run: those come from the ports).
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        demander();
        return;
    }
    if (relais->prevu.exchange (true))
        return;
    juce::MessageManager::callAsync (
        [r = relais]
        {
            const std::lock_guard<std::mutex> l (r->vie);
            r->prevu = false;
            if (r->greffon != nullptr)
                r->greffon->demander();
        });
}

void GreffonLv2::demander()
{
    const auto bits = aDemander.exchange (0);
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
    {
        if (((bits >> i) & 1u) == 0)
            continue;
        if (ui || demandePort == nullptr)
        {
            direALHote (1u << i);
            continue;
        }
        auto& p = *parametres[(size_t) i];
        const float valeur = p.convertFrom0to1 (p.getValue());
        const auto statut =
            demandePort->demander (demandePort->poignee, portslv2::PREMIER_REGLAGE + (uint32_t) i, valeur);
        if (statut == demandeport::reussi)
            continue;
        // Refused: what plays goes back to what the host shows, and the analyser
        // hears why.
        if (const float v = portsVus[(size_t) i].load (std::memory_order_relaxed); std::isfinite (v))
        {
            const DepuisLHote marque;
            p.setValueNotifyingHost (normalise (i, v));
        }
        proc->membre().envoyer (
            orvanel::reseau::lien::refus (juce::String (reverbe::PARAMETRES[i].id),
                                          juce::String::fromUTF8 ("L'hôte a refusé ce réglage : il garde sa valeur.")));
    }
}

LV2_State_Status GreffonLv2::sauver (LV2_State_Store_Function ecrire, LV2_State_Handle poignee)
{
    if (carte == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;
    // Port values the host set since the last run are applied first: a host may save
    // without having run the plug-in since (a session saved right after a preset was
    // loaded), and the state must hold what its ports say.
    while (portsOccupes.test_and_set (std::memory_order_acquire))
        std::this_thread::yield();
    appliquerPorts();
    portsOccupes.clear (std::memory_order_release);
    juce::MemoryBlock bloc;
    proc->getStateInformation (bloc);
    const auto texte = bloc.toBase64Encoding();
    const auto ok = ecrire (poignee, urid.etat, texte.toRawUTF8(), texte.getNumBytesAsUTF8() + 1, urid.chaine,
                            LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (ok != LV2_STATE_SUCCESS)
        return ok;
    if (! portsAJour())
        return LV2_STATE_SUCCESS;
    const int32_t oui = 1;
    return ecrire (poignee, urid.portsHote, &oui, sizeof (oui), urid.entier, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// Whether every connected control port holds its parameter's value: the port values
// a host saves beside the state are then the same settings.
bool GreffonLv2::portsAJour() const
{
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
    {
        if (reglages[i] == nullptr)
            continue;
        const float v = *reglages[i];
        if (! std::isfinite (v) || std::abs (normalise (i, v) - parametres[(size_t) i]->getValue()) > 1.0e-5f)
            return false;
    }
    return true;
}

LV2_State_Status GreffonLv2::restaurer (LV2_State_Retrieve_Function lire, LV2_State_Handle poignee)
{
    if (carte == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;
    size_t taille = 0;
    uint32_t type = 0, drapeaux = 0;
    const auto* texte = static_cast<const char*> (lire (poignee, urid.etat, &taille, &type, &drapeaux));
    if (texte == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != urid.chaine)
        return LV2_STATE_ERR_BAD_TYPE;
    juce::MemoryBlock bloc;
    auto refus = etat::depuisBase64 (texte, strnlen (texte, taille), bloc);
    if (refus == etat::Refus::aucun)
        refus = ReverbeProcessor::lireEtatVerifie (bloc.getData(), (int) bloc.getSize()).refus;
    if (refus != etat::Refus::aucun)
    {
        journal ((std::string ("état enregistré refusé, réglages gardés : ") + etat::raison (refus)).c_str());
        return LV2_STATE_ERR_UNKNOWN;
    }
    // A state saved while the ports held the same settings: hosts keep the ports'
    // values beside it and set them back, and those are what the host shows (newer
    // than the state when the host saved without running the plug-in since): they are
    // all applied at the next run. A state without that mark is the whole truth: one
    // saved before the plug-in had control ports, or while the ports lagged settings
    // the host was never told (a state restored from such a one, the analyser link's
    // changes with the editor closed). The ports are then taken as they stand, not
    // applied, until they next move, and the host is told the state's settings: the UI
    // writes them, or the host's request is made, so that it shows what plays.
    if (lire (poignee, urid.portsHote, &taille, &type, &drapeaux) != nullptr)
    {
        // The ports say the same or newer: nothing goes back to the host from here.
        const DepuisLHote marque;
        proc->setStateInformation (bloc.getData(), (int) bloc.getSize());
        std::fill (std::begin (vus), std::end (vus), std::nanf (""));
    }
    else
    {
        proc->setStateInformation (bloc.getData(), (int) bloc.getSize());
        adopterPorts = true;
        direALHote ((1u << reverbe::NB_PARAMETRES) - 1u);
    }
    return LV2_STATE_SUCCESS;
}
} // namespace lv2nimbra

// ------------------------------------------------------------------ descriptor

namespace
{
using lv2nimbra::GreffonLv2;

GreffonLv2* greffon (LV2_Handle h)
{
    return static_cast<GreffonLv2*> (h);
}

LV2_State_Status sauverEtat (LV2_Handle h, LV2_State_Store_Function ecrire, LV2_State_Handle poignee, uint32_t,
                             const LV2_Feature* const*)
{
    try
    {
        return greffon (h)->sauver (ecrire, poignee);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restaurerEtat (LV2_Handle h, LV2_State_Retrieve_Function lire, LV2_State_Handle poignee, uint32_t,
                                const LV2_Feature* const*)
{
    try
    {
        return greffon (h)->restaurer (lire, poignee);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const LV2_State_Interface interfaceEtat { sauverEtat, restaurerEtat };

const LV2_Descriptor descripteur {
    portslv2::URI,
    [] (const LV2_Descriptor*, double taux, const char*, const LV2_Feature* const* fonctions) -> LV2_Handle
    {
        if (! (taux >= 8000.0 && taux <= 768000.0))
            return nullptr;
        try
        {
            return new GreffonLv2 (taux, fonctions);
        }
        catch (...)
        {
            return nullptr;
        }
    },
    [] (LV2_Handle h, uint32_t port, void* donnees) { greffon (h)->connecter (port, donnees); },
    [] (LV2_Handle h) { greffon (h)->activer(); },
    [] (LV2_Handle h, uint32_t n) { greffon (h)->traiter (n); },
    [] (LV2_Handle h) { greffon (h)->desactiver(); },
    [] (LV2_Handle h) { delete greffon (h); },
    [] (const char* uri) -> const void*
    { return std::strcmp (uri, LV2_STATE__interface) == 0 ? &interfaceEtat : nullptr; },
};
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descripteur : nullptr;
}

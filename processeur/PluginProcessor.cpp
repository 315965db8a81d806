#include "PluginProcessor.h"

#include "editeur/PluginEditor.h"
#include "reverbe/Textes.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace
{
using reverbe::Affichage;
using reverbe::iType, reverbe::iDuree, reverbe::iPredelai, reverbe::iSynchro, reverbe::iTaille, reverbe::iAigus,
    reverbe::iGraves, reverbe::iLargeur, reverbe::iDucking, reverbe::iMix, reverbe::iToutwet;
using reverbe::PARAMETRES;

// The parameters that work by whole steps: the choices and the switch.
bool parPas (const reverbe::Parametre& p)
{
    return p.affichage == Affichage::choix || p.affichage == Affichage::interrupteur;
}

// A finite number written as JUCE writes values ("1.8", "-3", "2e-05"), whatever
// the locale; anything else ("-", ".", "e", "1.2.3", "nan") is not one.
std::optional<double> lireNombre (const juce::String& texte)
{
    const auto t = texte.trim().toStdString();
    const char* debut = t.data();
    const char* fin = t.data() + t.size();
    // from_chars takes a '-' but no '+'; a '+' must then start the number itself.
    if (debut != fin && *debut == '+')
    {
        ++debut;
        if (debut == fin || *debut == '-' || *debut == '+')
            return std::nullopt;
    }
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars (debut, fin, v);
    if (ec != std::errc() || ptr != fin || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

// The host's text for a value of a continuous parameter shown as `affichage`.
std::function<juce::String (float, int)> texteDe (Affichage affichage)
{
    return [affichage] (float v, int) { return juce::String (reverbe::texteHote (affichage, v)); };
}

// The host-facing parameter for entry i of the list.
std::unique_ptr<juce::RangedAudioParameter> creerParametre (int i)
{
    const auto& p = PARAMETRES[i];
    const juce::ParameterID id { p.id, 1 };
    if (p.affichage == Affichage::choix)
    {
        juce::StringArray noms;
        for (int k = 0; k < p.nbChoix; ++k)
            noms.add (p.choix[k]);
        return std::make_unique<juce::AudioParameterChoice> (id, p.nom, noms, (int) p.defaut);
    }
    if (p.affichage == Affichage::interrupteur)
        return std::make_unique<juce::AudioParameterBool> (id, p.nom, p.defaut != 0.0);

    juce::NormalisableRange<float> plage ((float) p.min, (float) p.max, (float) p.pas);
    if (p.centre != 0.0)
        plage.setSkewForCentre ((float) p.centre);
    const auto attributs =
        juce::AudioParameterFloatAttributes().withLabel (p.unite).withStringFromValueFunction (texteDe (p.affichage));
    return std::make_unique<juce::AudioParameterFloat> (id, p.nom, plage, (float) p.defaut, attributs);
}

juce::AudioProcessorValueTreeState::ParameterLayout reglages()
{
    juce::AudioProcessorValueTreeState::ParameterLayout l;
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
        l.add (creerParametre (i));
    return l;
}
} // namespace

const juce::StringArray& ReverbeProcessor::notesSynchro()
{
    static const juce::StringArray notes = []
    {
        juce::StringArray s;
        for (auto* nom : reverbe::NOMS_NOTES)
            s.add (nom);
        return s;
    }();
    return notes;
}

// Every 0.3 s, turns the measurement sums into a "mesures" message for the
// analyser. The sums are cleared every period, sent or not. The periods of every
// instance of the process run together on the shared Ronde's thread.
class ReverbeProcessor::FilMesures
{
public:
    explicit FilMesures (ReverbeProcessor& p) : processeur (p) {}

    ~FilMesures()
    {
        if (ronde != nullptr)
            ronde->retirer (cle);
    }

    void demarrer()
    {
        ronde = orvanel::reseau::Ronde::partagee();
        cle = ronde->ajouter ([this] { return tour(); });
    }

    static constexpr int PERIODE = 300;

private:
    // One period; returns the delay to the next.
    int tour()
    {
        auto& p = processeur;
        auto& membre = p.lien.membre;
        const auto periode = p.fluxMesures.echanger();
        const auto n = periode.nombre;

        if (! membre.connecte || periode.depuisSonMs >= 1000.0 || n <= 0)
            return PERIODE;

        auto decibels = [n] (double somme)
        {
            const double moyenne = somme / (double) n;
            return moyenne > 1e-15 ? 10.0 * std::log10 (moyenne) : -150.0;
        };
        const float pic = periode.crete;
        const float crete = pic > 0.0f ? juce::jmax (-150.0f, 20.0f * std::log10 (pic)) : -150.0f;

        membre.envoyer (orvanel::reseau::lien::mesures (crete, decibels (periode.entree), decibels (periode.reverbe),
                                                        periode.ducking / (double) n, p.tempoRecu.load()));
        return PERIODE;
    }

    ReverbeProcessor& processeur;
    std::shared_ptr<orvanel::reseau::Ronde> ronde;
    int cle = 0;
};

ReverbeProcessor::ReverbeProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Entree", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Sortie", juce::AudioChannelSet::stereo(), true)),
      arbre (*this, nullptr, "NIMBRA", reglages()), lien (*this)
{
    for (const auto& p : PARAMETRES)
        valeursBrutes.push_back (arbre.getRawParameterValue (p.id));

    // The tree's own timer copies parameter changes into its ValueTree, from twice
    // to fifty times a second. Nothing here reads the tree's values between saves
    // (copyState(), which state saving uses, copies them itself), but JUCE offers no
    // public way to stop that timer (it is a private base of the tree, in 7.0.5 as in
    // 8): it runs, backing off to two firings a second while nothing changes.

    // A host may set a choice or the switch to a value between two steps (0.56 for
    // Type). The parameter then works on the nearest step, but the host keeps showing
    // and saving the number it sent. Each such value is answered, within 50 ms and
    // from the message thread, by the exact step, so that the host's view matches the
    // plug-in's.
    pasExacts.processeur = this;
    for (const auto& prm : PARAMETRES)
        if (parPas (prm))
            arbre.getParameter (prm.id)->addListener (&pasExacts);
    // The check runs on the shared Ronde: a timer per instance would wake the
    // message thread twenty times a second for each one in the session.
    pasExacts.ronde = orvanel::reseau::Ronde::partagee();
    pasExacts.cle = pasExacts.ronde->ajouter (
        [this]
        {
            if (pasExacts.aRepondre.load() != 0)
                pasExacts.triggerAsyncUpdate();
            return PasExacts::PERIODE;
        });
    if (wrapperType != wrapperType_Undefined)
        demarrerLien();

    installerCalculAuto();
}

ReverbeProcessor::Lien::Lien (ReverbeProcessor& p)
    : membre ("Nimbra", "plugin", JucePlugin_VersionString), filMesures (std::make_unique<FilMesures> (p))
{
    membre.logiciel = juce::PluginHostType().getHostDescription();
    // Built outside a plug-in wrapper, the processor joins the link only through
    // nimbra-render --link (demarrerLien).
    membre.format = p.wrapperType == juce::AudioProcessor::wrapperType_Undefined
                        ? juce::String ("nimbra-render")
                        : juce::AudioProcessor::getWrapperTypeDescription (p.wrapperType);
    orvanel::reseau::brancher (membre, p.arbre);
}

ReverbeProcessor::Lien::~Lien() = default;

void ReverbeProcessor::Lien::demarrer()
{
    if (actif)
        return;
    actif = true;
    filMesures->demarrer();
    membre.demarrer();
}

void ReverbeProcessor::demarrerLien()
{
    lien.demarrer();
}

void ReverbeProcessor::installerCalculAuto()
{
    controleAuto.fonctionCalcul = [this] (const juce::AudioBuffer<float>& enregistrement, double frequence)
    {
        juce::String piste;
        {
            const std::lock_guard<std::mutex> l (lien.membre.verrou);
            piste = lien.membre.piste;
        }
        return reverbe::autoreverbe::calculer (enregistrement, frequence, piste, tempoRecu.load(),
                                               valeursBrutes[(size_t) iToutwet]->load() > 0.5f);
    };
}

ReverbeProcessor::~ReverbeProcessor()
{
    pasExacts.ronde->retirer (pasExacts.cle);
    pasExacts.cancelPendingUpdate();
    for (const auto& prm : PARAMETRES)
        if (parPas (prm))
            arbre.getParameter (prm.id)->removeListener (&pasExacts);
    lien.filMesures.reset();
}

void ReverbeProcessor::PasExacts::parameterValueChanged (int index, float valeur)
{
    auto* p = processeur->getParameters()[index];
    if (index < 0 || index >= 32 || p == nullptr)
        return;
    auto* r = static_cast<juce::RangedAudioParameter*> (p);
    if (r->convertTo0to1 (r->convertFrom0to1 (valeur)) != valeur)
        aRepondre.fetch_or (1u << index);
}

void ReverbeProcessor::PasExacts::handleAsyncUpdate()
{
    const auto bits = aRepondre.exchange (0);
    if (bits == 0)
        return;
    const auto& params = processeur->getParameters();
    for (int i = 0; i < params.size() && i < 32; ++i)
        if ((bits & (1u << i)) != 0)
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (params[i]))
                r->setValueNotifyingHost (r->convertTo0to1 (r->convertFrom0to1 (r->getValue())));
}

int ReverbeProcessor::canauxTraites() const
{
    if (getBusCount (true) == 0)
        return 1;
    return juce::jlimit (1, 2, getChannelCountOfBus (true, 0));
}

bool ReverbeProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto entree = layouts.getMainInputChannelSet();
    const auto sortie = layouts.getMainOutputChannelSet();
    if (entree != sortie || entree.isDisabled())
        return false;
    return entree == juce::AudioChannelSet::mono() || entree == juce::AudioChannelSet::stereo();
}

void ReverbeProcessor::prepareToPlay (double sampleRate, int)
{
    const int n = canauxTraites();
    moteur.preparer (sampleRate, n, 0);
    setLatencySamples (0);

    fluxMesures.preparer (sampleRate);
    controleAuto.preparer (sampleRate, n);
}

reverbe::Reglages ReverbeProcessor::reglagesActuels() const
{
    reverbe::Reglages r;
    auto brut = [this] (int i) { return valeursBrutes[(size_t) i]->load (std::memory_order_relaxed); };

    auto pas = [&brut] (int i) { return reverbe::arrondiAuPas (i, brut (i)); };

    r.type = (int) pas (iType);
    r.duree = pas (iDuree);
    const int note = (int) pas (iSynchro);
    if (note == 0)
        r.predelai = pas (iPredelai);
    else
        r.predelai =
            (float) reverbe::dureeNoteMs (note, reverbe::tempoEffectif (tempoRecu.load (std::memory_order_relaxed)));
    r.taille = pas (iTaille);
    r.aigus = pas (iAigus);
    r.graves = pas (iGraves);
    r.largeur = pas (iLargeur);
    r.ducking = pas (iDucking);
    r.mix = pas (iMix);
    r.toutwet = pas (iToutwet) != 0.0f;
    return r;
}

void ReverbeProcessor::noterTempoHote()
{
    if (auto* tete = getPlayHead())
        if (const auto position = tete->getPosition())
            if (const auto bpm = position->getBpm())
                if (*bpm > 1.0 && *bpm < 1000.0)
                    tempoRecu.store (*bpm);
}

// Clears the channels beyond the processed ones; false when the block is empty or
// lacks a processed channel, and is then passed through as it is.
bool ReverbeProcessor::blocTraitable (juce::AudioBuffer<float>& buffer, int n)
{
    for (int c = n; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());
    return buffer.getNumSamples() > 0 && buffer.getNumChannels() >= n;
}

void ReverbeProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals sansDenormaux;
    const int n = canauxTraites();
    if (! blocTraitable (buffer, n))
        return;

    controleAuto.ecouter (buffer);
    noterCrete (buffer, n);
    noterTempoHote();
    traiterMoteur (buffer, n, reglagesActuels());
}

void ReverbeProcessor::noterCrete (const juce::AudioBuffer<float>& buffer, int n)
{
    if (buffer.hasBeenCleared())
        fluxMesures.noterCrete (nullptr, 0, 0);
    else
        fluxMesures.noterCrete (buffer.getArrayOfReadPointers(), n, buffer.getNumSamples());
}

void ReverbeProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals sansDenormaux;
    const int n = canauxTraites();
    if (! blocTraitable (buffer, n))
        return;

    controleAuto.ecouter (buffer);
    auto r = reglagesActuels();
    r.mix = 0.0f;
    r.toutwet = false;
    traiterMoteur (buffer, n, r);
}

void ReverbeProcessor::traiterMoteur (juce::AudioBuffer<float>& buffer, int n, const reverbe::Reglages& r)
{
    buffer.setNotClear();
    float* gauche = buffer.getWritePointer (0);
    float* droite = n >= 2 ? buffer.getWritePointer (1) : nullptr;
    const int longueur = buffer.getNumSamples();

    for (int debut = 0; debut < longueur; debut += 1024)
    {
        const int morceau = juce::jmin (1024, longueur - debut);
        float* const canaux[2] = { gauche + debut, droite != nullptr ? droite + debut : nullptr };
        moteur.traiter (canaux, n, morceau, r, mesureEntree, mesureReverbe, mesureDucking);
        fluxMesures.accumuler (mesureEntree, mesureReverbe, mesureDucking, morceau);
    }
    fluxMesures.publier();
}

double ReverbeProcessor::getTailLengthSeconds() const
{
    // The model's time, a fifth more for the last audible part of the tail, and the
    // pre-delay before it starts.
    const auto r = reglagesActuels();
    const double decay = reverbe::borner (iDuree, r.duree);
    const double pre = reverbe::borner (iPredelai, r.predelai);
    const double queue = reverbe::extinctionSecondes (r.type, decay) * 72.0 / 60.0 + pre / 1000.0;
    return queue < 0.0 ? 0.0 : juce::jmin (queue, 30.0);
}

void ReverbeProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Steps still to be answered are answered now, before the host reads the state
    // and its own view of the parameters.
    if (juce::MessageManager::existsAndIsCurrentThread())
        pasExacts.handleAsyncUpdate();
    destData.reset();
    try
    {
        if (auto xml = arbre.copyState().createXml())
            copyXmlToBinary (*xml, destData);
    }
    catch (...)
    {
        // Out of memory: the host gets an empty state rather than an exception.
        destData.reset();
    }
}

etat::Lecture ReverbeProcessor::lireEtatVerifie (const void* data, int taille)
{
    auto l = etat::lire (data, taille > 0 ? (size_t) taille : 0);
    if (l.xml != nullptr && ! l.xml->getTagName().equalsIgnoreCase (TYPE_ARBRE))
    {
        l.xml.reset();
        l.refus = etat::Refus::racine;
    }
    return l;
}

std::unique_ptr<juce::XmlElement> ReverbeProcessor::lireEtat (const void* data, int taille)
{
    return lireEtatVerifie (data, taille).xml;
}

void ReverbeProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Called by hosts from C interfaces: nothing may leave it, and a state that cannot
    // be read (or a failure while applying it) leaves the parameters as they were.
    try
    {
        restaurer (data, sizeInBytes);
    }
    catch (...)
    {
    }
}

void ReverbeProcessor::restaurer (const void* data, int sizeInBytes)
{
    auto xml = lireEtat (data, sizeInBytes);
    if (xml == nullptr)
        return;

    // The tree is rebuilt from the PARAM entries alone, each reduced to its id and
    // a finite value within its parameter's range; for a repeated id the last
    // entry counts. Given the text as it came, the tree would tie any child
    // carrying an "id" to that parameter whatever its tag, take the last of
    // repeated attributes unchecked, and keep an out-of-range text that it would
    // save again. A value that is not a number is dropped. Every parameter without
    // a usable entry keeps its current value (the tree would otherwise reset it to
    // its default). Nothing else of the text is kept: the tree holds parameters only.
    juce::XmlElement propre (arbre.state.getType().toString());
    for (auto* e : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = e->getStringAttribute ("id");
        auto* parametre = arbre.getParameter (id);
        const auto valeur = lireNombre (e->getStringAttribute ("value"));
        if (parametre == nullptr || ! valeur)
            continue;
        auto* entree = propre.getChildByAttribute ("id", id);
        if (entree == nullptr)
        {
            entree = propre.createNewChildElement ("PARAM");
            entree->setAttribute ("id", id);
        }
        const auto& plageValeurs = parametre->getNormalisableRange();
        entree->setAttribute (
            "value", (double) (float) juce::jlimit ((double) plageValeurs.start, (double) plageValeurs.end, *valeur));
    }

    for (size_t i = 0; i < std::size (PARAMETRES); ++i)
    {
        if (propre.getChildByAttribute ("id", PARAMETRES[i].id) != nullptr)
            continue;
        auto* e = propre.createNewChildElement ("PARAM");
        e->setAttribute ("id", PARAMETRES[i].id);
        e->setAttribute ("value", (double) valeursBrutes[i]->load());
    }

    arbre.replaceState (juce::ValueTree::fromXml (propre));

    // The tree moves a parameter only when the restored plain value differs from the
    // plain value it last saw. A switch or choice set by the host to an in-between
    // value (a switch at 0.29, which reads "off") then keeps that raw value when the
    // state says "off", and the host goes on reading 0.29. Every parameter is
    // therefore brought to the exact normalised form of its restored value, and the
    // host is told.
    for (auto* p : getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (r == nullptr)
            continue;
        const auto entree = arbre.state.getChildWithProperty ("id", r->paramID);
        if (! entree.isValid())
            continue;
        const float voulu = r->convertTo0to1 ((float) (double) entree.getProperty ("value"));
        if (r->getValue() != voulu)
            r->setValueNotifyingHost (voulu);
    }
}

void ReverbeProcessor::updateTrackProperties (const TrackProperties& properties)
{
#if JUCE_MAJOR_VERSION >= 8
    // JUCE 8 tells a name the host does not know (a colour-only update) from an
    // empty one: a track renamed to nothing is passed on.
    if (! properties.name.has_value())
        return;
    const juce::String nom = *properties.name;
#else
    // JUCE 7 gives an empty name when the host does not know it.
    if (properties.name.isEmpty())
        return;
    const juce::String nom = properties.name;
#endif
    {
        const std::lock_guard<std::mutex> l (lien.membre.verrou);
        if (lien.membre.piste == nom)
            return;
        lien.membre.piste = nom;
    }
    lien.membre.envoyer (orvanel::reseau::lien::piste (nom));
}

juce::AudioProcessorEditor* ReverbeProcessor::createEditor()
{
    return new ReverbeEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ReverbeProcessor();
}

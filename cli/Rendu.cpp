#include "Rendu.h"
#include "Texte.h"

#include "Demo.h"
#include "FichierAudio.h"
#include "Valeurs.h"
#include "processeur/Noms.h"
#include "processeur/PluginProcessor.h"
#include "processeur/Prereglages.h"
#include "reverbe/Synchro.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace juce
{
// One step of JUCE's message loop on Linux (what MessageManager::runDispatchLoopUntil
// runs, compiled out here because the plug-in forbids modal loops).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace rendu
{
namespace
{
// ------------------------------------------------------------- parameters
// Sets a parameter the way a host automates it: one gesture, the normalised value.
void poser (juce::RangedAudioParameter& param, float valeur)
{
    param.beginChangeGesture();
    param.setValueNotifyingHost (param.convertTo0to1 (valeur));
    param.endChangeGesture();
}

// Reads "--set NOM=TEXTE" and sets it. Returns the parameter and the value asked for.
std::pair<juce::RangedAudioParameter*, float> regler (ReverbeProcessor& p, const std::string& nomBrut,
                                                      const std::string& texteBrut)
{
    const auto nom = juce::String::fromUTF8 (nomBrut.c_str());
    std::string pourquoi;
    auto* param = trouverParametre (p, nom, &pourquoi);
    if (param == nullptr)
        throw Erreur (pourquoi);
    const auto lecture = lireValeur (*param, juce::String::fromUTF8 (texteBrut.c_str()));
    if (! lecture.valeur)
        throw Erreur (lecture.erreur);
    poser (*param, *lecture.valeur);
    return { param, *lecture.valeur };
}

// ------------------------------------------------------------- state files
void restaurerEtat (ReverbeProcessor& p, const std::string& chemin)
{
    // The path's own bytes: a name that is not UTF-8 is opened as it is.
    const auto fichier = chemins::absolu (chemin);
    const auto nom = chemins::court (fichier);
    std::error_code e;
    if (! std::filesystem::exists (std::filesystem::symlink_status (fichier, e)))
        throw Erreur ("fichier d'état introuvable : " + nom);
    // Read with a bound (a device or a huge file is refused before it fills memory),
    // then every check the processor makes; the processor would ignore such a block
    // silently, a command line says why.
    juce::MemoryBlock octets;
    auto refus = etat::lireFichier (fichier.c_str(), octets);
    if (refus == etat::Refus::aucun)
        refus = ReverbeProcessor::lireEtatVerifie (octets.getData(), (int) octets.getSize()).refus;
    if (refus != etat::Refus::aucun)
        throw Erreur ("pas un état Nimbra valide : " + nom + " (" + etat::raison (refus) + ")");

    p.setStateInformation (octets.getData(), (int) octets.getSize());
}

void listerParametres (ReverbeProcessor& p, bool json, std::string& texte)
{
    juce::Array<juce::var> liste;
    juce::String lignes;
    std::vector<std::vector<juce::String>> colonnes;

    for (auto* brut : p.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (brut);
        if (param == nullptr)
            continue;
        const auto& r = param->getNormalisableRange();
        const float defaut = param->convertFrom0to1 (param->getDefaultValue());
        const float actuelle = valeurPlaine (*param);

        if (json)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("id", idParametre (*param));
            o->setProperty ("nom", param->getName (1024));
            o->setProperty ("min", arrondi (r.start));
            o->setProperty ("max", arrondi (r.end));
            o->setProperty ("unite", param->getLabel());
            if (auto* choix = dynamic_cast<juce::AudioParameterChoice*> (param))
            {
                juce::Array<juce::var> noms;
                for (auto& c : choix->choices)
                    noms.add (c);
                o->setProperty ("choix", noms);
            }
            o->setProperty ("defaut", arrondi (defaut));
            o->setProperty ("valeur", arrondi (actuelle));
            o->setProperty ("texte", texteValeur (*param, actuelle));
            liste.add (juce::var (o));
        }
        else
        {
            colonnes.push_back ({ idParametre (*param), param->getName (1024), plageFr (*param),
                                  u8 ("défaut ") + texteValeur (*param, defaut),
                                  "valeur " + texteValeur (*param, actuelle) });
        }
    }

    // Each column as wide as its longest entry, two spaces between columns.
    std::vector<int> largeurs;
    for (const auto& ligne : colonnes)
        for (size_t i = 0; i < ligne.size(); ++i)
        {
            largeurs.resize (std::max (largeurs.size(), ligne.size()), 0);
            largeurs[i] = std::max (largeurs[i], ligne[i].length());
        }
    for (const auto& ligne : colonnes)
    {
        juce::String l;
        for (size_t i = 0; i < ligne.size(); ++i)
            l << ligne[i].paddedRight (' ', largeurs[i] + 2);
        lignes << l.trimEnd() << "\n";
    }

    if (json)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("parametres", liste);
        texte = juce::JSON::toString (juce::var (o), true).toStdString() + "\n";
    }
    else
    {
        texte = lignes.toStdString();
    }
}

// ------------------------------------------------------------- the play head
// What a host's transport would report: playing from the start, at the given tempo
// or with no tempo at all.
class TeteDeLecture final : public juce::AudioPlayHead
{
public:
    TeteDeLecture (std::optional<double> bpm, double frequence) : tempo (bpm), frequence (frequence) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (position);
        info.setTimeInSeconds ((double) position / frequence);
        if (tempo)
        {
            info.setBpm (*tempo);
            info.setTimeSignature (TimeSignature {});
            info.setPpqPosition ((double) position / frequence * *tempo / 60.0);
        }
        return info;
    }

    std::optional<double> tempo;
    double frequence;
    juce::int64 position = 0;
};

// ------------------------------------------------------------- levels
struct Niveaux
{
    double crete = 0.0;
    double sommeCarres = 0.0;
    juce::int64 nb = 0;

    void ajouter (const juce::AudioBuffer<float>& b, int debut, int longueur)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
        {
            const float* s = b.getReadPointer (c, debut);
            for (int i = 0; i < longueur; ++i)
            {
                const double v = s[i];
                crete = std::max (crete, std::abs (v));
                sommeCarres += v * v;
            }
        }
        nb += (juce::int64) longueur * b.getNumChannels();
    }

    double rms() const { return nb > 0 ? std::sqrt (sommeCarres / (double) nb) : 0.0; }
};

juce::String decibels (double v)
{
    if (v <= 0.0)
        return "-inf dBFS";
    // Rounded first, so that -0.04 dB reads "0,0", not "-0,0".
    const double db = std::round (200.0 * std::log10 (v)) / 10.0 + 0.0;
    return juce::String (db, 1).replaceCharacter ('.', ',') + " dBFS";
}

// ------------------------------------------------------------- the source
struct Source
{
    std::shared_ptr<std::vector<uint8_t>> octets; // standard input, read whole (the reader decodes it)
    std::unique_ptr<audio::Lecteur> lecteur;
    juce::AudioBuffer<float> demo;
    std::optional<std::filesystem::path> chemin; // absolute; none: the demo
    double frequence = 0.0;
    int canaux = 0;
    juce::int64 longueur = 0;
    std::vector<std::string> avertissements;

    // Fills the first n frames of dest from frame `position` of the source, zeros past
    // its end. False when the file could not be decoded there.
    bool lire (juce::AudioBuffer<float>& dest, juce::int64 position, int n) const
    {
        if (lecteur != nullptr)
        {
            if (! lecteur->lire (dest.getArrayOfWritePointers(), position, n))
                return false;
            // A mono file in the stereo layout: the same signal on both inputs.
            for (int c = lecteur->canaux(); c < canaux; ++c)
                dest.copyFrom (c, 0, dest, 0, 0, n);
            return true;
        }

        const int disponibles = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, longueur - position);
        for (int c = 0; c < canaux && disponibles > 0; ++c)
            dest.copyFrom (c, 0, demo, c, (int) position, disponibles);
        for (int c = 0; c < dest.getNumChannels(); ++c)
            dest.clear (c, disponibles, n - disponibles);
        return true;
    }
};

Source completerSource (Source s, const std::string& nom, bool stereo);

Source ouvrirSource (const std::optional<std::string>& entree, bool stereo)
{
    Source s;
    if (! entree)
    {
        s.demo = creerDemo();
        s.frequence = DEMO_FREQUENCE;
        s.canaux = s.demo.getNumChannels();
        s.longueur = s.demo.getNumSamples();
        return s;
    }

    if (*entree == "-")
    {
        // Standard input, read whole: the reader decodes from memory like from a file.
        s.chemin = std::filesystem::path ("-");
        s.octets = std::make_shared<std::vector<uint8_t>>();
        std::vector<uint8_t> morceau (1 << 16);
        for (;;)
        {
            const auto n = ::read (STDIN_FILENO, morceau.data(), morceau.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw Erreur ("lecture impossible de l'entrée standard (" + chemins::raison (errno) + ")");
            if (n == 0)
                break;
            s.octets->insert (s.octets->end(), morceau.begin(), morceau.begin() + n);
        }
        try
        {
            s.lecteur = audio::Lecteur::ouvrirMemoire (s.octets->data(), s.octets->size());
        }
        catch (const audio::ErreurAudio& e)
        {
            throw Erreur (std::string (e.what()) + " : entrée standard");
        }
        return completerSource (std::move (s), "entrée standard", stereo);
    }

    s.chemin = chemins::absolu (*entree);
    const auto nom = chemins::court (*s.chemin);
    const auto id = chemins::identite (*s.chemin);
    if (! id.existe())
        throw Erreur (id.erreur != ENOENT ? "lecture impossible (" + chemins::raison (id.erreur) + ") : " + nom
                      : id.lien           ? "lien symbolique sans cible : " + nom
                                          : "fichier introuvable : " + nom);
    if (S_ISDIR (id.type))
        throw Erreur ("l'entrée est un dossier : " + nom);
    if (::access (s.chemin->c_str(), R_OK) != 0)
        throw Erreur ("lecture impossible (" + chemins::raison (errno) + ") : " + nom);

    try
    {
        s.lecteur = audio::Lecteur::ouvrir (s.chemin->string());
    }
    catch (const audio::ErreurAudio& e)
    {
        throw Erreur (std::string (e.what()) + " : " + nom);
    }

    return completerSource (std::move (s), nom, stereo);
}

// Rate, channels and length from the reader, checked.
Source completerSource (Source s, const std::string& nom, bool stereo)
{
    s.frequence = s.lecteur->frequence();
    s.canaux = s.lecteur->canaux();
    s.longueur = s.lecteur->trames();
    s.avertissements = s.lecteur->avertissements();
    // A stream written into a pipe cannot give its length in its header: no warning then.
    if (s.octets != nullptr)
        s.avertissements.erase (std::remove_if (s.avertissements.begin(), s.avertissements.end(),
                                                [] (const std::string& a)
                                                { return a.rfind ("l'en-tête annonce", 0) == 0; }),
                                s.avertissements.end());
    if (s.canaux < 1 || s.canaux > 2)
        throw Erreur (std::to_string (s.canaux) + " canaux dans " + nom
                      + " : seuls le mono et la stéréo sont acceptés");
    if (! (s.frequence >= 1000.0 && s.frequence <= 1536000.0))
        throw Erreur ("fréquence d'échantillonnage invalide (" + nombre (s.frequence).toStdString() + " Hz) : " + nom);
    if (stereo)
        s.canaux = 2;
    return s;
}

// Replaces what is not a finite number by zero; returns how many there were.
juce::int64 assainir (juce::AudioBuffer<float>& b, int n)
{
    juce::int64 nb = 0;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        float* s = b.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (s[i]))
            {
                s[i] = 0.0f;
                ++nb;
            }
    }
    return nb;
}

// ------------------------------------------------------------- output format
struct Conteneur
{
    const char* nom;   // --format
    const char* titre; // as printed
    audio::Conteneur type;
    const char* extensions; // the first is the one given to new files
};

const Conteneur CONTENEURS[] = {
    { "wav", "WAV", audio::Conteneur::wav, ".wav .wave" },
    { "flac", "FLAC", audio::Conteneur::flac, ".flac" },
    { "aiff", "AIFF", audio::Conteneur::aiff, ".aiff .aif" },
    { "caf", "CAF", audio::Conteneur::caf, ".caf" },
};

const Conteneur* conteneurPourExtension (const juce::String& extension)
{
    for (const auto& c : CONTENEURS)
        if (juce::StringArray::fromTokens (c.extensions, false).contains (extension, true))
            return &c;
    return nullptr;
}

// The processor's buses set to the source's channel count, as a host would.
void disposer (ReverbeProcessor& p, int canaux)
{
    const auto jeu = canaux == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout disposition;
    disposition.inputBuses.add (jeu);
    disposition.outputBuses.add (jeu);
    if (! p.setBusesLayout (disposition))
        throw Erreur ("disposition de canaux refusée par le processeur");
}

// ------------------------------------------------------------- Auto
// Plays the source into Auto's capture the way a host loops a selection: block by
// block from the start, and from the start again at its end, until the capture is
// full or the controller's listening time has played. Silent blocks are skipped by
// the capture itself, so a short loop fills its seconds on later passes.
void ecouterEnBoucle (orvanel::autoreglage::Auto& a, const Source& source, int bloc)
{
    using orvanel::autoreglage::Auto;
    const auto limite = (juce::int64) std::ceil (Auto::limiteEcouteMs / 1000.0 * source.frequence);
    juce::AudioBuffer<float> memoire (source.canaux, bloc);
    juce::int64 joue = 0, position = 0;
    while (source.longueur > 0 && joue < limite && a.positionActuelle() < a.longueurCapture())
    {
        const int n = (int) std::min ({ (juce::int64) bloc, source.longueur - position, limite - joue });
        juce::AudioBuffer<float> vue (memoire.getArrayOfWritePointers(), source.canaux, n);
        if (! source.lire (vue, position, n))
            throw Erreur ("lecture interrompue à la trame " + std::to_string (position) + " : "
                          + chemins::court (*source.chemin));
        a.ecouter (vue);
        joue += n;
        position += n;
        if (position >= source.longueur)
            position = 0;
    }
}

// Runs the processor's own Auto controller on the input: a click, the file looped
// into its capture, the same analysis on its worker, and its result applied to the
// parameters as host gestures. Returns the message and the values now set.
juce::var reglerAuto (ReverbeProcessor& p, const Source& source, const Options& o)
{
    using orvanel::autoreglage::Auto;

    const int bloc = o.blocHote();
    disposer (p, source.canaux);
    p.setRateAndBufferSizeDetails (source.frequence, bloc);
    p.prepareToPlay (source.frequence, bloc);
    if (o.tempo)
        p.poserTempoHote (*o.tempo);
    if (o.piste)
    {
        juce::AudioProcessor::TrackProperties proprietes;
        proprietes.name = juce::String::fromUTF8 (o.piste->c_str());
        p.updateTrackProperties (proprietes);
    }

    auto& a = p.autoReglage();
    a.clic (p.parametres());
    if (a.etatActuel() != Auto::ecoute)
        throw Erreur (a.messageActuel().toStdString());

    ecouterEnBoucle (a, source, bloc);
    const double entenduS = a.positionActuelle() / source.frequence;
    if (entenduS < Auto::minimumEntenduS)
    {
        a.clic (p.parametres()); // stops listening
        const auto quoi = ! source.chemin ? u8 ("dans la démo") : u8 ("dans ce fichier");
        throw Erreur ((entenduS <= 0.0 ? u8 ("Auto : rien d'audible ") + quoi + u8 (" (tout est sous -60 dBFS)")
                                       : u8 ("Auto : à peine ") + nombreFr (std::floor (entenduS * 10.0) / 10.0)
                                             + u8 (" s audible ") + quoi)
                          .toStdString()
                      + " ; il en faut " + nombreFr (Auto::minimumEntenduS).toStdString() + ".");
    }

    if (a.conclure (600000.0) != Auto::applique)
        throw Erreur (a.etatActuel() == Auto::echec ? a.messageActuel().toStdString()
                                                    : u8 ("Auto : le calcul a échoué.").toStdString());

    auto* valeurs = new juce::DynamicObject();
    for (const auto& [id, demandee] : a.dernierResultat().valeurs)
        if (auto* param = p.parametres().getParameter (id))
            valeurs->setProperty (id, arrondi (valeurPlaine (*param), 4));

    auto* j = new juce::DynamicObject();
    j->setProperty ("message", a.messageActuel());
    j->setProperty ("valeurs", juce::var (valeurs));
    j->setProperty ("entendu_s", arrondi (entenduS, 3));
    return juce::var (j);
}

// Auto's values are set; the --set values of the command line now go over them.
// Returns the overridden ones, as {id, auto, demande} objects, and their text.
juce::var reappliquerReglages (ReverbeProcessor& p, const Options& o, juce::var& resultatAuto, juce::StringArray& notes)
{
    juce::Array<juce::var> remplacees;
    const auto& valeursAuto = resultatAuto["valeurs"];
    for (const auto& [nom, texte] : o.reglages)
    {
        auto [param, demandee] = regler (p, nom, texte);
        const auto id = idParametre (*param);
        if (! valeursAuto.hasProperty (id))
            continue;
        const float deAuto = (float) (double) valeursAuto[juce::Identifier (id)];
        const float effective = valeurPlaine (*param);
        if (std::abs (effective - deAuto) < 1e-4f)
            continue;
        auto* r = new juce::DynamicObject();
        r->setProperty ("id", id);
        r->setProperty ("auto", arrondi (deAuto, 4));
        r->setProperty ("demande", arrondi (effective, 4));
        remplacees.add (juce::var (r));
        std::string reglage = nom;
        reglage.append ("=").append (texte);
        notes.add ("Auto : " + id + " " + texteValeur (*param, deAuto) + u8 (" remplacé par ")
                   + texteValeur (*param, effective) + " (--set " + juce::String::fromUTF8 (reglage.c_str()) + ")");
    }
    resultatAuto.getDynamicObject()->setProperty ("remplacees", remplacees);
    return resultatAuto;
}

// Notes on --set values the parameter rounded to its step, and on a free pre-delay
// that the sync setting overrides.
void noterArrondis (ReverbeProcessor& p, const Options& o, juce::StringArray& notes)
{
    for (size_t i = 0; i < o.reglages.size(); ++i)
    {
        const auto& [nom, texte] = o.reglages[i];
        auto* param = trouverParametre (p, juce::String::fromUTF8 (nom.c_str()));
        const bool remplaceApres = std::any_of (
            o.reglages.begin() + (long) i + 1, o.reglages.end(),
            [&] (const auto& r) { return trouverParametre (p, juce::String::fromUTF8 (r.first.c_str())) == param; });
        if (param == nullptr || remplaceApres)
            continue;
        const auto lecture = lireValeur (*param, juce::String::fromUTF8 (texte.c_str()));
        const float effective = valeurPlaine (*param);
        const auto label = param->getLabel().isEmpty() ? juce::String() : " " + param->getLabel();
        if (lecture.valeur && std::abs (*lecture.valeur - effective) > 1e-5f * std::max (1.0f, std::abs (effective)))
            notes.add ("--set " + juce::String::fromUTF8 (nom.c_str()) + "=" + juce::String::fromUTF8 (texte.c_str())
                       + " : " + nombreFr (*lecture.valeur) + label + u8 (" arrondi à ") + nombreFr (effective) + label
                       + u8 (" (pas de ") + nombreFr (param->getNormalisableRange().interval) + label + ")");
    }
    auto* synchro = trouverParametre (p, "synchro");
    auto* predelai = trouverParametre (p, "predelai");
    const bool predelaiDemande = std::any_of (
        o.reglages.begin(), o.reglages.end(),
        [&] (const auto& r) { return trouverParametre (p, juce::String::fromUTF8 (r.first.c_str())) == predelai; });
    if (synchro != nullptr && predelaiDemande && juce::roundToInt (valeurPlaine (*synchro)) > 0)
        notes.add (u8 ("pré-délai libre ignoré : la synchro est sur ")
                   + texteValeur (*synchro, valeurPlaine (*synchro)));
}

// ------------------------------------------------------------- the render
struct Mesure
{
    Niveaux entree, sortie;
    juce::int64 total = 0; // frames written
    juce::int64 queue = 0; // of which tail
    double queueS = 0.0;
    double calculS = 0.0;
    juce::int64 nonFinis = 0; // output samples that were not numbers, written as zeros
    juce::int64 ecretes = 0;  // samples beyond full scale in an integer output (clipped)
};

// Samples an integer format cannot hold: beyond full scale, clipped when written.
juce::int64 compterEcretes (const juce::AudioBuffer<float>& b, int n)
{
    juce::int64 total = 0;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* s = b.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            total += (s[i] > 1.0f || s[i] < -1.0f) ? 1 : 0;
    }
    return total;
}

// The warning for a clipped integer output: how many samples, the peak, what to do.
std::string avertissementEcretage (const Mesure& m, const FormatSortie& format)
{
    if (m.ecretes == 0)
        return {};
    return std::to_string (m.ecretes) + " échantillons écrêtés en " + std::to_string (format.bits) + " bits (crête "
           + decibels (m.sortie.crete).toStdString()
           + ") : --bits 32 (flottant) garde tout, sinon baissez Mix ou Decay";
}

// TPDF dither of one 16-bit step, added before the writer rounds to 16 bits: the
// difference of two uniform numbers, spread over ±1 step, so that the rounding error
// becomes a steady noise instead of distortion that follows the signal.
void ajouterDither (juce::AudioBuffer<float>& b, int n, juce::Random& hasard)
{
    constexpr float PAS = 1.0f / 32767.0f; // libsndfile scales floats to 16 bits by 0x7FFF
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        float* x = b.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            x[i] += (hasard.nextFloat() - hasard.nextFloat()) * PAS;
    }
}

// Drives the processor as a host does: layout, rate and block size, prepare, then
// host-sized blocks through the normal or the bypassed callback, each block written.
Mesure traiter (ReverbeProcessor& p, const Options& o, const Source& source, audio::Ecrivain& ecrivain,
                const FormatSortie& format, const chemins::Temporaire& tmp, int indice, Progression& progression)
{
    const int bloc = o.blocHote();
    disposer (p, source.canaux);
    TeteDeLecture tete (o.tempo, source.frequence);
    p.setPlayHead (&tete);
    p.setNonRealtime (true);
    p.setRateAndBufferSizeDetails (source.frequence, bloc);

    Mesure m;
    const double debut = juce::Time::getMillisecondCounterHiRes();
    p.prepareToPlay (source.frequence, bloc);

    // The tail length depends on the settings and, for a synced pre-delay, on the tempo
    // the processor reads from the play head in its first block: it is asked after that block.
    bool totalConnu = false;
    auto fixerTotal = [&]
    {
        m.queueS = o.sansQueue ? 0.0 : p.getTailLengthSeconds();
        m.queue = (juce::int64) std::ceil (m.queueS * source.frequence);
        m.total = source.longueur + m.queue;
        totalConnu = true;
        progression.fixerTotal (indice, m.total);
    };
    if (source.longueur == 0)
        fixerTotal();

    juce::AudioBuffer<float> memoire (source.canaux, bloc);
    juce::MidiBuffer midi;
    juce::Random hasard (1); // the same dither at every run: renders stay reproducible
    for (juce::int64 position = 0; position < (totalConnu ? m.total : source.longueur);)
    {
        const int n = (int) std::min ((juce::int64) bloc, (totalConnu ? m.total : source.longueur) - position);
        juce::AudioBuffer<float> vue (memoire.getArrayOfWritePointers(), source.canaux, n);
        if (! source.lire (vue, position, n))
            throw Erreur ("lecture interrompue à la trame " + std::to_string (position) + " : "
                          + chemins::court (*source.chemin));
        if (position < source.longueur)
            m.entree.ajouter (vue, 0, (int) std::min ((juce::int64) n, source.longueur - position));

        if (o.lien)
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
        tete.position = position;
        midi.clear();
        if (o.contourne)
            p.processBlockBypassed (vue, midi);
        else
            p.processBlock (vue, midi);

        m.nonFinis += assainir (vue, n);
        m.sortie.ajouter (vue, 0, n);
        if (format.dither)
            ajouterDither (vue, n, hasard);
        if (! format.flottant)
            m.ecretes += compterEcretes (vue, n);
        if (! ecrivain.ecrire (vue.getArrayOfReadPointers(), n))
            tmp.echec (ecrivain.erreurSysteme());
        position += n;
        if (! totalConnu)
            fixerTotal();
        progression.avancer (indice, n);
    }
    p.releaseResources();
    p.setPlayHead (nullptr);
    m.calculS = (juce::Time::getMillisecondCounterHiRes() - debut) / 1000.0;
    return m;
}

// The audio writer onto a hidden temporary file beside the target.
std::unique_ptr<audio::Ecrivain> ouvrirEcrivain (const chemins::Temporaire& tmp, const std::filesystem::path& cible,
                                                 const Source& source, const FormatSortie& format)
{
    try
    {
        return std::make_unique<audio::Ecrivain> (tmp.chemin().string(), (int) std::lround (source.frequence),
                                                  source.canaux, format.conteneur, format.echantillon);
    }
    catch (const audio::ErreurAudio& e)
    {
        throw Erreur ("écriture impossible pour la sortie dans " + chemins::court (cible.parent_path()) + " : "
                      + e.what());
    }
}

// ------------------------------------------------------------- what is reported
juce::var parametresJson (ReverbeProcessor& p)
{
    auto* o = new juce::DynamicObject();
    for (auto* brut : p.getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (brut))
            o->setProperty (idParametre (*param), arrondi (valeurPlaine (*param), 4));
    return juce::var (o);
}

juce::var reglagesJson (ReverbeProcessor& p)
{
    const auto r = p.reglagesActuels();
    const auto d = predelaiUtilise (p);
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", r.type);
    o->setProperty ("type_nom", juce::String (reverbe::CARACTERES[juce::jlimit (0, 3, r.type)].nom));
    o->setProperty ("duree", arrondi (r.duree, 4));
    o->setProperty ("predelai", arrondi (r.predelai, 4));
    o->setProperty ("synchro", d.note);
    o->setProperty ("synchro_nom", juce::String (reverbe::nomNote (d.note)));
    o->setProperty ("predelai_plafonne", plafonne (d));
    o->setProperty ("taille", arrondi (r.taille, 4));
    o->setProperty ("aigus", arrondi (r.aigus, 4));
    o->setProperty ("graves", arrondi (r.graves, 4));
    o->setProperty ("largeur", arrondi (r.largeur, 4));
    o->setProperty ("ducking", arrondi (r.ducking, 4));
    o->setProperty ("mix", arrondi (r.mix, 4));
    o->setProperty ("toutwet", r.toutwet);
    return juce::var (o);
}

juce::var entreeJson (const Source& source)
{
    return ! source.chemin ? juce::var() : juce::var (affichage (*source.chemin));
}

struct Rendu
{
    const Options& o;
    const Source& source;
    ReverbeProcessor& p;
    const std::filesystem::path& cible;
    const std::filesystem::path& cibleEtat;
    const Mesure& m;
    const FormatSortie& format;
    const juce::var& resultatAuto;
    const juce::StringArray& notes;
};

juce::var bilanJson (const Rendu& r)
{
    const auto& m = r.m;
    const double tempo = r.p.tempoHote();
    auto* j = new juce::DynamicObject();
    j->setProperty ("entree", entreeJson (r.source));
    j->setProperty ("sortie", r.o.sortieStandard() ? juce::String ("-") : affichage (r.cible));
    j->setProperty ("etat_sortie", r.o.etatSortie ? juce::var (affichage (r.cibleEtat)) : juce::var());
    j->setProperty ("frequence", r.source.frequence);
    j->setProperty ("canaux", r.source.canaux);
    j->setProperty ("trames_entree", r.source.longueur);
    j->setProperty ("format", r.format.nom);
    j->setProperty ("bits", r.format.bits);
    j->setProperty ("flottant", r.format.flottant);
    j->setProperty ("dither", r.format.dither);
    juce::Array<juce::var> avertissements;
    for (const auto& a : r.source.avertissements)
        avertissements.add (juce::String::fromUTF8 (a.c_str()));
    if (m.nonFinis > 0)
        avertissements.add (juce::String (m.nonFinis)
                            + u8 (" échantillons non finis produits, remplacés par des zéros"));
    if (const auto e = avertissementEcretage (m, r.format); ! e.empty())
        avertissements.add (juce::String::fromUTF8 (e.c_str()));
    j->setProperty ("avertissements", avertissements);
    j->setProperty ("echantillons_ecretes", m.ecretes);
    j->setProperty ("trames", m.total);
    j->setProperty ("queue_s", arrondi (m.queueS));
    j->setProperty ("bloc", r.o.blocHote());
    j->setProperty ("tempo", r.o.tempo ? juce::var (*r.o.tempo) : juce::var());
    j->setProperty ("tempo_utilise", reverbe::tempoEffectif (tempo));
    j->setProperty ("tempo_par_defaut", ! (tempo > 0.0));
    j->setProperty ("contourne", r.o.contourne);
    j->setProperty ("reglages", reglagesJson (r.p));
    j->setProperty ("parametres", parametresJson (r.p));
    if (r.o.autoReglage)
        j->setProperty ("auto", r.resultatAuto);
    j->setProperty ("notes", r.notes);
    j->setProperty ("crete_entree", arrondi (m.entree.crete, 9));
    j->setProperty ("rms_entree", arrondi (m.entree.rms(), 9));
    j->setProperty ("crete_sortie", arrondi (m.sortie.crete, 9));
    j->setProperty ("rms_sortie", arrondi (m.sortie.rms(), 9));
    j->setProperty ("temps_calcul_s", arrondi (m.calculS, 4));
    j->setProperty ("facteur_temps_reel",
                    arrondi (m.calculS > 0.0 ? (double) m.total / r.source.frequence / m.calculS : 0.0, 2));
    return juce::var (j);
}

std::string bilanTexte (const Rendu& r)
{
    const auto& m = r.m;
    const double dureeS = (double) m.total / r.source.frequence;
    const double facteur = m.calculS > 0.0 ? dureeS / m.calculS : 0.0;
    juce::String t;
    if (r.o.autoReglage)
        t << r.resultatAuto["message"].toString() << "\n";
    t << (! r.source.chemin ? u8 ("démo intégrée") : affichage (*r.source.chemin)) << " -> "
      << (r.o.sortieStandard() ? u8 ("sortie standard") : affichage (r.cible)) << "\n"
      << "  " << nombreFr (r.source.frequence) << " Hz, " << r.source.canaux
      << (r.source.canaux == 1 ? " canal, " : " canaux, ") << r.format.texte() << ", " << nombreFr (dureeS, 2)
      << " s dont " << nombreFr ((double) m.queue / r.source.frequence, 2) << " s de queue"
      << (r.o.contourne ? u8 (", contourné") : juce::String()) << "\n"
      << "  " << texteReglages (r.p) << "\n";
    for (const auto& n : r.notes)
        t << "  " << n << "\n";
    t << u8 ("  crête ") << decibels (m.entree.crete) << " -> " << decibels (m.sortie.crete) << ", RMS "
      << decibels (m.entree.rms()) << " -> " << decibels (m.sortie.rms()) << "\n";
    if (const auto e = avertissementEcretage (m, r.format); ! e.empty())
        t << "  avertissement : " << u8 (e.c_str()) << "\n";
    t << "  calcul " << nombreFr (m.calculS, 2) << " s (" << nombreFr (facteur, 1) << u8 (" x temps réel)") << "\n";
    if (r.o.etatSortie)
        t << u8 ("  état enregistré : ") << affichage (r.cibleEtat) << "\n";
    return t.toStdString();
}

// The state file (--state-out), written to a temporary file beside its target and renamed.
void enregistrerEtat (ReverbeProcessor& p, const Options& o, const std::filesystem::path& cible)
{
    if (! o.etatSortie)
        return;
    juce::MemoryBlock etat;
    p.getStateInformation (etat);
    chemins::Temporaire tmp (cible, "le fichier d'état");
    tmp.ecrire (etat.getData(), etat.getSize());
    tmp.remplacer();
}

// The settings of this file: state, --set, then Auto and --set again over it.
juce::var reglerPourFichier (ReverbeProcessor& p, const Options& o, const Source& source, juce::StringArray& notes)
{
    appliquerReglages (p, o);
    juce::var resultatAuto;
    if (o.autoReglage)
    {
        resultatAuto = reglerAuto (p, source, o);
        reappliquerReglages (p, o, resultatAuto, notes);
    }
    noterArrondis (p, o, notes);
    return resultatAuto;
}

Bilan simulationAuto (const Options& o, const Source& source, const juce::var& resultatAuto,
                      const juce::StringArray& notes)
{
    Bilan b;
    auto* j = new juce::DynamicObject();
    j->setProperty ("entree", entreeJson (source));
    j->setProperty ("auto", resultatAuto);
    j->setProperty ("notes", notes);
    b.json = juce::var (j);
    auto texte = resultatAuto["message"].toString() + "\n";
    for (const auto& n : notes)
        texte << "  " << n << "\n";
    b.texte = texte.toStdString();
    return b;
}
} // namespace

juce::File fichierDepuis (const std::string& chemin)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (chemin.c_str()));
}

juce::String affichage (const std::filesystem::path& p)
{
    return juce::String::fromUTF8 (chemins::texte (p).c_str());
}

juce::String texteReglages (ReverbeProcessor& p)
{
    const auto r = p.reglagesActuels();
    auto pourcent = [] (float v) { return nombreFr (v) + " %"; };
    return juce::String (reverbe::CARACTERES[juce::jlimit (0, 3, r.type)].nom) + u8 (", durée ")
           + nombreFr (arrondi (r.duree, 2)) + " s, " + textePredelai (predelaiUtilise (p)) + ", taille "
           + pourcent (r.taille) + ", aigus " + nombreFr (r.aigus) + " Hz, graves " + nombreFr (r.graves)
           + " Hz, largeur " + pourcent (r.largeur) + ", ducking " + pourcent (r.ducking) + ", mix " + pourcent (r.mix)
           + (r.toutwet ? ", 100 % wet" : "");
}

void appliquerReglages (ReverbeProcessor& p, const Options& o)
{
    if (o.prereglage)
    {
        const auto r = prereglages::chercher (*o.prereglage);
        if (r.indice < 0)
            throw Erreur (std::string (r.ambigu ? "préréglage ambigu « " : "préréglage inconnu « ")
                          + chemins::abrege (*o.prereglage) + " » ; "
                          + (r.proches.empty() ? std::string() : noms::suggestion (r.proches) + " ; ")
                          + "voir --list-presets");
        const auto* pr = &prereglages::liste()[(size_t) r.indice];
        const auto etat = prereglages::etat (*pr);
        p.setStateInformation (etat.getData(), (int) etat.getSize());
    }
    if (o.etatEntree)
        restaurerEtat (p, *o.etatEntree);
    for (const auto& [nom, valeur] : o.reglages)
        regler (p, nom, valeur);
}

juce::String FormatSortie::texte() const
{
    juce::String t = nom.toUpperCase() + " " + juce::String (bits) + " bits";
    if (flottant)
        t << " flottants";
    if (dither)
        t << " (dither TPDF)";
    return t;
}

std::optional<audio::FormatLu> formatEntree (const std::optional<std::string>& entree)
{
    if (! entree || *entree == "-")
        return std::nullopt;
    return audio::formatFichier (chemins::absolu (*entree).string());
}

FormatSortie formatSortie (const Options& o, const std::filesystem::path& cible, const audio::FormatLu* entree)
{
    const auto extension = juce::String::fromUTF8 (chemins::utf8 (cible.extension().string()).c_str());
    const Conteneur* c = nullptr;
    if (o.format)
    {
        for (const auto& k : CONTENEURS)
            if (*o.format == k.nom)
                c = &k;
        if (c != nullptr && extension.isNotEmpty() && conteneurPourExtension (extension) != c)
            throw Erreur (std::string ("la sortie est un ") + c->titre + " (--format " + c->nom
                          + ") : son nom doit finir par "
                          + juce::StringArray::fromTokens (c->extensions, false).joinIntoString (" ou ").toStdString()
                          + " (" + chemins::court (cible) + ")");
    }
    else
    {
        c = extension.isEmpty() ? &CONTENEURS[0] : conteneurPourExtension (extension);
        if (c == nullptr)
            throw Erreur ("extension inconnue " + cite (extension)
                          + " pour la sortie : .wav, .flac, .aiff ou .caf (ou --format) : " + chemins::court (cible));
    }
    jassert (c != nullptr);

    FormatSortie f;
    f.conteneur = c->type;
    f.nom = c->nom;
    const auto parDefaut =
        c->type == audio::Conteneur::flac ? audio::Echantillon::entier24 : audio::Echantillon::flottant32;
    if (o.bits)
        f.echantillon = *o.bits == 16   ? audio::Echantillon::entier16
                        : *o.bits == 24 ? audio::Echantillon::entier24
                                        : audio::Echantillon::flottant32;
    else if (entree != nullptr && entree->echantillon && ! entree->avecPertes
             && audio::codeFormat (c->type, *entree->echantillon) != 0)
        f.echantillon = *entree->echantillon; // the input's own sample format
    else
    {
        f.echantillon = parDefaut;
        if (entree != nullptr)
            f.note = "entrée " + entree->nom + (entree->avecPertes ? " (avec pertes)" : "") + " : sortie " + c->titre
                     + (f.echantillon == audio::Echantillon::entier24 ? " 24 bits" : " 32 bits flottants");
    }
    f.bits = f.echantillon == audio::Echantillon::entier16   ? 16
             : f.echantillon == audio::Echantillon::entier24 ? 24
                                                             : 32;
    f.flottant = f.echantillon == audio::Echantillon::flottant32;
    f.dither = f.bits == 16;
    if (audio::codeFormat (f.conteneur, f.echantillon) == 0)
        throw Erreur ("le " + std::string (c->titre) + " ne stocke pas de flottants 32 bits : --bits 16 ou 24");
    return f;
}

namespace
{
// The finished file copied to standard output, then removed.
void envoyerSurSortieStandard (const std::filesystem::path& fichier)
{
    std::ifstream flux (fichier, std::ios::binary);
    std::vector<char> morceau (1 << 16);
    while (flux && chemins::erreurStandard() == 0)
    {
        flux.read (morceau.data(), (std::streamsize) morceau.size());
        chemins::ecrireStandard (std::string_view (morceau.data(), (size_t) flux.gcount()));
    }
    std::error_code e;
    std::filesystem::remove (fichier, e);
    if (const int erreur = chemins::erreurStandard())
        throw Erreur ("sortie standard : " + chemins::raison (erreur));
}
} // namespace

std::filesystem::path cibleAudio (const Options& o, const std::optional<std::string>& entree)
{
    // The container by default: --format, else the input's own (FLAC stays FLAC), else WAV.
    std::string extension = o.format.value_or ("wav");
    if (! o.format)
        if (const auto f = formatEntree (entree); f && f->conteneur)
            for (const auto& k : CONTENEURS)
                if (k.type == *f->conteneur)
                    extension = k.nom;
    const auto nom =
        (entree ? std::filesystem::path (*entree).stem().string() + "-nimbra" : std::string ("nimbra-demo")) + "."
        + extension;
    // "-o -": rendered into a file of this process's own in the temporary folder, then
    // copied to standard output (a WAV header is only complete once the audio is written).
    if (o.sortieStandard())
        return std::filesystem::temp_directory_path()
               / ("nimbra-render-" + std::to_string (::getpid()) + "." + o.format.value_or ("wav"));
    if (o.sortie)
    {
        const auto sortie = chemins::absolu (*o.sortie);
        const auto id = chemins::identite (sortie);
        const bool dossier = o.sortie->back() == '/' || (id.existe() && S_ISDIR (id.type));
        return dossier ? sortie / nom : sortie;
    }
    if (o.dossier)
        return chemins::absolu (*o.dossier) / nom;
    return (entree ? chemins::absolu (*entree).parent_path() : std::filesystem::current_path()) / nom;
}

Bilan rendreFichier (const Options& o, const std::optional<std::string>& entree, int indice, Progression& progression)
{
    const auto source = ouvrirSource (entree, o.stereo);
    for (const auto& a : source.avertissements)
        progression.ecrire ("nimbra-render: avertissement : " + a + " (" + chemins::court (*source.chemin) + ")\n",
                            false);

    auto processeur = std::make_unique<ReverbeProcessor>();
    auto& p = *processeur;
    // Built by this program, the processor has no link; --link (one input, rendered on
    // the message thread) joins the analyser as in a host, and the render loop then
    // handles its messages between blocks.
    if (o.lien)
        p.demarrerLien();
    juce::StringArray notes;
    const auto resultatAuto = reglerPourFichier (p, o, source, notes);
    if (o.autoReglage && o.simulation)
        return simulationAuto (o, source, resultatAuto, notes);

    // Every path was checked before any audio was processed (verifierSorties).
    const auto cible = cibleAudio (o, entree);
    const auto cibleEtat = o.etatSortie ? chemins::absolu (*o.etatSortie) : std::filesystem::path();

    Bilan b;
    if (o.listerParametres)
    {
        enregistrerEtat (p, o, cibleEtat);
        listerParametres (p, o.json, b.texte);
        return b;
    }

    const auto lu =
        source.lecteur != nullptr ? std::optional<audio::FormatLu> (audio::formatDe (*source.lecteur)) : std::nullopt;
    const auto format = formatSortie (o, cible, lu ? &*lu : nullptr);
    if (! format.note.empty())
        notes.add (juce::String::fromUTF8 (format.note.c_str()));
    chemins::Temporaire tmpAudio (cible, "la sortie");
    auto ecrivain = ouvrirEcrivain (tmpAudio, cible, source, format);

    const auto mesure = traiter (p, o, source, *ecrivain, format, tmpAudio, indice, progression);
    if (! ecrivain->fermer()) // completes the header and closes the file
        tmpAudio.echec (ecrivain->erreurSysteme());
    ecrivain.reset();
    if (mesure.nonFinis > 0)
        progression.ecrire ("nimbra-render: avertissement : " + std::to_string (mesure.nonFinis)
                                + " échantillons non finis produits, remplacés par des zéros\n",
                            false);
    if (const auto e = avertissementEcretage (mesure, format); ! e.empty())
        progression.ecrire ("nimbra-render: avertissement : " + e + " (" + chemins::court (cible) + ")\n", false);
    enregistrerEtat (p, o, cibleEtat);
    tmpAudio.remplacer();
    if (o.sortieStandard())
        envoyerSurSortieStandard (cible);

    const Rendu r { o, source, p, cible, cibleEtat, mesure, format, resultatAuto, notes };
    p.getStateInformation (b.etat);
    b.frequence = source.frequence;
    b.json = bilanJson (r);
    b.texte = bilanTexte (r);
    return b;
}
} // namespace rendu

#include "Rendu.h"

#include "Demo.h"
#include "FichierAudio.h"
#include "processeur/PluginProcessor.h"
#include "processeur/Prereglages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <csignal>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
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
// A problem with the user's input: one line, shown as is.
struct Erreur : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// String literals of this file are UTF-8; juce::String (const char*) would read them as Latin-1.
juce::String u8 (const char* texte)
{
    return juce::String::fromUTF8 (texte);
}

std::string cite (const juce::String& s)
{
    return "« " + s.toStdString() + " »";
}

// A number without trailing zeros: 0.2, 10, 4472.136.
juce::String nombre (double v)
{
    auto s = juce::String (v, 6);
    if (s.containsChar ('.'))
        s = s.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return s == "-0" ? juce::String ("0") : s;
}

// A value rounded for display and JSON (float snapshots read back as 1.8, not 1.79999995).
double arrondi (double v, int decimales = 6)
{
    return juce::String (v, decimales).getDoubleValue();
}

juce::File fichierDepuis (const std::string& chemin)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (chemin.c_str()));
}

bool memeFichier (const juce::File& a, const juce::File& b)
{
    std::error_code ec;
    if (a.exists() && b.exists())
    {
        const bool meme = std::filesystem::equivalent (a.getFullPathName().toStdString(),
                                                       b.getFullPathName().toStdString(), ec);
        if (! ec)
            return meme;
    }
    return a == b;
}

// ------------------------------------------------------------- temporary files
// Outputs are written beside their target under a hidden temporary name and renamed
// when complete. If the process is interrupted, the handler removes the temporary
// files, so no partial output is ever left behind.
constexpr int NB_TEMPORAIRES = 2;
char temporaires[NB_TEMPORAIRES][4096] {};

extern "C" void surSignal (int signal)
{
    for (auto& chemin : temporaires)
        if (chemin[0] != '\0')
            ::unlink (chemin);
    std::signal (signal, SIG_DFL);
    std::raise (signal);
}

void noterTemporaire (int i, const juce::File& f)
{
    const auto chemin = f.getFullPathName().toStdString();
    if (chemin.size() < sizeof (temporaires[i]))
        std::memcpy (temporaires[i], chemin.c_str(), chemin.size() + 1);
}

void oublierTemporaires()
{
    for (auto& chemin : temporaires)
        chemin[0] = '\0';
}

void installerGestionnaires()
{
    for (int s : { SIGINT, SIGTERM, SIGHUP })
        std::signal (s, surSignal);
}

// ------------------------------------------------------------- parameters
juce::String idDe (const juce::AudioProcessorParameter* p)
{
    if (auto* avecId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (p))
        return avecId->paramID;
    return {};
}

juce::StringArray idsValides (ReverbeProcessor& p)
{
    juce::StringArray ids;
    for (auto* param : p.getParameters())
        ids.add (idDe (param));
    return ids;
}

juce::String plageTexte (const juce::RangedAudioParameter& param)
{
    const auto& r = param.getNormalisableRange();
    auto t = nombre (r.start) + u8 (" à ") + nombre (r.end);
    if (param.getLabel().isNotEmpty())
        t << " " << param.getLabel();
    return t;
}

// The plain value asked for by "--set ID=TEXTE", or an error naming the problem.
float valeurDemandee (const juce::RangedAudioParameter& param, const juce::String& id, const std::string& texteBrut)
{
    const auto texte = juce::String::fromUTF8 (texteBrut.c_str());

    if (auto* choix = dynamic_cast<const juce::AudioParameterChoice*> (&param))
    {
        for (int i = 0; i < choix->choices.size(); ++i)
            if (choix->choices[i].equalsIgnoreCase (texte))
                return (float) i;
        if (const auto indice = lireEntier (texteBrut))
            if (*indice >= 0 && *indice < choix->choices.size())
                return (float) *indice;
        throw Erreur ("valeur invalide " + cite (texte) + " pour " + id.toStdString() + " : "
                      + choix->choices.joinIntoString (", ").toStdString() + ", ou un indice de 0 à "
                      + std::to_string (choix->choices.size() - 1));
    }

    if (dynamic_cast<const juce::AudioParameterBool*> (&param) != nullptr)
    {
        if (texte == "1" || texte.equalsIgnoreCase ("on"))
            return 1.0f;
        if (texte == "0" || texte.equalsIgnoreCase ("off"))
            return 0.0f;
        throw Erreur ("valeur invalide " + cite (texte) + " pour " + id.toStdString() + " : 0, 1, on ou off");
    }

    const auto v = lireNombre (texteBrut);
    if (! v)
        throw Erreur ("valeur invalide " + cite (texte) + " pour " + id.toStdString() + " : un nombre de "
                      + plageTexte (param).toStdString());
    const auto& r = param.getNormalisableRange();
    if (*v < r.start || *v > r.end)
        throw Erreur ("valeur hors plage " + cite (texte) + " pour " + id.toStdString() + " : de "
                      + plageTexte (param).toStdString());
    return (float) *v;
}

// Sets a parameter the way a host automates it: one gesture, the normalised value.
void regler (ReverbeProcessor& p, const std::string& idBrut, const std::string& texte)
{
    const auto id = juce::String::fromUTF8 (idBrut.c_str());
    auto* param = p.parametres.getParameter (id);
    if (param == nullptr)
        throw Erreur ("paramètre inconnu " + cite (id) + " ; paramètres valides : "
                      + idsValides (p).joinIntoString (", ").toStdString());

    const float valeur = valeurDemandee (*param, id, texte);
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 (valeur));
    param->endChangeGesture();
}

juce::String texteValeur (const juce::RangedAudioParameter& param, float valeurNormalisee)
{
    auto t = param.getText (valeurNormalisee, 1024);
    if (param.getLabel().isNotEmpty())
        t << " " << param.getLabel();
    return t;
}

void listerParametres (ReverbeProcessor& p, bool json)
{
    juce::Array<juce::var> liste;
    juce::StringArray lignes;

    for (auto* brut : p.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (brut);
        if (param == nullptr)
            continue;
        const auto id = idDe (param);
        const auto& r = param->getNormalisableRange();
        const float defaut = param->getDefaultValue();
        const float actuelle = param->getValue();

        juce::String plage;
        juce::var choixJson;
        if (auto* choix = dynamic_cast<juce::AudioParameterChoice*> (param))
        {
            plage = u8 ("0 à ") + juce::String (choix->choices.size() - 1) + " : " + choix->choices.joinIntoString (", ");
            juce::Array<juce::var> noms;
            for (auto& c : choix->choices)
                noms.add (c);
            choixJson = noms;
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
        {
            plage = u8 ("0 à 1 : off, on");
        }
        else
        {
            plage = plageTexte (*param);
        }

        if (json)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("id", id);
            o->setProperty ("nom", param->getName (1024));
            o->setProperty ("min", arrondi (r.start));
            o->setProperty ("max", arrondi (r.end));
            o->setProperty ("unite", param->getLabel());
            if (! choixJson.isVoid())
                o->setProperty ("choix", choixJson);
            o->setProperty ("defaut", arrondi (param->convertFrom0to1 (defaut)));
            o->setProperty ("valeur", arrondi (param->convertFrom0to1 (actuelle)));
            o->setProperty ("texte", texteValeur (*param, actuelle));
            liste.add (juce::var (o));
        }
        else
        {
            lignes.add (id.paddedRight (' ', 10) + param->getName (1024).paddedRight (' ', 16)
                        + plage.paddedRight (' ', 48) + (u8 ("défaut ") + texteValeur (*param, defaut)).paddedRight (' ', 18)
                        + "valeur " + texteValeur (*param, actuelle));
        }
    }

    if (json)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("parametres", liste);
        std::cout << juce::JSON::toString (juce::var (o), true).toStdString() << std::endl;
    }
    else
    {
        for (auto& l : lignes)
            std::cout << l.trimEnd().toStdString() << '\n';
        std::cout.flush();
    }
}

// ------------------------------------------------------------- state files
void restaurerEtat (ReverbeProcessor& p, const juce::File& f)
{
    if (! f.existsAsFile())
        throw Erreur ("fichier d'état introuvable : " + f.getFullPathName().toStdString());
    juce::MemoryBlock octets;
    if (! f.loadFileAsData (octets))
        throw Erreur ("lecture impossible du fichier d'état : " + f.getFullPathName().toStdString());

    // The processor ignores a block it cannot read; a command line should say so.
    const auto xml = ReverbeProcessor::lireEtat (octets.getData(), (int) octets.getSize());
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (p.parametres.state.getType().toString()))
        throw Erreur ("pas un état Nimbra valide : " + f.getFullPathName().toStdString());

    p.setStateInformation (octets.getData(), (int) octets.getSize());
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

// ------------------------------------------------------------- progress
class Progression
{
public:
    explicit Progression (bool permise) : permise (permise) {}

    void montrer (juce::int64 fait, juce::int64 total)
    {
        if (! permise || total <= 0)
            return;
        const auto maintenant = juce::Time::getMillisecondCounterHiRes();
        // Only renders that take a while get a bar; redrawn ten times a second.
        if (maintenant - debut < 500.0 || maintenant - derniere < 100.0)
            return;
        derniere = maintenant;
        const int largeur = 40;
        const int plein = (int) (largeur * fait / total);
        std::cerr << "\r[" << std::string ((size_t) plein, '#') << std::string ((size_t) (largeur - plein), '.')
                  << "] " << (int) (100 * fait / total) << " %" << std::flush;
        affichee = true;
    }

    ~Progression()
    {
        if (affichee)
            std::cerr << "\r" << std::string (52, ' ') << "\r" << std::flush;
    }

private:
    const bool permise;
    const double debut = juce::Time::getMillisecondCounterHiRes();
    double derniere = 0.0;
    bool affichee = false;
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
    return juce::String (20.0 * std::log10 (v), 1) + " dBFS";
}

// ------------------------------------------------------------- the source
struct Source
{
    std::unique_ptr<audio::Lecteur> lecteur;
    juce::AudioBuffer<float> demo;
    juce::File fichier;
    double frequence = 0.0;
    int canaux = 0;
    juce::int64 longueur = 0;
    std::vector<std::string> avertissements;

    // Fills the first n frames of dest from frame `position` of the source, zeros past
    // its end. False when the file could not be decoded there.
    bool lire (juce::AudioBuffer<float>& dest, juce::int64 position, int n) const
    {
        if (lecteur != nullptr)
            return lecteur->lire (dest.getArrayOfWritePointers(), position, n);

        const int disponibles = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, longueur - position);
        for (int c = 0; c < canaux && disponibles > 0; ++c)
            dest.copyFrom (c, 0, demo, c, (int) position, disponibles);
        for (int c = 0; c < dest.getNumChannels(); ++c)
            dest.clear (c, disponibles, n - disponibles);
        return true;
    }
};

Source ouvrirSource (const Options& o)
{
    Source s;
    if (! o.entree)
    {
        s.demo = creerDemo();
        s.frequence = DEMO_FREQUENCE;
        s.canaux = s.demo.getNumChannels();
        s.longueur = s.demo.getNumSamples();
        return s;
    }

    s.fichier = fichierDepuis (*o.entree);
    const auto nom = s.fichier.getFullPathName().toStdString();
    if (! s.fichier.exists())
        throw Erreur ("fichier introuvable : " + nom);
    if (s.fichier.isDirectory())
        throw Erreur ("l'entrée est un dossier : " + nom);
    if (! s.fichier.hasReadAccess())
        throw Erreur ("lecture impossible : " + nom);

    try
    {
        s.lecteur = audio::Lecteur::ouvrir (nom);
    }
    catch (const audio::ErreurAudio& e)
    {
        throw Erreur (std::string (e.what()) + " : " + nom);
    }

    s.frequence = s.lecteur->frequence();
    s.canaux = s.lecteur->canaux();
    s.longueur = s.lecteur->trames();
    s.avertissements = s.lecteur->avertissements();
    if (s.canaux < 1 || s.canaux > 2)
        throw Erreur (std::to_string (s.canaux) + " canaux dans " + nom + " : seuls le mono et la stéréo sont acceptés");
    if (! (s.frequence >= 1000.0 && s.frequence <= 1536000.0))
        throw Erreur ("fréquence d'échantillonnage invalide (" + nombre (s.frequence).toStdString() + " Hz) : " + nom);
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

// ------------------------------------------------------------- output files
// Refuses an output path that would destroy the input or another output, or replace
// an existing file without --force.
void verifierCible (const juce::File& cible, const char* quoi, const Options& o, const Source& source,
                    const juce::File* autre)
{
    const auto nom = cible.getFullPathName().toStdString();
    if (source.fichier != juce::File() && memeFichier (cible, source.fichier))
        throw Erreur (std::string (quoi) + " remplacerait le fichier d'entrée : " + nom);
    if (autre != nullptr && memeFichier (cible, *autre))
        throw Erreur (std::string (quoi) + " et le fichier audio écrit sont le même fichier : " + nom);
    if (cible.isDirectory())
        throw Erreur (std::string (quoi) + " est un dossier : " + nom);
    if (! cible.getParentDirectory().isDirectory())
        throw Erreur ("dossier introuvable pour " + std::string (quoi) + " : "
                      + cible.getParentDirectory().getFullPathName().toStdString());
    if (cible.exists() && ! o.forcer)
        throw Erreur (std::string (quoi) + " existe déjà (--force pour le remplacer) : " + nom);
}

// An output stream onto a hidden temporary file beside the target.
std::unique_ptr<juce::FileOutputStream> ouvrirTemporaire (const juce::TemporaryFile& tmp, const juce::File& cible,
                                                          const char* quoi)
{
    auto flux = std::make_unique<juce::FileOutputStream> (tmp.getFile());
    if (flux->failedToOpen())
        throw Erreur ("écriture impossible pour " + std::string (quoi) + " dans "
                      + cible.getParentDirectory().getFullPathName().toStdString() + " : "
                      + flux->getStatus().getErrorMessage().toStdString());
    return flux;
}

// The audio writer onto a hidden temporary file beside the target.
std::unique_ptr<audio::Ecrivain> ouvrirEcrivain (const juce::TemporaryFile& tmp, const juce::File& cible,
                                                 const Source& source, audio::Conteneur conteneur,
                                                 audio::Echantillon echantillon)
{
    try
    {
        return std::make_unique<audio::Ecrivain> (tmp.getFile().getFullPathName().toStdString(),
                                                  (int) std::lround (source.frequence), source.canaux, conteneur,
                                                  echantillon);
    }
    catch (const audio::ErreurAudio& e)
    {
        throw Erreur ("écriture impossible pour la sortie dans " + cible.getParentDirectory().getFullPathName().toStdString()
                      + " : " + e.what());
    }
}

juce::File cibleAudio (const Options& o, const Source& source)
{
    if (o.sortie)
        return fichierDepuis (*o.sortie);
    if (source.fichier != juce::File())
        return source.fichier.getSiblingFile (source.fichier.getFileNameWithoutExtension() + "-nimbra.wav");
    return juce::File::getCurrentWorkingDirectory().getChildFile ("nimbra-demo.wav");
}

juce::var snapshotJson (const reverbe::Reglages& r)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", r.type);
    o->setProperty ("type_nom", juce::String (reverbe::CARACTERES[juce::jlimit (0, 3, r.type)].nom));
    o->setProperty ("duree", arrondi (r.duree, 4));
    o->setProperty ("predelai", arrondi (r.predelai, 4));
    o->setProperty ("taille", arrondi (r.taille, 4));
    o->setProperty ("aigus", arrondi (r.aigus, 4));
    o->setProperty ("graves", arrondi (r.graves, 4));
    o->setProperty ("largeur", arrondi (r.largeur, 4));
    o->setProperty ("ducking", arrondi (r.ducking, 4));
    o->setProperty ("mix", arrondi (r.mix, 4));
    o->setProperty ("toutwet", r.toutwet);
    return juce::var (o);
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
// Runs the processor's own Auto controller on the input: a click, the input fed block
// by block to its capture as the audio callback would (silent blocks are skipped and
// at most six seconds of audible audio kept), the same analysis on its worker, and
// its result applied to the parameters as host gestures. Returns the message and the
// values now set; a failure throws the controller's message.
juce::var reglerAuto (ReverbeProcessor& p, const Source& source, const Options& o)
{
    using orvanel::autoreglage::Auto;

    const int bloc = o.blocHote();
    disposer (p, source.canaux);
    p.setRateAndBufferSizeDetails (source.frequence, bloc);
    p.prepareToPlay (source.frequence, bloc);
    if (o.tempo)
        p.tempoHote.store (*o.tempo);
    if (o.piste)
    {
        juce::AudioProcessor::TrackProperties proprietes;
        proprietes.name = juce::String::fromUTF8 (o.piste->c_str());
        p.updateTrackProperties (proprietes);
    }

    auto& a = p.autoReglage;
    a.clic (p.parametres);
    if (a.etatActuel() != Auto::ecoute)
        throw Erreur (a.messageActuel().toStdString());

    juce::AudioBuffer<float> memoire (source.canaux, bloc);
    for (juce::int64 position = 0; position < source.longueur && a.positionActuelle() < a.longueurCapture();)
    {
        const int n = (int) std::min ((juce::int64) bloc, source.longueur - position);
        juce::AudioBuffer<float> vue (memoire.getArrayOfWritePointers(), source.canaux, n);
        source.lire (vue, position, n);
        a.ecouter (vue);
        position += n;
    }

    if (a.conclure (600000.0) != Auto::applique)
        throw Erreur (a.etatActuel() == Auto::echec ? a.messageActuel().toStdString()
                                                    : u8 ("Auto : le calcul a échoué.").toStdString());

    auto* valeurs = new juce::DynamicObject();
    for (const auto& [id, demandee] : a.dernierResultat().valeurs)
        if (auto* param = p.parametres.getParameter (id))
            valeurs->setProperty (id, arrondi (param->convertFrom0to1 (param->getValue()), 4));

    auto* j = new juce::DynamicObject();
    j->setProperty ("message", a.messageActuel());
    j->setProperty ("valeurs", juce::var (valeurs));
    return juce::var (j);
}

int rendre (const Options& o)
{
    const auto source = ouvrirSource (o);
    for (const auto& a : source.avertissements)
        std::cerr << "nimbra-render: avertissement : " << a << " (" << source.fichier.getFullPathName() << ")" << std::endl;

    auto processeur = std::make_unique<ReverbeProcessor>();
    auto& p = *processeur;
    // Built by this program, the processor has no link; --link joins the analyser as in
    // a host, and the loop below then handles its messages between blocks.
    if (o.lien)
        p.demarrerLien();

    if (o.prereglage)
    {
        const auto* pr = prereglages::trouver (juce::String::fromUTF8 (o.prereglage->c_str()));
        if (pr == nullptr)
            throw Erreur ("préréglage inconnu « " + *o.prereglage + " » (voir --list-presets)");
        const auto etat = prereglages::etat (*pr);
        p.setStateInformation (etat.getData(), (int) etat.getSize());
    }
    if (o.etatEntree)
        restaurerEtat (p, fichierDepuis (*o.etatEntree));
    for (const auto& [id, valeur] : o.reglages)
        regler (p, id, valeur);

    juce::var resultatAuto;
    if (o.autoReglage)
    {
        resultatAuto = reglerAuto (p, source, o);
        if (o.simulation)
        {
            if (o.json)
            {
                auto* j = new juce::DynamicObject();
                j->setProperty ("entree", source.fichier == juce::File() ? juce::var() : juce::var (source.fichier.getFullPathName()));
                j->setProperty ("auto", resultatAuto);
                std::cout << juce::JSON::toString (juce::var (j), true).toStdString() << std::endl;
            }
            else
            {
                std::cout << resultatAuto["message"].toString() << std::endl;
            }
            return 0;
        }
        if (! o.json && ! o.silencieux)
            std::cout << resultatAuto["message"].toString() << std::endl;
    }

    // Every path is checked and every output opened before any audio is processed.
    const auto cible = cibleAudio (o, source);
    const juce::File cibleEtat = o.etatSortie ? fichierDepuis (*o.etatSortie) : juce::File();
    if (o.etatSortie)
        verifierCible (cibleEtat, "le fichier d'état", o, source, o.listerParametres ? nullptr : &cible);

    std::unique_ptr<juce::TemporaryFile> tmpEtat;
    std::unique_ptr<juce::FileOutputStream> fluxEtat;
    installerGestionnaires();
    if (o.etatSortie)
    {
        tmpEtat = std::make_unique<juce::TemporaryFile> (cibleEtat, juce::TemporaryFile::useHiddenFile);
        noterTemporaire (1, tmpEtat->getFile());
        fluxEtat = ouvrirTemporaire (*tmpEtat, cibleEtat, "le fichier d'état");
    }

    auto enregistrerEtat = [&]
    {
        if (! o.etatSortie)
            return;
        juce::MemoryBlock etat;
        p.getStateInformation (etat);
        if (! fluxEtat->write (etat.getData(), etat.getSize()) || (fluxEtat->flush(), fluxEtat->getStatus().failed()))
            throw Erreur ("écriture impossible du fichier d'état : " + cibleEtat.getFullPathName().toStdString());
        fluxEtat.reset();
        if (! tmpEtat->overwriteTargetFileWithTemporary())
            throw Erreur ("impossible de remplacer " + cibleEtat.getFullPathName().toStdString());
    };

    if (o.listerParametres)
    {
        enregistrerEtat();
        oublierTemporaires();
        listerParametres (p, o.json);
        return 0;
    }

    {
        const auto ext = cible.getFileExtension();
        if (ext.isNotEmpty() && ! ext.equalsIgnoreCase (".wav") && ! ext.equalsIgnoreCase (".wave"))
            throw Erreur ("la sortie est un WAV : son nom doit finir par .wav (" + cible.getFullPathName().toStdString() + ")");
    }
    verifierCible (cible, "la sortie", o, source, nullptr);

    juce::TemporaryFile tmpAudio (cible, juce::TemporaryFile::useHiddenFile);
    noterTemporaire (0, tmpAudio.getFile());
    auto ecrivain = ouvrirEcrivain (tmpAudio, cible, source, audio::Conteneur::wav, audio::Echantillon::flottant32);

    // Drive the processor as a host does: layout, rate and block size, prepare, then
    // host-sized blocks through the normal or the bypassed callback.
    const int bloc = o.blocHote();
    disposer (p, source.canaux);
    TeteDeLecture tete (o.tempo, source.frequence);
    p.setPlayHead (&tete);
    p.setNonRealtime (true);
    p.setRateAndBufferSizeDetails (source.frequence, bloc);

    const double debut = juce::Time::getMillisecondCounterHiRes();
    p.prepareToPlay (source.frequence, bloc);

    // The tail length depends on the settings and, for a synced pre-delay, on the tempo
    // the processor reads from the play head in its first block: it is asked after that block.
    double queueS = 0.0;
    juce::int64 queue = 0, total = 0;
    bool totalConnu = false;
    auto fixerTotal = [&]
    {
        queueS = o.sansQueue ? 0.0 : p.getTailLengthSeconds();
        queue = (juce::int64) std::ceil (queueS * source.frequence);
        total = source.longueur + queue;
        totalConnu = true;
    };
    if (source.longueur == 0)
        fixerTotal();

    juce::AudioBuffer<float> memoire (source.canaux, bloc);
    juce::MidiBuffer midi;
    Niveaux entree, sortie;
    juce::int64 nonFinisSortie = 0;
    Progression progression (! o.silencieux && ::isatty (STDERR_FILENO) == 1);

    for (juce::int64 position = 0; position < (totalConnu ? total : source.longueur);)
    {
        const int n = (int) std::min ((juce::int64) bloc, (totalConnu ? total : source.longueur) - position);
        juce::AudioBuffer<float> vue (memoire.getArrayOfWritePointers(), source.canaux, n);
        if (! source.lire (vue, position, n))
            throw Erreur ("lecture interrompue à la trame " + std::to_string (position) + " : "
                          + source.fichier.getFullPathName().toStdString());
        if (position < source.longueur)
            entree.ajouter (vue, 0, (int) std::min ((juce::int64) n, source.longueur - position));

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

        nonFinisSortie += assainir (vue, n);
        sortie.ajouter (vue, 0, n);
        if (! ecrivain->ecrire (vue.getArrayOfReadPointers(), n))
            throw Erreur ("écriture interrompue (disque plein ?) : " + cible.getFullPathName().toStdString());
        position += n;
        if (! totalConnu)
            fixerTotal();
        progression.montrer (position, total);
    }
    p.releaseResources();
    p.setPlayHead (nullptr);

    if (! ecrivain->fermer()) // completes the header and closes the file
        throw Erreur ("écriture interrompue (disque plein ?) : " + cible.getFullPathName().toStdString());
    ecrivain.reset();
    if (nonFinisSortie > 0)
        std::cerr << "nimbra-render: avertissement : " << nonFinisSortie
                  << " échantillons non finis produits, remplacés par des zéros" << std::endl;
    enregistrerEtat();
    if (! tmpAudio.overwriteTargetFileWithTemporary())
        throw Erreur ("impossible de créer " + cible.getFullPathName().toStdString());
    oublierTemporaires();

    const double calculS = (juce::Time::getMillisecondCounterHiRes() - debut) / 1000.0;
    const double dureeAudioS = (double) total / source.frequence;
    const double facteur = calculS > 0.0 ? dureeAudioS / calculS : 0.0;

    if (o.json)
    {
        auto* j = new juce::DynamicObject();
        j->setProperty ("entree", source.fichier == juce::File() ? juce::var() : juce::var (source.fichier.getFullPathName()));
        j->setProperty ("sortie", cible.getFullPathName());
        j->setProperty ("etat_sortie", o.etatSortie ? juce::var (cibleEtat.getFullPathName()) : juce::var());
        j->setProperty ("frequence", source.frequence);
        j->setProperty ("canaux", source.canaux);
        j->setProperty ("trames_entree", source.longueur);
        {
            juce::Array<juce::var> avertissements;
            for (const auto& a : source.avertissements)
                avertissements.add (juce::String::fromUTF8 (a.c_str()));
            if (nonFinisSortie > 0)
                avertissements.add (juce::String (nonFinisSortie) + u8 (" échantillons non finis produits, remplacés par des zéros"));
            j->setProperty ("avertissements", avertissements);
        }
        j->setProperty ("trames", total);
        j->setProperty ("queue_s", arrondi (queueS));
        j->setProperty ("bloc", bloc);
        j->setProperty ("tempo", o.tempo ? juce::var (*o.tempo) : juce::var());
        j->setProperty ("contourne", o.contourne);
        j->setProperty ("reglages", snapshotJson (p.reglagesActuels()));
        if (o.autoReglage)
            j->setProperty ("auto", resultatAuto);
        j->setProperty ("crete_entree", arrondi (entree.crete, 9));
        j->setProperty ("rms_entree", arrondi (entree.rms(), 9));
        j->setProperty ("crete_sortie", arrondi (sortie.crete, 9));
        j->setProperty ("rms_sortie", arrondi (sortie.rms(), 9));
        j->setProperty ("temps_calcul_s", arrondi (calculS, 4));
        j->setProperty ("facteur_temps_reel", arrondi (facteur, 2));
        std::cout << juce::JSON::toString (juce::var (j), true).toStdString() << std::endl;
    }
    else if (! o.silencieux)
    {
        const auto r = p.reglagesActuels();
        std::cout << (source.fichier == juce::File() ? u8 ("démo intégrée") : source.fichier.getFullPathName())
                  << " -> " << cible.getFullPathName() << "\n"
                  << "  " << nombre (source.frequence) << " Hz, " << source.canaux << (source.canaux == 1 ? " canal, " : " canaux, ")
                  << juce::String (dureeAudioS, 2) << " s dont " << juce::String ((double) queue / source.frequence, 2)
                  << " s de queue" << (o.contourne ? ", contourné" : "") << "\n"
                  << "  " << reverbe::CARACTERES[juce::jlimit (0, 3, r.type)].nom << ", " << nombre (arrondi (r.duree, 2))
                  << " s, pré-délai " << nombre (arrondi (r.predelai, 2)) << " ms, mix " << nombre (r.mix) << " %"
                  << (r.toutwet ? ", 100 % wet" : "") << "\n"
                  << "  crête " << decibels (entree.crete) << " -> " << decibels (sortie.crete)
                  << ", RMS " << decibels (entree.rms()) << " -> " << decibels (sortie.rms()) << "\n"
                  << "  calcul " << juce::String (calculS, 2) << " s (" << juce::String (facteur, 1) << " x temps réel)"
                  << std::endl;
        if (o.etatSortie)
            std::cout << "  état enregistré : " << cibleEtat.getFullPathName() << std::endl;
    }
    return 0;
}
} // namespace

int executer (const Options& o)
{
    if (o.aide)
    {
        std::cout << texteAide();
        return 0;
    }
    if (o.listerPrereglages)
    {
        if (o.json)
        {
            juce::Array<juce::var> liste;
            for (const auto& pr : prereglages::liste())
            {
                auto* j = new juce::DynamicObject();
                j->setProperty ("nom", juce::String::fromUTF8 (pr.nom));
                j->setProperty ("description", juce::String::fromUTF8 (pr.description));
                liste.add (juce::var (j));
            }
            std::cout << juce::JSON::toString (juce::var (liste), true).toStdString() << std::endl;
        }
        else
        {
            for (const auto& pr : prereglages::liste())
                std::cout << pr.nom << " — " << pr.description << "\n";
        }
        return 0;
    }
    try
    {
        return rendre (o);
    }
    catch (const Erreur& e)
    {
        oublierTemporaires();
        std::cerr << "nimbra-render: " << e.what() << std::endl;
        return 1;
    }
    catch (const std::exception& e)
    {
        oublierTemporaires();
        std::cerr << "nimbra-render: erreur inattendue : " << e.what() << std::endl;
        return 1;
    }
}
} // namespace rendu

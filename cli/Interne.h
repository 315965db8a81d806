#pragma once

// What the render's files share: the source, the levels, the measurements and the
// report's inputs, and the steps rendreFichier calls. Internal to nimbra-render.

#include "Rendu.h"
#include "FichierAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ReverbeProcessor;

namespace rendu
{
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

// A level in dBFS, decimal comma: "-0,1 dBFS", "-inf dBFS".
juce::String decibels (double v);

// ------------------------------------------------------------- the source
struct Source
{
    std::unique_ptr<audio::Lecteur> lecteur;
    juce::AudioBuffer<float> demo;
    std::optional<std::filesystem::path> chemin; // absolute; none: the demo
    double frequence = 0.0;
    int canaux = 0;
    juce::int64 longueur = 0; // of a stream: 0 until its end was read (see fin())
    std::vector<std::string> avertissements;

    // A stream (standard input from a pipe) is decoded once, in order: its first frames,
    // kept in memory for Auto's capture to loop over, are read again from there.
    juce::AudioBuffer<float> debut;
    juce::int64 garde = 0; // frames in `debut`

    bool enFlux() const { return lecteur != nullptr && lecteur->enFlux(); }

    // The input's length once known; before a stream's end, the largest length.
    juce::int64 fin() const
    {
        return ! enFlux() ? longueur : lecteur->finie() ? lecteur->trames() : std::numeric_limits<juce::int64>::max();
    }

    // Of a stream: decodes up to `trames` frames into `debut`.
    void garderDebut (juce::int64 trames)
    {
        debut.setSize (lecteur->canaux(), (int) trames);
        if (! lecteur->lire (debut.getArrayOfWritePointers(), 0, (int) trames))
            throw Erreur ("lecture interrompue à la trame 0 : " + chemins::court (*chemin));
        garde = lecteur->trames();
    }

    // Fills the first n frames of dest from frame `position` of the source, zeros past
    // its end. False when the file could not be decoded there.
    bool lire (juce::AudioBuffer<float>& dest, juce::int64 position, int n) const
    {
        if (lecteur != nullptr)
        {
            const int gardees = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, garde - position);
            for (int c = 0; c < lecteur->canaux() && gardees > 0; ++c)
                dest.copyFrom (c, 0, debut, c, (int) position, gardees);
            float* suite[2] {};
            for (int c = 0; c < lecteur->canaux(); ++c)
                suite[c] = dest.getWritePointer (c, gardees);
            if (gardees < n && ! lecteur->lire (suite, position + gardees, n - gardees))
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

// The input opened (none: the built-in demo; "-": standard input), its rate, channels
// and length checked; `stereo` puts a mono input in the stereo layout.
Source ouvrirSource (const std::optional<std::string>& entree, bool stereo);

// ------------------------------------------------------------- the render
// The processor's buses set to the source's channel count, as a host would.
void disposer (ReverbeProcessor& p, int canaux);

struct Mesure
{
    Niveaux entree, sortie;
    juce::int64 total = 0; // frames written
    juce::int64 queue = 0; // of which tail
    double queueS = 0.0;
    double calculS = 0.0;
    juce::int64 nonFinis = 0; // output samples that were not numbers, written as zeros
    juce::int64 ecretes = 0;  // samples beyond full scale in an integer output (clipped)
    juce::String lien;        // with --link: whether the analyser answered before the render
};

// Drives the processor as a host does: layout, rate and block size, prepare, then
// host-sized blocks through the normal or the bypassed callback, each block written.
Mesure traiter (ReverbeProcessor& p, const Options& o, const Source& source, audio::Ecrivain& ecrivain,
                const FormatSortie& format, const chemins::Temporaire& tmp, int indice, Progression& progression);

// The warning for a clipped integer output: how many samples, the peak, what to do.
std::string avertissementEcretage (const Mesure& m, const FormatSortie& format);

// ------------------------------------------------------------- the output
// The audio writer onto the temporary file (hidden beside the target, or anonymous).
std::unique_ptr<audio::Ecrivain> ouvrirEcrivain (const chemins::Temporaire& tmp, const std::filesystem::path& cible,
                                                 const Source& source, const FormatSortie& format);

// ------------------------------------------------------------- the settings
// Of a stream, the frames Auto may listen to kept in memory, at most AUTO_MEMOIRE_MAX
// bytes of them; a note says when that is less than Auto would hear of a file.
constexpr juce::int64 AUTO_MEMOIRE_MAX = 64 << 20;
void garderPourAuto (Source& source, juce::StringArray& notes);

// The settings of this file: state, --set, then Auto and --set again over it.
juce::var reglerPourFichier (ReverbeProcessor& p, const Options& o, const Source& source, juce::StringArray& notes);

// The name of the preset a typed name designates (as --preset applies it), and whether
// it is one of the user's.
std::string nomPrereglage (const std::string& saisi, bool* personnel = nullptr);

// The state file (--state-out), written to a temporary file beside its target and renamed.
void enregistrerEtat (ReverbeProcessor& p, const Options& o, const std::filesystem::path& cible);

// The parameter listing (--list-params), as text or JSON, into `texte`.
void listerParametres (ReverbeProcessor& p, bool json, std::string& texte);

// ------------------------------------------------------------- what is reported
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

// Where the settings come from, each over the one before: "réglages : préréglage
// « Piano de concert » (pour « piano »), puis --set"; "réglages par défaut".
juce::String texteSourceReglages (const Options& o);

// A mono input rendered in stereo (--stereo).
bool monoEnStereo (const Options& o, const Source& source);

juce::var bilanJson (const Rendu& r);
std::string bilanTexte (const Rendu& r);

// The report of an Auto simulation (--auto --dry-run): the analysis and the notes.
Bilan simulationAuto (const Options& o, const Source& source, const juce::var& resultatAuto,
                      const juce::StringArray& notes);
} // namespace rendu

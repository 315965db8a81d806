// The render loop: the play head a host would give, the processor driven block by block, the levels and the clipped samples counted.

#include "Boucle.h"
#include "Rendu.h"
#include "Texte.h"

#include "Valeurs.h"
#include "processeur/PluginProcessor.h"
#include "reseau/Membre.h"

#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <thread>

namespace rendu
{
namespace
{
// Runs `travail` on a thread of its own while this thread, JUCE's message thread, runs
// the message loop, as in a host: the link's requests and replies are handled while
// the blocks are processed. The loop stops for good when the work ends (JUCE then
// drops any later message; the program ends after this render). The work's
// exception, if any, is thrown here.
void avecBoucleMessages (const std::function<void()>& travail)
{
    auto* mm = juce::MessageManager::getInstance();
    std::exception_ptr erreur;
    std::thread fil (
        [&]
        {
            try
            {
                travail();
            }
            catch (...)
            {
                erreur = std::current_exception();
            }
            mm->stopDispatchLoop();
        });
    mm->runDispatchLoop();
    fil.join();
    if (erreur)
        std::rethrow_exception (erreur);
}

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

// A processed block made fit for the output (numbers only, dithered for 16 bits),
// measured, and written.
void ecrireBloc (juce::AudioBuffer<float>& vue, Mesure& m, const FormatSortie& format, juce::Random& hasard,
                 audio::Ecrivain& ecrivain, const chemins::Temporaire& tmp)
{
    const int n = vue.getNumSamples();
    m.nonFinis += assainir (vue, n);
    m.sortie.ajouter (vue, 0, n);
    if (format.dither)
        ajouterDither (vue, n, hasard);
    if (! format.flottant)
        m.ecretes += compterEcretes (vue, n);
    if (! ecrivain.ecrire (vue.getArrayOfReadPointers(), n))
        tmp.echec (ecrivain.erreurSysteme());
}
} // namespace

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

juce::String decibels (double v)
{
    if (v <= 0.0)
        return "-inf dBFS";
    // Rounded first, so that -0.04 dB reads "0,0", not "-0,0".
    const double db = std::round (200.0 * std::log10 (v)) / 10.0 + 0.0;
    return juce::String (db, 1).replaceCharacter ('.', ',') + " dBFS";
}

// The warning for a clipped integer output: how many samples, the peak, what to do.
std::string avertissementEcretage (const Mesure& m, const FormatSortie& format)
{
    if (m.ecretes == 0)
        return {};
    return std::to_string (m.ecretes) + " échantillons écrêtés en " + std::to_string (format.bits) + " bits (crête "
           + decibels (m.sortie.crete).toStdString() + ") : --bits 32 (flottant) garde tout, sinon baisse Mix ou Decay";
}

// With --link: waits until the analyser has answered the processor's greeting, so that
// the render shows in it from its first block, at most ATTENTE_LIEN_MS (a little more
// than the link's period between two scans, so that an analyser started just after
// the render is found). Says so when it waits and when no analyser answered. Returns
// the summary's note.
constexpr int ATTENTE_LIEN_MS = 2500;

juce::String attendreAnalyseur (ReverbeProcessor& p, const Options& o, Progression& progression)
{
    const auto& membre = p.membre();
    const double debut = juce::Time::getMillisecondCounterHiRes();
    bool dit = false;
    while (! membre.accueilli)
    {
        const double ecoule = juce::Time::getMillisecondCounterHiRes() - debut;
        if (ecoule >= ATTENTE_LIEN_MS)
        {
            auto note = u8 ("--link : aucun analyseur n'a répondu en ") + nombreFr (ATTENTE_LIEN_MS / 1000.0)
                        + u8 (" s (nimbra-console est-il ouvert ?) ; rendu sans lui");
            progression.ecrire ("nimbra-render: " + note.toStdString() + "\n", false);
            return note;
        }
        if (! dit && ecoule >= 250.0 && ! o.silencieux)
        {
            progression.ecrire ((u8 ("nimbra-render: --link : en attente de l'analyseur (")
                                 + nombreFr (ATTENTE_LIEN_MS / 1000.0) + u8 (" s au plus)…\n"))
                                    .toStdString(),
                                false);
            dit = true;
        }
        juce::Thread::sleep (5);
    }
    return u8 ("--link : relié à l'analyseur");
}

namespace
{
// One render's pass through the processor: the input's blocks, then the tail, each
// block processed and written as it comes.
struct Passe
{
    ReverbeProcessor& p;
    const Options& o;
    const Source& source;
    audio::Ecrivain& ecrivain;
    const FormatSortie& format;
    const chemins::Temporaire& tmp;
    int indice;
    Progression& progression;
    TeteDeLecture& tete;
    int bloc;
    Mesure m {};
    bool totalConnu = false;

    // The tail length depends on the settings and, for a synced pre-delay, on the tempo
    // the processor reads from the play head in its first block: it is asked after that
    // block (and, for a stream, once its end has been read).
    void fixerTotal()
    {
        m.queueS = o.sansQueue ? 0.0 : p.getTailLengthSeconds();
        m.queue = (juce::int64) std::ceil (m.queueS * source.frequence);
        m.total = source.fin() + m.queue;
        totalConnu = true;
        progression.fixerTotal (indice, m.total);
    }

    juce::int64 limite() const { return totalConnu ? m.total : source.fin(); }
    bool finLue() const { return source.fin() != std::numeric_limits<juce::int64>::max(); }

    void jouer()
    {
        juce::AudioBuffer<float> memoire (source.canaux, bloc);
        juce::MidiBuffer midi;
        juce::Random hasard (1); // the same dither at every run: renders stay reproducible
        for (juce::int64 position = 0; position < limite();)
        {
            int n = (int) std::min ((juce::int64) bloc, limite() - position);
            juce::AudioBuffer<float> lu (memoire.getArrayOfWritePointers(), source.canaux, n);
            if (! source.lire (lu, position, n))
                throw Erreur ("lecture interrompue à la trame " + std::to_string (position) + " : "
                              + chemins::court (*source.chemin));
            // A stream whose end has just been read: past the first block the total is known
            // now and this block ends where it would for a file of that length (the frames
            // after the input were zeros); the first block stops at the input's end.
            if (! totalConnu && position > 0 && finLue())
                fixerTotal();
            n = (int) std::min ((juce::int64) n, limite() - position);
            if (n == 0)
            {
                if (! totalConnu)
                    fixerTotal();
                continue;
            }
            juce::AudioBuffer<float> vue (memoire.getArrayOfWritePointers(), source.canaux, n);
            if (position < source.fin())
                m.entree.ajouter (vue, 0, (int) std::min ((juce::int64) n, source.fin() - position));

            tete.position = position;
            midi.clear();
            if (o.contourne)
                p.processBlockBypassed (vue, midi);
            else
                p.processBlock (vue, midi);

            ecrireBloc (vue, m, format, hasard, ecrivain, tmp);
            position += n;
            if (! totalConnu && finLue())
                fixerTotal();
            progression.avancer (indice, n);
        }
    }
};
} // namespace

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

    Passe passe { p, o, source, ecrivain, format, tmp, indice, progression, tete, bloc };
    const double debut = juce::Time::getMillisecondCounterHiRes();
    p.prepareToPlay (source.frequence, bloc);
    if (source.fin() == 0)
        passe.fixerTotal();

    // With --link the blocks go through on a thread of their own while this thread
    // handles the link's messages, as a host's audio and message threads do.
    double attenteMs = 0.0; // for the analyser, not part of the render's time
    auto boucle = [&]
    {
        if (o.lien)
        {
            const double avant = juce::Time::getMillisecondCounterHiRes();
            passe.m.lien = attendreAnalyseur (p, o, progression);
            attenteMs = juce::Time::getMillisecondCounterHiRes() - avant;
        }
        passe.jouer();
    };
    if (o.lien)
        avecBoucleMessages (boucle);
    else
        boucle();
    p.releaseResources();
    p.setPlayHead (nullptr);
    passe.m.calculS = (juce::Time::getMillisecondCounterHiRes() - debut - attenteMs) / 1000.0;
    return passe.m;
}

} // namespace rendu

/*
 * Runs one Auto cycle as a state machine that clicks and a 100 ms timer step drive. While
 * listening, `ecouter` appends audible blocks to `capture`. The timer step then copies what was
 * heard into `copie` and starts the worker, which leaves its answer in `resultat`. A later timer
 * step joins the worker, saves the current parameter values in `avant` and applies the new ones.
 * `enEcoute` gates the recording, `fini` publishes the result, and `verrou` guards the message and
 * the resizing and copying of the capture.
 */
#include "autoreglage/Auto.h"

#include <cmath>

namespace orvanel::autoreglage
{
namespace
{
// The reasons passed to `echouer` carry no final full stop, because it adds the prefix and the
// stop. `ARRETE` and `REMIS` go straight to `changerMessage` and so bring their own.
const char* const RIEN_ENTENDU =
    "je n'ai rien entendu : lance la lecture d'un passage o\xc3\xb9 ta piste joue, puis clique sur Auto";
const char* const PAS_PRET = "le plugin n'est pas encore pr\xc3\xaat : relance la lecture";
const char* const CALCUL_ECHOUE = "le calcul a \xc3\xa9"
                                  "chou\xc3\xa9";
const char* const ARRETE = "Auto arr\xc3\xaat\xc3\xa9.";
const char* const REMIS = "R\xc3\xa9glages d'avant l'Auto remis.";

juce::String texte (const char* utf8)
{
    return juce::String (juce::CharPointer_UTF8 (utf8));
}
} // namespace

Auto::~Auto()
{
    // The timer stops first so that no step can start or join a worker during destruction. The
    // join then waits for an analysis in progress, since its lambda uses members of this object,
    // and destroying a joinable `std::thread` would end the process.
    stopTimer();
    enEcoute = false;
    if (travailleur.joinable())
        travailleur.join();
}

int Auto::longueurCapture() const
{
    const std::lock_guard<std::mutex> l (verrou);
    return capture.getNumSamples();
}

juce::String Auto::messageActuel() const
{
    const std::lock_guard<std::mutex> l (verrou);
    return message;
}

void Auto::changerMessage (const juce::String& m)
{
    const std::lock_guard<std::mutex> l (verrou);
    message = m;
}

void Auto::preparer (double frequence, int canaux)
{
    const std::lock_guard<std::mutex> l (verrou);
    // A rate that is not a positive number leaves no capture, so a click reports the
    // plug-in as not ready instead of recording at a meaningless rate.
    const bool frequenceValide = std::isfinite (frequence) && frequence > 0.0;
    // At 48000 Hz this gives 6 × 48000 = 288000 samples per channel.
    const int longueur = frequenceValide ? (int) std::ceil (dureeCaptureS * frequence) : 0;
    const int c = juce::jlimit (1, 2, canaux);
    const bool tailleChange = c != capture.getNumChannels() || longueur != capture.getNumSamples();
    // A repeated call with the same rate and layout leaves a running recording alone. Any real
    // change stops and rewinds it, because samples taken at two rates must not share one capture.
    if (std::abs (frequence - frequenceCapture) > 0.5 || tailleChange)
    {
        enEcoute = false;
        if (tailleChange)
            capture.setSize (c, juce::jmax (0, longueur));
        frequenceCapture = frequence;
        position = 0;
    }
}

void Auto::ecouter (const juce::AudioBuffer<float>& bloc) noexcept
{
    // The acquire load pairs with the store in `clic`, so a block that sees the gate open also
    // sees `position` back at 0.
    if (! enEcoute.load (std::memory_order_acquire))
        return;

    const int pos = position.load (std::memory_order_relaxed);
    const int libre = capture.getNumSamples() - pos;
    const int longueur = bloc.getNumSamples();
    const int canauxBloc = bloc.getNumChannels();
    if (longueur <= 0 || libre <= 0 || canauxBloc <= 0 || bloc.hasBeenCleared())
        return;

    float crete = 0.0f;
    for (int c = 0; c < canauxBloc; ++c)
    {
        const float* x = bloc.getReadPointer (c);
        for (int i = 0; i < longueur; ++i)
        {
            // A NaN sample fails the comparison below and so never raises the peak.
            const float a = std::abs (x[i]);
            if (a > crete)
                crete = a;
        }
    }
    // A block whose peak is under 0.001 (-60 dBFS) is dropped whole and does not advance
    // `position`, so pauses are cut out and the capture holds audible blocks end to end.
    if (crete < 0.001f)
        return;

    // The last block is cut to the room left: with 200 samples free, a block of 512 gives 200.
    const int k = juce::jmin (longueur, libre);
    for (int c = 0; c < capture.getNumChannels(); ++c)
    {
        // A mono block fed to a stereo capture is written to both channels; block channels beyond
        // the capture's are ignored.
        const float* source = bloc.getReadPointer (juce::jmin (c, canauxBloc - 1));
        std::copy (source, source + k, capture.getWritePointer (c) + pos);
    }

    const int nouvelle = pos + k;
    // Stored after the copy, with release order, so a thread that reads this position also sees
    // the samples before it.
    position.store (nouvelle, std::memory_order_release);
    if (nouvelle >= capture.getNumSamples())
        enEcoute = false;
}

void Auto::clic (juce::AudioProcessorValueTreeState& a)
{
    // Only the pointer is kept, and later timer steps use it to read and set parameters, so the
    // tree must outlive the cycle.
    arbre = &a;

    switch (etat.load())
    {
        case repos:
        case echec:
        {
            const auto raison = empechement ? empechement() : juce::String();
            if (raison.isNotEmpty())
            {
                echouer (raison);
            }
            else if (longueurCapture() > 0 && fonctionCalcul)
            {
                // The gate opens after the position and start time are reset; opened earlier, a
                // block could be appended at the old position.
                position = 0;
                changerMessage ({});
                debutMs = juce::Time::getMillisecondCounterHiRes();
                etat = ecoute;
                enEcoute = true;
                startTimer (100);
            }
            else
            {
                echouer (texte (PAS_PRET));
            }
            break;
        }
        case ecoute:
            enEcoute = false;
            etat = repos;
            stopTimer();
            changerMessage (texte (ARRETE));
            break;
        // A click during the analysis changes nothing: the worker is still reading `copie`.
        case calcul: break;
        case applique:
            poser (avant);
            avant.clear();
            etat = repos;
            changerMessage (texte (REMIS));
            break;
        default: break;
    }
}

void Auto::timerCallback()
{
    etape (false);
}

void Auto::etape (bool finForcee)
{
    const int e = etat.load();
    if (e == ecoute)
    {
        int longueur = 0;
        double frequence = 0.0;
        {
            const std::lock_guard<std::mutex> l (verrou);
            longueur = capture.getNumSamples();
            frequence = frequenceCapture;
        }
        const int pos = position.load();
        const bool tempsEcoule = juce::Time::getMillisecondCounterHiRes() - debutMs >= limiteEcouteMs;
        // Listening goes on until the capture is full, 25 s have passed or the caller forces the
        // end.
        if (pos < longueur && ! tempsEcoule && ! finForcee)
            return;

        // A block still being written lands at or after `pos`, outside the part that will be
        // copied.
        enEcoute = false;
        const auto raison = empechement ? empechement() : juce::String();
        // Two audible seconds are required, 96000 samples at 48000 Hz. With enough heard, `raison`
        // is ignored.
        if (pos < (int) (minimumEntenduS * frequence))
            echouer (raison.isNotEmpty() ? raison : texte (RIEN_ENTENDU));
        else
            lancerCalcul (pos);
        return;
    }

    if (e == calcul)
    {
        // The acquire load pairs with the worker's release store, so `resultat` is completely
        // written once this passes.
        if (! fini.load (std::memory_order_acquire))
            return;
        if (travailleur.joinable())
            travailleur.join();
        fini = false;

        if (resultat.erreur.isNotEmpty())
        {
            echouer (resultat.erreur);
            return;
        }

        // The old values must be read before `poser` overwrites them. They are stored in plain
        // units because `poser` takes plain values when the next click restores them.
        avant.clear();
        if (arbre != nullptr)
            for (const auto& [id, valeur] : resultat.valeurs)
                if (auto* p = arbre->getParameter (id))
                    avant.emplace_back (id, p->convertFrom0to1 (p->getValue()));

        poser (resultat.valeurs);
        changerMessage (resultat.message);
        etat = applique;
        stopTimer();
        return;
    }

    stopTimer();
}

void Auto::lancerCalcul (int nbEchantillons)
{
    etat = calcul;
    try
    {
        // The last worker was joined when its result was picked up; this is only a
        // guard so that `copie` is never rewritten under a running analysis.
        if (travailleur.joinable())
            travailleur.join();

        double frequence = 0.0;
        {
            const std::lock_guard<std::mutex> l (verrou);
            // The count is limited again because `preparer` may have resized the capture since the
            // position was read.
            const int n = juce::jlimit (0, capture.getNumSamples(), nbEchantillons);
            copie.setSize (capture.getNumChannels(), n);
            for (int c = 0; c < capture.getNumChannels(); ++c)
                copie.copyFrom (c, 0, capture, c, 0, n);
            frequence = frequenceCapture;
        }

        fini = false;
        // The rate is captured by value, so a later `preparer` cannot change it during the
        // analysis.
        travailleur = std::thread (
            [this, frequence]
            {
                Resultat r;
                // An exception that left the thread function would end the process, so it becomes
                // an error result that the timer step reports.
                try
                {
                    r = fonctionCalcul (copie, frequence);
                }
                catch (...)
                {
                    r = Resultat();
                    r.erreur = texte (CALCUL_ECHOUE);
                }
                resultat = std::move (r);
                fini.store (true, std::memory_order_release);
            });
    }
    catch (...)
    {
        echouer (texte (CALCUL_ECHOUE));
    }
}

Auto::Etat Auto::conclure (double attenteMaxMs)
{
    if (etat.load() == ecoute)
        etape (true);

    // If the wait runs out, the state stays `calcul` and the worker keeps running; a later call
    // can still collect the result.
    const double limite = juce::Time::getMillisecondCounterHiRes() + attenteMaxMs;
    while (etat.load() == calcul && ! fini.load() && juce::Time::getMillisecondCounterHiRes() < limite)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    if (etat.load() == calcul && fini.load())
        etape (false);
    return etatActuel();
}

void Auto::echouer (const juce::String& raison)
{
    enEcoute = false;
    changerMessage ("Auto : " + raison + ".");
    etat = echec;
    stopTimer();
}

void Auto::poser (const std::vector<std::pair<juce::String, float>>& liste)
{
    if (arbre == nullptr)
        return;

    for (const auto& [id, valeur] : liste)
    {
        auto* p = arbre->getParameter (id);
        // Non-finite values are skipped because clamping cannot repair a NaN.
        if (p == nullptr || ! std::isfinite (valeur))
            continue;
        const auto& plage = p->getNormalisableRange();
        const float limitee = juce::jlimit (plage.start, plage.end, valeur);
        p->beginChangeGesture();
        // The host takes a normalised value: in a range of 0 to 100, a request for 130 is limited
        // to 100 and sent as 1.0.
        p->setValueNotifyingHost (p->convertTo0to1 (limitee));
        p->endChangeGesture();
    }
}
} // namespace orvanel::autoreglage

/*
 * Renders the wet impulse response of the current settings, measures how each band decays, and
 * turns the result into a WAV, a PNG and an RT60 table. ajouterImages drives it all:
 * reponseImpulsionnelle builds a processor and feeds it one impulse, the measured bands feed both
 * the drawing and the table, and what was written is added to the Bilan. A second processor, not
 * forced wet, supplies the settings text. Names are checked separately by verifierImages, which
 * renders nothing. Both images reach disk through a Temporaire, so a failed write leaves the
 * target as it was.
 */
#include "Reponse.h"
#include "Bilans.h"
#include "Courbes.h"
#include "Decroissances.h"
#include "Reglages.h"
#include "Texte.h"

#include "FichierAudio.h"
#include "Valeurs.h"
#include "processeur/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rendu
{
namespace
{
// A processor holding the settings: the saved state, or the command line's.
std::unique_ptr<ReverbeProcessor> processeurRegle (const Options& o, const juce::MemoryBlock& etat)
{
    auto p = std::make_unique<ReverbeProcessor>();
    // A non-empty state wins over the command line's settings; the two are not merged. The tempo
    // below comes from the options in both cases.
    if (etat.getSize() > 0)
        p->setStateInformation (etat.getData(), (int) etat.getSize());
    else
        appliquerReglages (*p, o);
    if (o.tempo)
        p->poserTempoHote (*o.tempo);
    return p;
}

void poser (ReverbeProcessor& p, const char* id, float valeur)
{
    // `valeur` is in the parameter's own units, converted to the 0..1 range the host interface
    // expects. An id the processor does not have is passed over silently.
    if (auto* param = p.parametres().getParameter (id))
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->convertTo0to1 (valeur));
        param->endChangeGesture();
    }
}

// The settings as the impulse response was made: 100 % wet, so without the Mix, which
// it does not have.
juce::String sansMix (const juce::String& reglages)
{
    const auto debut = reglages.indexOf (", mix ");
    if (debut < 0)
        return reglages;
    // The search starts past the comma that opens the Mix, so it finds the one that closes it: "A,
    // mix 30 %, B" gives debut 1 and fin 11, hence "A, B" plus the suffix. When Mix comes last
    // there is no such comma, and everything from debut on is dropped.
    const auto fin = reglages.indexOf (debut + 2, ",");
    return reglages.substring (0, debut) + (fin < 0 ? juce::String() : reglages.substring (fin))
           + u8 (" — réponse 100 % wet");
}

// The PNG written through a temporary file beside the target, renamed when complete.
void ecrireImage (const std::filesystem::path& cible, const juce::Image& image)
{
    // Encoded in memory first: an encoding failure throws before a temporary file exists.
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        throw Erreur ("écriture impossible pour le graphique : " + chemins::court (cible));
    chemins::Temporaire tmp (cible, "le graphique");
    tmp.ecrire (png.getData(), png.getDataSize());
    tmp.remplacer();
}

// The response as a 32-bit float WAV, through a temporary file renamed when complete.
void ecrireReponse (const std::filesystem::path& cible, const Reponse& reponse, double frequence)
{
    chemins::Temporaire tmp (cible, "la réponse impulsionnelle");
    try
    {
        // Only `trames` frames are written, though the buffer may hold more for the measurement.
        // The writer must be closed successfully before the rename below, or an incomplete file
        // could take the target's place.
        audio::Ecrivain w (tmp.chemin().string(), (int) std::lround (frequence), reponse.ir.getNumChannels());
        if (! w.ecrire (reponse.ir.getArrayOfReadPointers(), reponse.trames) || ! w.fermer())
            tmp.echec (w.erreurSysteme());
    }
    catch (const audio::ErreurAudio& e)
    {
        throw Erreur (u8 ("écriture impossible pour la réponse impulsionnelle : ").toStdString() + e.what() + " : "
                      + chemins::court (cible));
    }
    tmp.remplacer();
}
} // namespace

Reponse reponseImpulsionnelle (const Options& o, const juce::MemoryBlock& etat, double frequence)
{
    auto processeur = processeurRegle (o, etat);
    auto& p = *processeur;
    // Set after the settings are loaded, so that neither a saved state nor the command line can
    // override them.
    poser (p, "toutwet", 1.0f);
    poser (p, "ducking", 0.0f);

    const int bloc = 512;
    juce::AudioProcessor::BusesLayout disposition;
    disposition.inputBuses.add (juce::AudioChannelSet::stereo());
    disposition.outputBuses.add (juce::AudioChannelSet::stereo());
    p.setBusesLayout (disposition);
    p.setNonRealtime (true);
    p.setRateAndBufferSizeDetails (frequence, bloc);
    p.prepareToPlay (frequence, bloc);

    // Half as long again as the tail at first; then, when a band decays more slowly than
    // the tail says (the low bands of a large hall), on until the slowest band's fitted
    // line is PLANCHER_MARGE_DB past the plot's floor, so that every curve is drawn down
    // to the floor. The written file keeps the tail's length.
    const int queue = (int) std::ceil (std::max (0.1, p.getTailLengthSeconds()) * frequence);
    // The limit is worked out in double and held under half of INT_MAX so that the conversion to
    // int stays in range: at 48000 Hz it is 120 * 48000 = 5760000 frames.
    const int maximum = (int) std::min (std::numeric_limits<int>::max() / 2.0, REPONSE_MAX_S * frequence);
    juce::AudioBuffer<float> ir (2, std::min (maximum, queue + queue / 2));
    // The buffer is both input and output: silence with a single 1.0 at frame 0 of each channel,
    // overwritten block by block by the response.
    ir.clear();
    ir.setSample (0, 0, 1.0f);
    ir.setSample (1, 0, 1.0f);
    juce::MidiBuffer midi;
    int fait = 0;
    // `fait` lives outside the lambda, so a second call resumes where the first stopped, with the
    // processor's tail still running. The last block may be short: 1000 frames go as 512 then 488.
    auto rendre = [&] (int jusqua)
    {
        for (; fait < jusqua; fait += std::min (bloc, jusqua - fait))
        {
            // A view on the samples of `ir`, not a copy; its pointers are fetched again for each
            // block because setSize may move the memory.
            juce::AudioBuffer<float> vue (ir.getArrayOfWritePointers(), 2, fait, std::min (bloc, jusqua - fait));
            p.processBlock (vue, midi);
        }
    };
    rendre (ir.getNumSamples());
    // Solves origine + pente * t = floor - margin for each band that has an RT60. With a floor of
    // -80 dB, for instance, an origin of 0 and a slope of -20 dB/s, t = -90 / -20 = 4.5 s. The
    // longest time wins.
    double besoinS = 0.0;
    for (const auto& d : mesurerDecroissances (ir, frequence))
        if (d.rt60 > 0.0)
            besoinS = std::max (besoinS, (PLANCHER_DB - PLANCHER_MARGE_DB - d.ajustement.origine) / d.ajustement.pente);
    // Capped while still a double: a nearly flat slope gives a time whose frame count would not
    // fit an int.
    if (const int besoin = (int) std::min<double> (maximum, std::ceil (besoinS * frequence));
        besoin > ir.getNumSamples())
    {
        // Keeps what is already rendered and zeroes the added part, which is the silent input of
        // the blocks still to come.
        ir.setSize (2, besoin, true, true);
        rendre (besoin);
    }
    p.releaseResources();
    return { std::move (ir), queue };
}

void verifierImages (const Options& o)
{
    // The pairs hold references to the options, so `o` must outlive them; an option that was not
    // given is skipped.
    const std::pair<const std::optional<std::string>&, const char*> images[] = {
        { o.reponse, ".wav" },
        { o.courbes, ".png" },
    };
    // Case does not matter (".WAV" passes), but a name without an extension is refused.
    for (const auto& [chemin, extension] : images)
        if (chemin
            && ! juce::String (chemins::utf8 (std::filesystem::path (*chemin).extension().string()))
                     .equalsIgnoreCase (extension))
            throw Erreur ((extension[1] == 'w' ? u8 ("la réponse impulsionnelle").toStdString() : "le graphique")
                          + " est un " + (extension + 1) + " : son nom doit finir par " + extension + " ("
                          + chemins::court (chemins::absolu (*chemin)) + ")");
}

void ajouterImages (const Options& o, Bilan& b)
{
    const auto reponse = reponseImpulsionnelle (o, b.etat, b.frequence);
    const auto& ir = reponse.ir;
    const auto bandes = mesurerDecroissances (ir, b.frequence);
    // The tail, or longer when a band reaches the plot's floor only after it.
    const double dureeS = reponse.trames / b.frequence;
    double dureeCourbesS = dureeS;
    for (const auto& d : bandes)
        for (size_t k = 0; k < d.edcDb.size(); ++k)
            if (d.edcDb[k] <= PLANCHER_DB)
            {
                // The curves hold one value per millisecond, so the index over 1000 is in seconds:
                // a floor reached at index 4200 extends a 3 s plot to 4.2 s. Only the first
                // crossing of each band counts.
                dureeCourbesS = std::max (dureeCourbesS, (double) k / 1000.0);
                break;
            }
    // An existing object is added to, keeping its other properties. A new one is handed to
    // `b.json` at once, whose reference keeps `j` valid to the end.
    auto* j = b.json.isObject() ? b.json.getDynamicObject() : new juce::DynamicObject();
    if (! b.json.isObject())
        b.json = juce::var (j);
    juce::String texte;

    if (o.reponse)
    {
        const auto f = chemins::absolu (*o.reponse);
        ecrireReponse (f, reponse, b.frequence);
        j->setProperty ("reponse", affichage (f));
        texte << u8 ("réponse impulsionnelle : ") << affichage (f) << " (" << nombreFr (b.frequence) << " Hz, "
              << nombreFr (dureeS, 2) << " s, 100 % wet)\n";
    }

    // A fresh processor, because the one that made the response had its parameters forced.
    auto processeur = processeurRegle (o, b.etat);
    const auto reglages = sansMix (texteReglages (*processeur));
    if (o.courbes)
    {
        const auto f = chemins::absolu (*o.courbes);
        ecrireImage (f, dessinerDecroissances (bandes, dureeCourbesS, reglages,
                                               texteValeur (*processeur->parametres().getParameter ("duree"),
                                                            processeur->reglagesActuels().duree)));
        j->setProperty ("courbes", affichage (f));
        texte << "graphique : " << affichage (f) << "\n";
    }

    auto* rt = new juce::DynamicObject();
    auto* plages = new juce::DynamicObject(); // the fit's lower end per band (-35 or -25 dB)
    auto* fins = new juce::DynamicObject();   // the lowest point of each curve drawn
    // The last point rounded to 0.1 dB (-60.04 becomes -60.0), or null for an empty curve. Keys
    // drop any fraction of the frequency.
    for (const auto& d : bandes)
        fins->setProperty (juce::String ((int) d.frequence),
                           d.edcDb.empty() ? juce::var() : juce::var (std::round (d.edcDb.back() * 10.0) / 10.0));
    texte << "RT60 par octave (" << reglages << ") :\n";
    for (const auto& d : bandes)
    {
        // Goes through text to keep three decimals (1.23456 becomes 1.235); a band without a
        // measurable decay is null, not 0.
        rt->setProperty (juce::String ((int) d.frequence),
                         d.rt60 > 0.0 ? juce::var (juce::String (d.rt60, 3).getDoubleValue()) : juce::var());
        texte << "  " << hz (d.frequence).paddedLeft (' ', 8) << "  " << texteRt60 (d.rt60)
              << (d.rt60 > 0.0 ? u8 (d.ajustement.bas < -30.0 ? "  (T30 : droite ajustée de -5 à -35 dB)"
                                                              : "  (T20 : droite ajustée de -5 à -25 dB)")
                               : juce::String())
              << "\n";
        plages->setProperty (juce::String ((int) d.frequence),
                             d.rt60 > 0.0 ? juce::var (d.ajustement.bas) : juce::var());
    }
    j->setProperty ("rt60", juce::var (rt));
    j->setProperty ("rt60_ajuste_jusqua_db", juce::var (plages));
    j->setProperty ("courbes_jusqua_db", juce::var (fins));
    b.texte += texte.toStdString();
}
} // namespace rendu

#include "Stress.h"

#include "Hote.h"

#include <cmath>
#include <iostream>

namespace hote
{
namespace
{
constexpr int BLOC_MAX = 8192;

struct Parametres
{
    std::vector<juce::AudioProcessorParameter*> liste; // the eleven, in NOMS order
    std::vector<std::vector<float>> grille;

    bool trouver (juce::AudioProcessor& p)
    {
        liste.clear();
        for (auto* nom : NOMS)
            if (auto* param = parametre (p, nom))
                liste.push_back (param);
        return liste.size() == std::size (NOMS);
    }

    // For each parameter, values the parameter can hold exactly (a value's text read
    // back), so that a restored state can be compared with what automation had set.
    void preparerValeurs (juce::Random& hasard)
    {
        grille.clear();
        for (auto* p : liste)
        {
            std::vector<float> v;
            v.reserve (64);
            for (int i = 0; i < 64; ++i)
                v.push_back (juce::jlimit (0.0f, 1.0f, p->getValueForText (p->getText (hasard.nextFloat(), 64))));
            grille.push_back (std::move (v));
        }
    }

    void automatiser (juce::Random& hasard)
    {
        for (size_t i = 0; i < liste.size(); ++i)
            poser (*liste[i], grille[i][(size_t) hasard.nextInt (64)]);
    }

    juce::AudioProcessorParameter& operator[] (const char* nom) const
    {
        for (size_t i = 0; i < liste.size(); ++i)
            if (juce::String (NOMS[i]) == nom)
                return *liste[i];
        jassertfalse;
        return *liste[0];
    }

    // Value texts, as the host shows them (normalised values set by automation are not
    // snapped to the parameter's steps, the restored ones are).
    juce::StringArray textes() const
    {
        juce::StringArray t;
        for (auto* p : liste)
            t.add (p->getCurrentValueAsText());
        return t;
    }
};

// The input: noise bursts of 40 ms every 100 ms over a quiet tone.
struct Generateur
{
    double frequence;
    juce::int64 position = 0;
    juce::Random hasard { 1234 };

    float suivant (bool bruit)
    {
        const double t = (double) position++ / frequence;
        const bool actif = bruit && std::fmod (t, 0.1) < 0.04;
        const float ton = bruit ? (float) (0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)) : 0.0f;
        return ton + (actif ? (hasard.nextFloat() * 2.0f - 1.0f) * 0.5f : 0.0f);
    }
};

struct Mesure
{
    bool fini = true;
    float crete = 0.0f;
    std::vector<double> fenetres; // RMS of each 100 ms of the tail
};

bool memeValeur (const char* nom, const juce::String& a, const juce::String& b);

// The host transport: playing, with a tempo the stress changes as it goes.
struct Transport final : juce::AudioPlayHead
{
    double frequence = 48000.0;
    double bpm = 120.0;
    juce::int64 position = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature {});
        info.setTimeInSamples (position);
        info.setTimeInSeconds ((double) position / frequence);
        info.setPpqPosition ((double) position / frequence * bpm / 60.0);
        return info;
    }
};

class Passage
{
public:
    Passage (juce::AudioProcessor& p, Parametres& params, double fs, int canaux, int bloc, const OptionsStress& o)
        : p (p), params (params), fs (fs), canaux (canaux), bloc (bloc), options (o),
          memoire (juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), BLOC_MAX), generateur {
              fs
          }
    {
        transport.frequence = fs;
        p.setPlayHead (&transport);
    }

    ~Passage() { p.setPlayHead (nullptr); }

    // Returns an empty string on success, else what went wrong.
    juce::String executer (Mesure& m)
    {
        juce::Random hasard (bloc * 7919 + (int) fs + canaux);
        params.preparerValeurs (hasard);
        if (auto erreur = agiter (hasard, m); erreur.isNotEmpty())
            return erreur;
        reglerQueueCourte();
        return ecouterQueue (hasard, m);
    }

private:
    // 1. Agitation: every parameter moved at every block, bypass toggled every 100 ms,
    //    state saved at 30 % and restored at 70 %.
    juce::String agiter (juce::Random& hasard, Mesure& m)
    {
        // At least three blocks, so that automation runs between the save and the restore.
        const auto agitation =
            juce::jmax ((juce::int64) (options.agitationS * fs), (juce::int64) 3 * (bloc > 0 ? bloc : BLOC_MAX));
        const auto sauvegarde = agitation * 3 / 10, restauration = agitation * 7 / 10;
        juce::StringArray sauvees;
        juce::MemoryBlock etat;
        bool contourne = false;
        juce::int64 prochainBasculement = (juce::int64) (0.1 * fs);

        for (juce::int64 pos = 0; pos < agitation;)
        {
            if (pos >= prochainBasculement)
            {
                contourne = ! contourne;
                prochainBasculement += (juce::int64) (0.1 * fs);
            }
            params.automatiser (hasard);
            transport.bpm = 30.0 + 270.0 * hasard.nextDouble(); // the synced pre-delay follows

            const int n = taille (hasard, agitation - pos);
            pos += traiterBloc (n, n, contourne, m);
            if (! m.fini)
                return "sortie non finie pendant l'automatisation"_u8;

            if (sauvees.isEmpty() && pos >= sauvegarde)
            {
                p.getStateInformation (etat);
                sauvees = params.textes();
            }
            else if (! sauvees.isEmpty() && pos >= restauration && etat.getSize() > 0)
            {
                p.setStateInformation (etat.getData(), (int) etat.getSize());
                etat.reset();
                // A VST3 state carries the bypass switch of the moment it was saved; the
                // host's own bypass is what holds now, as in a real host.
                reglerContournement (contourne);
                // No automation on this block: the restored values must stand.
                const int n2 = taille (hasard, BLOC_MAX);
                pos += traiterBloc (n2, n2, contourne, m);
                const auto lues = params.textes();
                for (int i = 0; i < lues.size(); ++i)
                    if (! memeValeur (NOMS[i], lues[i], sauvees[i]))
                        return "état restauré en cours de route : "_u8 + NOMS[i] + " vaut " + lues[i] + " au lieu de "
                               + sauvees[i];
            }
        }
        if (sauvees.isEmpty() || etat.getSize() > 0)
            return "sauvegarde et restauration d'état non faites"_u8;
        return {};
    }

    // 2. Settled short decay, wet only, for the last burst.
    void reglerQueueCourte()
    {
        reglerContournement (false);
        poser (params["Type"], 0.0f);
        poser (params["Decay"], params["Decay"].getValueForText ("0.5"));
        poser (params["Pre-Delay"], 0.0f);
        poser (params["Pre-Delay Sync"], 0.0f);
        poser (params["Size"], 0.5f);
        poser (params["Ducking"], 0.0f);
        poser (params["Mix"], 1.0f);
        poser (params["100% Wet"], 1.0f);
    }

    // 3. One burst, then silence: the tail's level in 100 ms windows from 50 ms after
    //    the burst (its first reflections left out); it must be there, and fall.
    juce::String ecouterQueue (juce::Random& hasard, Mesure& m)
    {
        const auto rafale = (juce::int64) (0.05 * fs), total = rafale + (juce::int64) (options.queueS * fs);
        const auto fenetre = (juce::int64) (0.1 * fs);
        double somme = 0.0;
        juce::int64 dansFenetre = 0;
        for (juce::int64 pos = 0; pos < total;)
        {
            const int n = taille (hasard, total - pos);
            traiterBloc (n, (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, rafale - pos), false, m);
            if (! m.fini)
                return "sortie non finie dans la queue"_u8;
            for (int i = 0; i < n; ++i, ++pos)
            {
                if (pos < rafale + (juce::int64) (0.05 * fs))
                    continue; // the burst and the first reflections
                for (int c = 0; c < canaux; ++c)
                    somme += (double) memoire.getSample (c, i) * memoire.getSample (c, i);
                if (++dansFenetre == fenetre)
                {
                    m.fenetres.push_back (std::sqrt (somme / (double) (fenetre * canaux)));
                    somme = 0.0;
                    dansFenetre = 0;
                }
            }
        }
        return verifierQueue (m.fenetres);
    }

    int taille (juce::Random& hasard, juce::int64 reste) const
    {
        const int voulu = bloc > 0 ? bloc : 1 + hasard.nextInt (BLOC_MAX);
        return (int) juce::jmin ((juce::int64) voulu, reste);
    }

    void reglerContournement (bool actif)
    {
        if (auto* b = p.getBypassParameter())
            poser (*b, actif ? 1.0f : 0.0f);
    }

    // Processes n frames, the first `avecSignal` of them carrying the input signal.
    int traiterBloc (int n, int avecSignal, bool contourne, Mesure& m)
    {
        juce::AudioBuffer<float> vue (memoire.getArrayOfWritePointers(), memoire.getNumChannels(), n);
        vue.clear();
        for (int i = 0; i < n; ++i)
        {
            const float x = generateur.suivant (i < avecSignal);
            for (int c = 0; c < canaux; ++c)
                vue.setSample (c, i, c == 0 ? x : -0.5f * x);
        }
        if (contourne)
            p.processBlockBypassed (vue, midi);
        else
            p.processBlock (vue, midi);
        transport.position += n;
        m.fini = m.fini && toutFini (vue, canaux, n);
        for (int c = 0; c < canaux; ++c)
            m.crete = juce::jmax (m.crete, vue.getMagnitude (c, 0, n));
        return n;
    }

    static juce::String verifierQueue (const std::vector<double>& f)
    {
        if (f.size() < 3)
            return {};
        const double debut = f.front();
        if (debut < 1e-4)
            return "pas de queue (" + juce::String (20.0 * std::log10 (juce::jmax (debut, 1e-30)), 1) + " dB)";
        if (f.back() > debut * 0.01 && f.back() > 1e-6)
            return "la queue ne décroît pas : "_u8
                   + juce::String (20.0 * std::log10 (f.back() / juce::jmax (debut, 1e-30)), 1) + " dB sur "
                   + juce::String ((double) f.size() / 10.0, 1) + " s";
        for (size_t i = 1; i < f.size(); ++i)
            if (f[i] > f[i - 1] * 2.0 && f[i] > 1e-6)
                return "la queue remonte à "_u8 + juce::String ((double) (i + 5) / 10.0, 1) + " s";
        return {};
    }

    juce::AudioProcessor& p;
    Parametres& params;
    const double fs;
    const int canaux, bloc;
    const OptionsStress& options;
    juce::AudioBuffer<float> memoire;
    juce::MidiBuffer midi;
    Generateur generateur;
    Transport transport;
};

// Two value texts of a parameter name the same value. A host that shows plain numbers
// (JUCE's LV2 host) keeps what automation sent until the plug-in reports a value back,
// and the plug-in snaps values to its steps (0.01 s, 0.1 ms, 1 Hz or 1 %): such texts
// may differ by up to half a step.
bool memeValeur (const char* nom, const juce::String& a, const juce::String& b)
{
    if (a == b)
        return true;
    const auto nombre = [] (const juce::String& t) { return t.isNotEmpty() && t.containsOnly ("0123456789.-"); };
    if (! nombre (a) || ! nombre (b))
        return false;
    const double pas = juce::String (nom) == "Decay" ? 0.01 : juce::String (nom) == "Pre-Delay" ? 0.1 : 1.0;
    return std::abs (a.getDoubleValue() - b.getDoubleValue()) <= 0.5 * pas + 1e-6;
}

// One pass at a rate, a block size and a channel count, with its line of results.
// True when it found nothing wrong.
bool passer (juce::AudioPluginInstance& p, Parametres& params, const juce::String& format, double fs, int canaux,
             int bloc, const OptionsStress& options)
{
    p.releaseResources();
    p.setRateAndBufferSizeDetails (fs, bloc > 0 ? bloc : BLOC_MAX);
    p.prepareToPlay (fs, bloc > 0 ? bloc : BLOC_MAX);
    Mesure m;
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    const auto probleme = Passage (p, params, fs, canaux, bloc, options).executer (m);
    std::cout << (probleme.isEmpty() ? "ok     " : "ECHEC  ") << format << " " << (canaux == 1 ? "mono  " : "stéréo"_u8)
              << " " << juce::String (fs, 0).paddedLeft (' ', 6) << " Hz  bloc "
              << (bloc > 0 ? juce::String (bloc) : juce::String ("variable")).paddedRight (' ', 8) << " crête "_u8
              << db (m.crete).paddedLeft (' ', 6) << " dB, queue "
              << (m.fenetres.empty() ? juce::String ("-") : db (m.fenetres.front()) + " -> " + db (m.fenetres.back()))
              << " dB  (" << juce::String ((juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0, 2) << " s)"
              << (probleme.isEmpty() ? juce::String() : " : " + probleme) << std::endl;
    return probleme.isEmpty();
}

} // namespace

int stress (const juce::File& bundle, const OptionsStress& options)
{
    Chargeur chargeur;
    juce::String erreur;
    auto p = chargeur.charger (bundle, 48000.0, 512, erreur);
    if (p == nullptr)
    {
        std::cout << "ECHEC  chargement : " << erreur << std::endl;
        return 1;
    }
    const auto format = chargeur.description().pluginFormatName;
    Parametres params;
    if (! params.trouver (*p))
    {
        std::cout << "ECHEC  les onze paramètres sont introuvables"_u8 << std::endl;
        return 1;
    }

    int echecs = 0, passages = 0;
    const auto debut = juce::Time::getMillisecondCounterHiRes();
    for (const int canaux : { 2, 1 })
    {
        p->releaseResources();
        if (! disposer (*p, canaux))
        {
            std::cout << "--     " << format << (canaux == 1 ? " mono" : " stéréo"_u8)
                      << " : disposition non offerte par ce format"_u8 << std::endl;
            if (canaux == 2 || format == "VST3")
                ++echecs;
            continue;
        }
        for (const double fs : options.frequences)
        {
            for (const int bloc : options.blocs)
            {
                ++passages;
                if (! passer (*p, params, format, fs, canaux, bloc, options))
                    ++echecs;
            }
        }
    }
    p->releaseResources();
    std::cout << passages << " passages, " << echecs << " échec(s), "_u8
              << juce::String ((juce::Time::getMillisecondCounterHiRes() - debut) / 1000.0, 1) << " s" << std::endl;
    return echecs == 0 ? 0 : 1;
}
} // namespace hote

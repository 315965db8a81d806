/*
 * Feeds synthetic signals of known character to the analysis and checks the settings and the
 * French message it returns. Each call to calculer takes the audio, its sample rate, a track name,
 * a tempo (0 when unknown) and whether the output is 100 % wet. The track name settles the kind of
 * source unless it says nothing useful or the sound contradicts it; then measurements of the audio
 * decide. Decay and pre-delay follow from that kind and the tempo, and the Mix is computed only
 * when the wet switch is off.
 */
#include "autoreglage/AutoReverbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

using namespace reverbe::autoreverbe;
using orvanel::autoreglage::Resultat;

namespace
{
constexpr double FS = 48000.0;
constexpr double PI = 3.14159265358979323846;

juce::String u (const char* s) { return juce::String::fromUTF8 (s); }

using Signal = juce::AudioBuffer<float>;

// Length is rounded to whole samples: 6 s gives 288000. The explicit clear is needed because a new
// JUCE buffer has undefined contents.
Signal vide (double secondes, int canaux = 2)
{
    Signal b (canaux, (int) std::lround (secondes * FS));
    b.clear();
    return b;
}

// Copies the first channel over the others, so the signal is the same on both sides; a mono buffer
// is left as it is.
void copierSurTousLesCanaux (Signal& b)
{
    for (int c = 1; c < b.getNumChannels(); ++c)
        b.copyFrom (c, 0, b, 0, 0, b.getNumSamples());
}

// Low sine bursts: 55 Hz, sharp start, 120 ms decay, two per second.
Signal sonKick()
{
    auto b = vide (6.0);
    auto* x = b.getWritePointer (0);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        // Time restarts every 0.5 s, which gives 12 hits, each starting at phase zero. By the next
        // hit the envelope is down to exp(-8.3), about 0.0002, so the hits stay separate.
        const double t = std::fmod (i / FS, 0.5);
        x[i] = (float) (0.8 * std::sin (2 * PI * 55.0 * t) * std::exp (-t / 0.06));
    }
    copierSurTousLesCanaux (b);
    return b;
}

// Short bursts of white noise, four per second.
Signal sonCharleys()
{
    auto b = vide (6.0);
    // A fixed seed makes the noise the same at every run. The channels draw one after the other
    // from the same generator, so left and right differ.
    std::mt19937 g (7);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    for (int c = 0; c < 2; ++c)
    {
        auto* x = b.getWritePointer (c);
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = std::fmod (i / FS, 0.25);
            x[i] = (float) (0.5 * d (g) * std::exp (-t / 0.012));
        }
    }
    return b;
}

// A sustained C major chord.
Signal accord()
{
    auto b = vide (6.0);
    auto* x = b.getWritePointer (0);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = i / FS;
        // Four sines at 0.2 each can never add up to more than 0.8, and the level has no envelope,
        // so there is nothing percussive to detect.
        x[i] = (float) (0.2 * (std::sin (2 * PI * 261.63 * t) + std::sin (2 * PI * 329.63 * t)
                               + std::sin (2 * PI * 392.0 * t) + std::sin (2 * PI * 523.25 * t)));
    }
    copierSurTousLesCanaux (b);
    return b;
}

// A legato bass line, 0.5 s notes between 41 and 73 Hz.
Signal ligneDeBasse()
{
    auto b = vide (6.0);
    auto* x = b.getWritePointer (0);
    const double notes[] = { 55.0, 41.2, 49.0, 73.4 };
    double phase = 0.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        // 24000 samples are 0.5 s at 48 kHz, so the four notes repeat three times in 6 s.
        const double f = notes[(i / 24000) % 4];
        // The phase is accumulated rather than computed from time, so a change of note makes no
        // jump in the waveform that could pass for an attack.
        phase += 2 * PI * f / FS;
        x[i] = (float) (0.6 * std::sin (phase));
    }
    copierSurTousLesCanaux (b);
    return b;
}

// A missing name records a failure and returns NaN, so the caller's own comparison fails as well
// instead of matching some default.
float valeur (const Resultat& r, const char* id)
{
    for (const auto& [cle, v] : r.valeurs)
        if (cle == id)
            return v;
    ADD_FAILURE() << "no value " << id;
    return std::numeric_limits<float>::quiet_NaN();
}

// Keeps the order of the result, which the Mix test compares as well as the names.
std::vector<juce::String> cles (const Resultat& r)
{
    std::vector<juce::String> k;
    for (const auto& p : r.valeurs)
        k.push_back (p.first);
    return k;
}

// The bare error, without prefix or full stop, as the analysis returns it.
const juce::String RIEN = "je n'ai rien entendu";
} // namespace

TEST (AutoReverbe, voixRapParLeNomA92Bpm)
{
    // The signal is a sustained chord, which would be taken for pads by its sound, so the expected
    // rap voice can only come from the name.
    const auto r = calculer (accord(), FS, "Lead Vox Rap", 92.0, true);
    ASSERT_TRUE (r.erreur.isEmpty());
    // At 92 BPM a beat lasts 652.2 ms and a 1/32 note an eighth of it, 81.52 ms. The value keeps
    // one decimal, 81.5, while the message shows 82.
    EXPECT_EQ (r.message, u ("Voix rap (nom de la piste) à 92 BPM : Vocal, Decay 1,6 s, Pre-Delay 1/32 (82 ms), "
                             "Ducking 40 %, Mix inchangé (100 % Wet) — la diction reste nette"));
    const std::vector<std::pair<juce::String, float>> attendu = {
        { "type", 3.0f }, { "duree", 1.6f }, { "predelai", 81.5f }, { "synchro", 3.0f }, { "taille", 40.0f },
        { "aigus", 8000.0f }, { "graves", 250.0f }, { "largeur", 100.0f }, { "ducking", 40.0f },
    };
    // Stops here when the counts differ, because the loop below uses the same index in both lists.
    // With the wet switch on, neither "mix" nor "toutwet" is listed.
    ASSERT_EQ (r.valeurs.size(), attendu.size());
    for (size_t i = 0; i < attendu.size(); ++i)
    {
        EXPECT_EQ (r.valeurs[i].first, attendu[i].first);
        EXPECT_NEAR (r.valeurs[i].second, attendu[i].second, 1e-4) << attendu[i].first;
    }
}

TEST (AutoReverbe, kickSansTempoParLeNomOuParLeSon)
{
    // Enough lows: the name decides.
    const auto parNom = calculer (sonKick(), FS, "Kick", 0.0, true);
    // Without a tempo the decay takes a fixed default, and the message for a kick mentions no
    // pre-delay.
    EXPECT_EQ (parNom.message, u ("Kick (nom de la piste), tempo inconnu : Room, Decay 0,50 s, "
                                  "Mix inchangé (100 % Wet) — juste un peu d'air, le grave reste sec"));

    // Almost no lows (share below 0.1): a kick, sub or bass name is not believed.
    for (const char* nom : { "Kick", "Sub", "Bass" })
    {
        const auto parSon = calculer (sonCharleys(), FS, nom, 0.0, true);
        EXPECT_TRUE (parSon.message.startsWith ("Charley / percu (reconnu au son), tempo inconnu")) << parSon.message;
    }
}

TEST (AutoReverbe, reconnaissanceAuSon)
{
    struct Cas { const char* nom; Signal signal; const char* debut; };
    const Cas cas[] = {
        { "kick", sonKick(), "Kick (reconnu au son)" },
        { "charleys", sonCharleys(), "Charley / percu (reconnu au son)" },
        { "accord", accord(), "Nappes / accords (reconnu au son)" },
        { "basse", ligneDeBasse(), "Basse / 808 (reconnu au son)" },
    };
    for (const auto& c : cas)
    {
        // Measured here only for the trace below, which is printed when a check in this scope
        // fails; calculer works from the signal itself.
        const auto t = mesurer (c.signal, FS);
        SCOPED_TRACE (testing::Message() << c.nom << ": graves " << t.partGraves << " medium " << t.partMedium
                                         << " aigus " << t.partAigus << " tenue " << t.tenue << " relief " << t.relief
                                         << " attaques " << t.attaquesParSeconde << " simult " << t.simultaneite);
        // Unnamed, and named as a group: the sound decides both times.
        for (const char* piste : { "", "Drum Bus", "Audio 3" })
        {
            const auto r = calculer (c.signal, FS, piste, 0.0, true);
            EXPECT_TRUE (r.message.startsWith (u (c.debut))) << piste << ": " << r.message;
        }
    }
}

TEST (AutoReverbe, rienEntendu)
{
    // Every sample is NaN or infinite. As such samples count as zero, the whole buffer must be
    // treated as silence.
    auto nan = vide (1.0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < nan.getNumSamples(); ++i)
            nan.setSample (c, i, (i % 2) ? std::numeric_limits<float>::quiet_NaN()
                                         : std::numeric_limits<float>::infinity());
    auto efface = accord();
    efface.clear();

    struct Cas { const char* nom; Signal signal; double frequence; };
    // Analysis blocks last 5 ms, or 240 samples, and twelve are needed: 2879 samples hold only
    // eleven whole ones. The last argument of setSize keeps the existing audio when shortening.
    const Cas cas[] = {
        { "40 ms", [] { auto b = accord(); b.setSize (2, 1920, true); return b; }(), FS },
        { "59.99 ms (11 blocks)", [] { auto b = accord(); b.setSize (2, 2879, true); return b; }(), FS },
        { "silence", vide (6.0), FS },
        { "flagged clear", efface, FS },
        { "no channel", Signal (0, 48000), FS },
        { "no sample", Signal (2, 0), FS },
        { "only NaN and infinity", nan, FS },
        { "no sample rate", accord(), 0.0 },
    };
    for (const auto& c : cas)
    {
        // The name and tempo are good ones, so a recognisable track name must not produce settings
        // when there is nothing to analyse.
        const auto r = calculer (c.signal, c.frequence, "Lead Vox", 120.0, false);
        EXPECT_EQ (r.erreur, RIEN) << c.nom;
        EXPECT_TRUE (r.valeurs.empty()) << c.nom;
        EXPECT_TRUE (r.message.isEmpty()) << c.nom;
    }

    // Twelve blocks are enough.
    auto douze = accord();
    douze.setSize (2, 2880, true);
    EXPECT_TRUE (calculer (douze, FS, {}, 0.0, true).erreur.isEmpty());
}

TEST (AutoReverbe, echantillonsNonFinisCommeZero)
{
    auto propre = ligneDeBasse();
    auto sale = propre;
    // The last position is 1000 + 293 x 977 = 287261, so i + 3 stays inside the 288000 samples.
    // The offset of 3 keeps the bad samples of the two channels apart.
    for (int i = 1000; i < propre.getNumSamples(); i += 977)
    {
        propre.setSample (0, i, 0.0f);
        sale.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
        propre.setSample (1, i + 3, 0.0f);
        sale.setSample (1, i + 3, -std::numeric_limits<float>::infinity());
    }
    // The wet switch is off so that the computed Mix is compared too, since it depends on the
    // measured audio.
    const auto a = calculer (propre, FS, {}, 100.0, false);
    const auto b = calculer (sale, FS, {}, 100.0, false);
    ASSERT_TRUE (a.erreur.isEmpty());
    EXPECT_EQ (a.message, b.message);
    EXPECT_EQ (a.valeurs, b.valeurs);
}

TEST (AutoReverbe, tempoHorsBornesInconnu)
{
    const auto sans = calculer (accord(), FS, "Pad", 0.0, true);
    // Both bounds are excluded: exactly 20 and exactly 400 count as unknown, and the result must
    // equal the one obtained with 0.
    for (double tempo : { 20.0, 400.0, -120.0, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity() })
    {
        const auto r = calculer (accord(), FS, "Pad", tempo, true);
        EXPECT_EQ (r.message, sans.message) << tempo;
        EXPECT_EQ (r.valeurs, sans.valeurs) << tempo;
    }
    EXPECT_TRUE (sans.message.contains (", tempo inconnu : Hall, Decay 3,5 s, Pre-Delay 30 ms,"));

    // Just inside the bounds the tempo is used: 8 beats at 21 BPM limited to 4.5 s,
    // at 399 BPM limited to 2.8 s, and the pre-delay follows the tempo.
    EXPECT_TRUE (calculer (accord(), FS, "Pad", 21.0, true).message.contains (u ("à 21 BPM : Hall, Decay 4,5 s")));
    const auto vite = calculer (accord(), FS, "Pad", 399.0, true);
    // 60000 / 399 / 8 = 18.8 ms, shown as 19.
    EXPECT_TRUE (vite.message.contains (u ("à 399 BPM : Hall, Decay 2,8 s, Pre-Delay 1/32 (19 ms)"))) << vite.message;
}

TEST (AutoReverbe, decayEtPreDelaiSurLeTempo)
{
    // In synchro, 0 means not synced, 1 is 1/128, 2 is 1/64 and 3 is 1/32. The choice is not
    // simply the nearest of all divisions: for the choir at 100 BPM, 1/128 would be 18.75 ms,
    // closer to 25 than the expected 37.5.
    struct Cas { const char* nom; double tempo; float duree; float predelai; float synchro; };
    const Cas cas[] = {
        { "Snare", 120.0, 1.0f, 15.6f, 1.0f },    // 2 beats = 1 s; 1/128 = 15.6 ms beats 1/64 = 31.25 against 12
        { "Snare", 60.0, 1.3f, 31.3f, 1.0f },     // 2 s limited to 1.3; 1/128 = 31.25 ms vs 1/64 = 62.5 against 12
        { "Choir", 100.0, 3.5f, 37.5f, 2.0f },    // 6 beats = 3.6 s limited; 1/64 = 37.5 beats 1/32 = 75 against 25
        { "Lead Gtr", 130.0, 2.3f, 28.8f, 2.0f }, // 5 beats = 2.3077 s -> 2.30; 1/64 = 28.85 ms beats 1/32 = 57.7 against 40
        { "Kick", 128.0, 0.45f, 0.0f, 0.0f },     // 1 beat = 0.469 s -> 0.45; never synced
        { "Bass", 0.0, 0.5f, 0.0f, 0.0f },
        { "Vocal", 0.0, 1.8f, 45.0f, 0.0f },      // default decay, target pre-delay, sync off
    };
    for (const auto& c : cas)
    {
        // The same bass line serves every case, so the differences come from name and tempo alone.
        // It has enough lows for the "Kick" and "Bass" names to be believed.
        const auto r = calculer (ligneDeBasse(), FS, c.nom, c.tempo, true);
        EXPECT_NEAR (valeur (r, "duree"), c.duree, 1e-5) << c.nom << " " << c.tempo;
        EXPECT_NEAR (valeur (r, "predelai"), c.predelai, 1e-4) << c.nom << " " << c.tempo;
        EXPECT_EQ (valeur (r, "synchro"), c.synchro) << c.nom << " " << c.tempo;
    }
}

TEST (AutoReverbe, mixCalculeDansSesBornes)
{
    // Upper limits by the label that opens the message, not by track name. A label absent from the
    // map is checked against 50 further down.
    const std::map<juce::String, float> mixMax = {
        { "Kick", 12.0f }, { "Charley / percu", 35.0f }, { "Nappes / accords", 45.0f }, { "Basse / 808", 10.0f },
        { "Effets", 50.0f }, { "Voix rap", 30.0f },
    };
    struct Cas { const char* nom; Signal signal; const char* piste; };
    const Cas cas[] = {
        { "kick", sonKick(), "" }, { "charleys", sonCharleys(), "" }, { "accord", accord(), "" },
        { "basse", ligneDeBasse(), "" }, { "effets", accord(), "Riser" }, { "rap", sonCharleys(), "Rap" },
        { "mono", [] { auto b = accord(); b.setSize (1, b.getNumSamples(), true); return b; }(), "Pad" },
    };
    for (const auto& c : cas)
    {
        const auto r = calculer (c.signal, FS, c.piste, 120.0, false);
        ASSERT_TRUE (r.erreur.isEmpty()) << c.nom;
        const auto k = cles (r);
        // With the wet switch off the list ends with "mix" and "toutwet", in this exact order.
        const std::vector<juce::String> ordre = { "type", "duree", "predelai", "synchro", "taille", "aigus",
                                                  "graves", "largeur", "ducking", "mix", "toutwet" };
        EXPECT_EQ (k, ordre) << c.nom;
        const float mix = valeur (r, "mix");
        // The label is everything before the first " (", where the message says how the source was
        // recognised.
        const auto label = r.message.upToFirstOccurrenceOf (" (", false, false);
        EXPECT_GE (mix, 3.0f) << c.nom;
        EXPECT_LE (mix, mixMax.count (label) ? mixMax.at (label) : 50.0f) << c.nom << " " << label;
        // The Mix is a whole number, so the cast to int in the message check below loses nothing.
        EXPECT_EQ (mix, std::round (mix)) << c.nom;
        EXPECT_EQ (valeur (r, "toutwet"), 0.0f);
        EXPECT_TRUE (r.message.contains (", Mix " + juce::String ((int) mix) + " % " + u ("—"))) << r.message;
    }
}

TEST (AutoReverbe, mixIndependantDuNiveau)
{
    // The Mix sets a wet-to-dry ratio: the capture's own level must not change it,
    // while a higher wet target (effects, -6 dB, against pads, -7 dB) must raise it.
    auto fort = accord();
    auto faible = accord();
    // A gain of 0.01 is 40 dB down, yet the chord is still far from silence.
    faible.applyGain (0.01f);
    const auto a = calculer (fort, FS, "Pad", 120.0, false);
    const auto b = calculer (faible, FS, "Pad", 120.0, false);
    // Each Mix is rounded to a whole number, so a tiny difference in the measurements may move it
    // by one step.
    EXPECT_NEAR (valeur (a, "mix"), valeur (b, "mix"), 1.0f);
    // Strictly inside the limits: if both results were stuck at 3 or 45, the comparison above
    // would pass without proving anything.
    EXPECT_GT (valeur (a, "mix"), 3.0f);
    EXPECT_LT (valeur (a, "mix"), 45.0f);
    EXPECT_GT (valeur (calculer (fort, FS, "Riser", 120.0, false), "mix"), valeur (a, "mix"));
}

/*
 * Turns arbitrary bytes into a recording plus its settings, runs the automatic reverb analysis on
 * it and checks the answer. A small cursor consumes the input in a fixed order, header first and
 * samples after, so moving one read changes the meaning of every later byte. The result must hold
 * either values or an error, and each value must be finite and lie within the range that the
 * reverb's own parameter table gives.
 */
#include "fuzz/Cibles.h"

#include "autoreglage/AutoReverbe.h"
#include "reverbe/Parametres.h"

#include <cmath>
#include <cstring>
#include <map>

namespace durcir
{
namespace
{
// Plain-value range of each parameter the analysis may set.
const std::map<juce::String, std::pair<float, float>>& plages()
{
    static const auto p = []
    {
        std::map<juce::String, std::pair<float, float>> m;
        for (const auto& prm : reverbe::PARAMETRES)
            m[prm.id] = { (float) prm.min, (float) prm.max };
        return m;
    }();
    return p;
}

struct Lecteur
{
    const uint8_t* d;
    size_t n;
    size_t i = 0;

    // Past the end this yields 0 and leaves the cursor still, so an input of any length, even an
    // empty one, decodes to a complete header.
    uint8_t octet() { return i < n ? d[i++] : 0; }
    uint32_t mot()
    {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= (uint32_t) octet() << (8 * k);
        return v;
    }
};
} // namespace

// Layout: rate choice (1 byte; >= 8 then 4 bytes of rate in 1/16 Hz), channels,
// tempo choice, flags, repetitions, then the samples (float32, or int16 when
// flagged), interleaved, repeated to make a longer recording.
void analyseAuto (const uint8_t* d, size_t n)
{
    static const double FREQUENCES[] = { 8000, 11025, 22050, 44100, 48000, 96000, 192000, 384000 };
    static const char* const NOMS[] = { "", "Kick", "Lead Vox", "Bass", "Snare", "HH", "Pad", "FX", "Choeurs", "Bus" };

    Lecteur l { d, n };
    const uint8_t choix = l.octet();
    const double frequence = choix < 8 ? FREQUENCES[choix] : l.mot() / 16.0;
    const int canaux = l.octet() % 4;
    const uint8_t choixTempo = l.octet();
    double tempo = 0.0;
    if (choixTempo == 1)
    {
        // The four bytes are taken as raw float bits, so the tempo can also be negative, infinite
        // or NaN.
        float t;
        const uint32_t m = l.mot();
        std::memcpy (&t, &m, 4);
        tempo = t;
    }
    else if (choixTempo > 1)
    {
        // Whole tempos from 22 (choice 2) to 275 (choice 255); choice 0 leaves the tempo at 0.
        tempo = 20.0 + choixTempo;
    }
    const uint8_t drapeaux = l.octet();
    const bool toutWet = (drapeaux & 1) != 0;
    const bool entiers = (drapeaux & 2) != 0;
    const juce::String nom = NOMS[(drapeaux >> 2) % 10];
    const int repetitions = 1 + l.octet() % 64;

    std::vector<float> echantillons;
    // Stops before a partial sample, which octet() would otherwise fill with zeros.
    while (l.i + (entiers ? 2 : 4) <= n)
    {
        if (entiers)
        {
            const int16_t v = (int16_t) (l.octet() | (l.octet() << 8));
            echantillons.push_back (v / 32768.0f);
        }
        else
        {
            float v;
            const uint32_t m = l.mot();
            std::memcpy (&v, &m, 4);
            echantillons.push_back (v);
        }
    }

    // Samples that do not fill a whole frame are dropped: 7 samples on 2 channels give 3 frames.
    // With no channel or no full frame the length is 0, so the modulo by parCanal below is never
    // reached.
    const int parCanal = canaux > 0 ? (int) echantillons.size() / canaux : 0;
    const int longueur = std::min (parCanal * repetitions, 1 << 17);
    juce::AudioBuffer<float> buffer (canaux, longueur);
    for (int c = 0; c < canaux; ++c)
        for (int i = 0; i < longueur; ++i)
            buffer.setSample (c, i, echantillons[(size_t) ((i % parCanal) * canaux + c)]);

    const auto r = reverbe::autoreverbe::calculer (buffer, frequence, nom, tempo, toutWet);

    DURCIR_EXIGER (r.erreur.isEmpty() || (r.valeurs.empty() && r.message.isEmpty()),
                   "a failed analysis also gives values");
    DURCIR_EXIGER (r.erreur.isNotEmpty() || ! r.valeurs.empty(), "neither values nor an error");
    for (auto& [id, valeur] : r.valeurs)
    {
        const auto p = plages().find (id);
        DURCIR_EXIGER (p != plages().end(), "unknown parameter in the result");
        DURCIR_EXIGER (std::isfinite (valeur), "non-finite value in the result");
        // Tested again so that end() is not dereferenced if the check above lets execution
        // continue.
        if (p != plages().end())
            DURCIR_EXIGER (valeur >= p->second.first && valeur <= p->second.second, "value out of its range");
    }
}
} // namespace durcir

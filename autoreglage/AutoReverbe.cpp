#include "autoreglage/AutoReverbe.h"

#include "autoreglage/MotsCles.h"
#include "reverbe/Moteur.h"
#include "reverbe/Reglages.h"
#include "reverbe/Synchro.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace reverbe::autoreverbe
{
namespace
{
// A settings recipe for one instrument class.
struct Recette
{
    TypeReverbe type;
    // With a known tempo, `temps` beats are converted to seconds and held between `dureeMin` and
    // `dureeMax`; `dureeDefaut` serves when the tempo is unknown.
    double dureeDefaut, dureeMax, dureeMin, temps; // decay in s; its length in beats
    float taille, aigus, graves, largeur, ducking;
    double predelaiCible; // ms
    int noteMin, noteMax; // allowed sync notes (1 = 1/128 .. 5 = 1/8); 0, 0 = never synced
    double niveauHumide;  // wet level aimed at, dB under the dry signal
    int mixMax;           // %
    // Closes the message shown to the user, after the dash.
    const char* raison;
};

// Indexed directly by `Instrument`, so the rows must keep the order of that enum. A new class
// needs a row here, a label in `LIBELLES` and a higher limit in `libelle`.
constexpr Recette RECETTES[11] = {
    { TypeReverbe::voix, 1.2, 1.6, 0.9, 3, 40, 8000, 250, 100, 40, 60, 3, 4, -17, 30, "la diction reste nette" },
    { TypeReverbe::plaque, 1.8, 2.6, 1.4, 4, 50, 9000, 200, 100, 25, 45, 3, 4, -14, 30, "la voix reste devant" },
    { TypeReverbe::salle, 2.6, 3.5, 2.0, 6, 65, 8000, 250, 100, 0, 25, 2, 3, -9, 40, "les chœurs passent derrière" },
    { TypeReverbe::plaque, 1.0, 1.3, 0.8, 2, 45, 9000, 300, 100, 0, 12, 1, 2, -11, 35, "une queue qui suit le tempo" },
    { TypeReverbe::piece, 0.5, 0.6, 0.4, 1, 30, 6000, 500, 60, 0, 0, 0, 0, -20, 12,
      "juste un peu d'air, le grave reste sec" },
    { TypeReverbe::piece, 0.8, 1.0, 0.6, 2, 40, 8000, 400, 100, 0, 10, 1, 1, -14, 30, "une pièce autour du kit" },
    { TypeReverbe::piece, 0.7, 1.0, 0.5, 2, 40, 12000, 600, 100, 0, 10, 1, 1, -14, 35, "de l'air autour des charleys" },
    { TypeReverbe::piece, 0.5, 0.6, 0.4, 1, 30, 5000, 600, 50, 0, 0, 0, 0, -22, 10,
      "presque rien : le grave reste net" },
    { TypeReverbe::salle, 3.5, 4.5, 2.8, 8, 75, 7000, 200, 100, 0, 30, 2, 3, -7, 45, "une grande salle" },
    { TypeReverbe::salle, 2.2, 3.0, 1.8, 5, 60, 8000, 250, 100, 20, 40, 2, 3, -11, 35,
      "de l'espace, sans noyer les notes" },
    { TypeReverbe::salle, 4.0, 5.0, 3.0, 8, 80, 8000, 200, 100, 0, 30, 2, 3, -6, 50, "une longue queue" },
};

constexpr const char* LIBELLES[11] = {
    "Voix rap",        "Voix chantée", "Chœurs",           "Caisse claire",        "Kick",   "Batterie",
    "Charley / percu", "Basse / 808",  "Nappes / accords", "Instrument mélodique", "Effets",
};


juce::String utf8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}

// Half away from zero, to a multiple of `pas`.
double arrondirAuPas (double v, double pas)
{
    return std::round (v / pas) * pas;
}

// Nearest whole number, ties to even (the message's rounding).
long entierPair (double v)
{
    // The rounding mode is saved and restored because it affects the thread's other floating-point
    // work. With ties to even, 92.5 gives 92 and 93.5 gives 94.
    const int mode = std::fegetround();
    std::fesetround (FE_TONEAREST);
    const double r = std::nearbyint (v);
    std::fesetround (mode);
    return (long) r;
}

// Replaces NaN and infinity by 0. A single one would otherwise stay in a filter's state and spoil
// every later sum.
double sur (float x)
{
    return std::isfinite (x) ? (double) x : 0.0;
}

// Audio EQ Cookbook low-pass or high-pass section, Q = 1/sqrt 2, transposed
// direct form II.
struct Biquad
{
    // The default coefficients pass the input through unchanged.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;

    static Biquad creer (bool passeHaut, double coin, double frequence)
    {
        // Keeps the corner below half the sample rate, where the formulas stop working: at 8000 Hz
        // the 5000 Hz corner becomes 3600 Hz.
        const double f = std::min (coin, 0.45 * frequence);
        const double w0 = 2.0 * juce::MathConstants<double>::pi * f / frequence;
        const double c = std::cos (w0);
        // The general form is sin(w0) / (2Q); with Q = 1/sqrt 2, 2Q is sqrt 2.
        const double alpha = std::sin (w0) / std::sqrt (2.0);
        const double a0 = 1.0 + alpha;
        Biquad q;
        if (passeHaut)
        {
            q.b0 = (1.0 + c) / 2.0 / a0;
            q.b1 = -(1.0 + c) / a0;
        }
        else
        {
            q.b0 = (1.0 - c) / 2.0 / a0;
            q.b1 = (1.0 - c) / a0;
        }
        q.b2 = q.b0;
        q.a1 = -2.0 * c / a0;
        q.a2 = (1.0 - alpha) / a0;
        return q;
    }

    double traiter (double x)
    {
        const double y = b0 * x + z1;
        // `z1` takes the previous `z2`, so it must be updated before `z2` is overwritten.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// 20 ms sliding mean power in dB over 5 ms block energies.
std::vector<double> niveaux (const std::vector<double>& e, double diviseur)
{
    std::vector<double> lv (e.size());
    for (size_t i = 0; i < e.size(); ++i)
    {
        double s = 0.0;
        // Adds the current block and up to three before it. The first three entries have fewer
        // blocks behind them but the same divisor, so they read low.
        for (size_t j = i >= 3 ? i - 3 : 0; j <= i; ++j)
            s += e[j];
        // The added 1e-20 makes pure silence read -200 dB instead of minus infinity.
        lv[i] = 10.0 * std::log10 (std::max (0.0, s) / diviseur + 1e-20);
    }
    return lv;
}

// Maximum over the last 100 blocks (0.5 s).
std::vector<double> tenueCrete (const std::vector<double>& lv)
{
    // The window looks back only and includes the current block, so a held peak is never below the
    // level at the same index.
    std::vector<double> pk (lv.size());
    for (size_t i = 0; i < lv.size(); ++i)
    {
        double m = lv[i];
        for (size_t j = i >= 99 ? i - 99 : 0; j < i; ++j)
            m = std::max (m, lv[j]);
        pk[i] = m;
    }
    return pk;
}

Instrument classeDuNom (orvanel::mixauto::Issue issue, const juce::String& nom, double attaques)
{
    using orvanel::mixauto::Issue;
    switch (issue)
    {
        case Issue::kick: return kick;
        case Issue::snare: return caisseClaire;
        case Issue::batterie: return batterie;
        case Issue::charleys: return charleys;
        case Issue::sub:
        case Issue::basse: return basse;
        case Issue::choeurs: return choeurs;
        // Voice is the one name category split further, using the track name and the measured
        // onset rate.
        case Issue::voix: return orvanel::mixauto::voixRap (nom, attaques) ? voixRap : voixChantee;
        case Issue::effets: return effets;
        case Issue::nappes: return nappes;
        case Issue::melodiques: return melodique;
        case Issue::aucune:
        case Issue::groupe:
        default: return melodique; // not reached: these leave the sound's class
    }
}

orvanel::autoreglage::Resultat silence()
{
    orvanel::autoreglage::Resultat r;
    // Only the error is filled in, so there are no values to apply. The text has no full stop
    // because `Auto::echouer` adds one.
    r.erreur = "je n'ai rien entendu";
    return r;
}

// Decimal number with a comma for the decimal point.
juce::String virgule (double v, int decimales)
{
    return juce::String (v, decimales).replaceCharacter ('.', ',');
}

// Renders the capture twice through a private engine (the first pass fills the
// reverb as if the capture were looping) and returns the Mix that puts the wet
// signal `niveauHumide` dB under the dry one. Non-finite samples enter as 0.
int trouverMix (const juce::AudioBuffer<float>& buffer, double frequence, int canaux, const Recette& recette,
                double duree, double predelai)
{
    reverbe::Moteur moteur;
    moteur.preparer (frequence, canaux, 0);

    reverbe::Reglages r;
    r.type = indice (recette.type);
    r.duree = (float) duree;
    r.predelai = (float) predelai;
    r.taille = recette.taille;
    r.aigus = recette.aigus;
    r.graves = recette.graves;
    r.largeur = recette.largeur;
    // Ducking is off and the output fully wet here, so the measured energy is that of the reverb
    // alone. The recipe's own ducking value is still returned by `calculer`.
    r.ducking = 0.0f;
    r.mix = 100.0f;
    r.toutwet = true;

    constexpr int MORCEAU = 4096;
    std::vector<float> travail[2];
    for (int c = 0; c < canaux; ++c)
        travail[c].assign (MORCEAU, 0.0f);
    // `canaux` must be 1 or 2, as there are two work buffers; in mono the second pointer is null.
    float* pointeurs[2] = { travail[0].data(), canaux > 1 ? travail[1].data() : nullptr };

    const int longueur = buffer.getNumSamples();
    double sec = 0.0, humide = 0.0;
    for (int passe = 0; passe < 2; ++passe)
    {
        for (int debut = 0; debut < longueur; debut += MORCEAU)
        {
            const int n = std::min (MORCEAU, longueur - debut);
            for (int c = 0; c < canaux; ++c)
            {
                if (buffer.hasBeenCleared())
                    std::fill (travail[c].begin(), travail[c].begin() + n, 0.0f);
                else
                    std::transform (buffer.getReadPointer (c) + debut, buffer.getReadPointer (c) + debut + n,
                                    travail[c].begin(), [] (float x) { return (float) sur (x); });
            }
            // The engine writes its output over its input, so the dry energy has to be summed
            // before the call and the wet energy after it. Only the second pass counts, when the
            // tail of the first is already sounding.
            if (passe == 1)
                for (int c = 0; c < canaux; ++c)
                    for (int i = 0; i < n; ++i)
                        sec += sur (travail[c][(size_t) i]) * sur (travail[c][(size_t) i]);

            moteur.traiter (pointeurs, canaux, n, r, nullptr, nullptr, nullptr);

            if (passe == 1)
                for (int c = 0; c < canaux; ++c)
                    for (int i = 0; i < n; ++i)
                        humide += sur (travail[c][(size_t) i]) * sur (travail[c][(size_t) i]);
        }
    }

    // Used when either energy is practically zero and no ratio can be formed; it leads to a Mix of
    // 19 % before the recipe's limit.
    double g = 0.3;
    if (sec > 1e-20 && humide > 1e-20)
        g = std::sqrt (sec / humide) * std::pow (10.0, recette.niveauHumide / 20.0);

    // Inverts a wet-to-dry gain of tan(mix × pi / 2): g = 1 gives 50 %, and g = 0.20 gives 13 %.
    // The result is then kept between 3 and `mixMax`.
    const double mix = std::round (std::atan (g) / (juce::MathConstants<double>::pi / 2.0) * 100.0);
    if (mix < 3.0)
        return 3;
    return (int) std::min (mix, (double) recette.mixMax);
}
} // namespace

const char* libelle (Instrument i)
{
    // A value outside the enum gets the nearest label instead of reading past the table.
    return LIBELLES[juce::jlimit (0, 10, (int) i)];
}

namespace
{
// Energy of every 5 ms block (`taille` samples), summed over the channels: full
// band in `e`, and under 150 Hz, 150 Hz to 5 kHz, over 5 kHz in `eg`, `em`, `ea`.
void energiesParBloc (const juce::AudioBuffer<float>& buffer, double frequence, int canaux, int n, int taille,
                      std::vector<double>& e, std::vector<double>& eg, std::vector<double>& em, std::vector<double>& ea)
{
    // The four vectors must arrive with `n` zeros, since energies are added to them; a cleared
    // buffer leaves them at zero.
    if (! buffer.hasBeenCleared())
    {
        for (int c = 0; c < canaux; ++c)
        {
            // Filters are created afresh for each channel so that no state passes from one to the
            // other.
            const auto bas150 = Biquad::creer (false, 150.0, frequence);
            const auto haut150 = Biquad::creer (true, 150.0, frequence);
            const auto bas5k = Biquad::creer (false, 5000.0, frequence);
            const auto haut5k = Biquad::creer (true, 5000.0, frequence);
            // Two identical sections in series double the slope to 24 dB per octave, which limits
            // leakage between bands. The mid band chains two high-pass and two low-pass sections.
            Biquad graves[2] = { bas150, bas150 };
            Biquad medium[4] = { haut150, haut150, bas5k, bas5k };
            Biquad aigus[2] = { haut5k, haut5k };

            const float* x = buffer.getReadPointer (c);
            // Filter state runs on from block to block. Samples after the last whole block are
            // left out.
            for (int b = 0; b < n; ++b)
            {
                double se = 0, sg = 0, sm = 0, sa = 0;
                for (int k = 0; k < taille; ++k)
                {
                    const double v = sur (x[(size_t) b * (size_t) taille + (size_t) k]);
                    se += v * v;
                    const double g = graves[1].traiter (graves[0].traiter (v));
                    sg += g * g;
                    const double m = medium[3].traiter (medium[2].traiter (medium[1].traiter (medium[0].traiter (v))));
                    sm += m * m;
                    const double a = aigus[1].traiter (aigus[0].traiter (v));
                    sa += a * a;
                }
                e[(size_t) b] += se;
                eg[(size_t) b] += sg;
                em[(size_t) b] += sm;
                ea[(size_t) b] += sa;
            }
        }
    }
}

// Share of the active blocks (peak within 40 dB of the loudest) that stay within
// 10 dB of their held peak; `actifs` receives the number of active blocks.
double tenueDe (const std::vector<double>& lv, const std::vector<double>& pk, double lmax, int n, int& actifs)
{
    int tenus = 0;
    // Starts after the first levels, whose averaging window is incomplete.
    for (int i = 4; i < n; ++i)
    {
        if (pk[(size_t) i] >= lmax - 40.0)
        {
            // Only incremented here, so the caller must pass a count of 0.
            ++actifs;
            if (lv[(size_t) i] > pk[(size_t) i] - 10.0)
                ++tenus;
        }
    }
    // With no active block the answer is 1.0, fully sustained, which keeps the sound out of the
    // percussive classes.
    return actifs > 0 ? (double) tenus / actifs : 1.0;
}

// Median height of the level peaks (above their 50 ms on each side) over the
// lowest level 20 to 40 ms before each of them.
double reliefDe (const std::vector<double>& lv, double lmax, int n)
{
    std::vector<double> saillies;
    // Leaves ten blocks on each side for the comparisons; a capture under 21 blocks has no
    // candidate and gives 0.
    for (int p = 10; p <= n - 11; ++p)
    {
        const double v = lv[(size_t) p];
        if (v < lmax - 30.0)
            continue;
        bool pic = true;
        // Strict against the past but not the future, so a flat top counts once, at its first
        // block.
        for (int k = 1; k <= 10 && pic; ++k)
            pic = v > lv[(size_t) (p - k)] && v >= lv[(size_t) p + (size_t) k];
        if (! pic)
            continue;
        double creux = v;
        // Levels at `p - 4` and earlier share no block with the 20 ms window ending at `p`, so the
        // attack itself does not raise the low point.
        for (int k = p - 8; k <= p - 4; ++k)
            creux = std::min (creux, lv[(size_t) k]);
        saillies.push_back (v - creux);
    }
    std::sort (saillies.begin(), saillies.end());
    // With an even count this takes the upper of the two middle values: the third of four.
    return saillies.empty() ? 0.0 : saillies[saillies.size() / 2];
}

// Number of onsets: a rise of 6 dB or more over the previous 50 ms, at least
// 100 ms after the previous onset, on an active, held block.
int attaquesDe (const std::vector<double>& lv, const std::vector<double>& pk, double lmax, int n)
{
    int attaques = 0;
    // Far enough back for the first block examined to qualify as an onset.
    int derniere = -1000;
    for (int i = 10; i < n; ++i)
    {
        const double v = lv[(size_t) i];
        // Skips inactive blocks, blocks more than 15 dB under their held peak, and those within 20
        // blocks (100 ms) of the last onset: after one at block 30, the next can come at block 50.
        if (pk[(size_t) i] < lmax - 40.0 || v < pk[(size_t) i] - 15.0 || i - derniere < 20)
            continue;
        double bas = v;
        for (int k = i - 10; k < i; ++k)
            bas = std::min (bas, lv[(size_t) k]);
        if (v - bas >= 6.0)
        {
            ++attaques;
            derniere = i;
        }
    }
    return attaques;
}

// Share of the mid and high energy that sounds while the low band is playing.
double simultaneiteDe (const std::vector<double>& eg, const std::vector<double>& em, const std::vector<double>& ea,
                       double diviseur, int n)
{
    // The low band gets its own levels and held peak, so "playing" is judged against that band
    // alone.
    const auto lg = niveaux (eg, diviseur);
    const auto pg = tenueCrete (lg);
    const double lgmax = *std::max_element (lg.begin(), lg.end());
    double tout = 0.0, pendant = 0.0;
    for (int b = 0; b < n; ++b)
    {
        const double w = em[(size_t) b] + ea[(size_t) b];
        tout += w;
        // The lows count as playing within 30 dB of their maximum and 12 dB of their recent peak.
        // A kick's click falls inside that time, while hi-hats between kicks fall outside and
        // lower the share.
        if (lg[(size_t) b] > lgmax - 30.0 && lg[(size_t) b] > pg[(size_t) b] - 12.0)
            pendant += w;
    }
    return tout > 0.0 ? pendant / tout : 1.0;
}
} // namespace

Traits mesurer (const juce::AudioBuffer<float>& buffer, double frequence)
{
    // `silence` starts true, so every early return below reports silence; it is cleared once all
    // features are set.
    Traits t;
    const int canaux = std::min (buffer.getNumChannels(), 2);
    // Written as a negation so that a NaN rate is rejected too.
    if (! (frequence > 0.0) || ! std::isfinite (frequence) || canaux <= 0 || buffer.getNumSamples() <= 0)
        return t;

    // 240 samples at 48000 Hz, so a full six-second capture has 1200 blocks.
    const int taille = std::max (1, (int) std::lround (0.005 * frequence));
    const int n = buffer.getNumSamples() / taille;
    if (n < 12)
        return t;

    // 1. Block energies: full band and three bands.
    std::vector<double> e (n, 0.0), eg (n, 0.0), em (n, 0.0), ea (n, 0.0);
    energiesParBloc (buffer, frequence, canaux, n, taille, e, eg, em, ea);

    double totG = 0, totM = 0, totA = 0;
    for (int b = 0; b < n; ++b)
    {
        totG += eg[(size_t) b];
        totM += em[(size_t) b];
        totA += ea[(size_t) b];
    }
    // The sum of the three bands, not the full-band energy, so that the shares add up to 1.
    const double total = totG + totM + totA;
    if (! (total > 1e-12))
        return t;

    t.partGraves = totG / total;
    t.partMedium = totM / total;
    t.partAigus = totA / total;

    // 2. Levels.
    const double diviseur = 4.0 * taille * canaux;
    const auto lv = niveaux (e, diviseur);
    const auto pk = tenueCrete (lv);
    const double lmax = *std::max_element (lv.begin(), lv.end());

    // 3. Features.
    int actifs = 0;
    t.tenue = tenueDe (lv, pk, lmax, n, actifs);

    t.relief = reliefDe (lv, lmax, n);

    const int attaques = attaquesDe (lv, pk, lmax, n);
    // Divided by active time, so pauses do not lower the rate: 8 onsets over 800 active blocks (4
    // s) give 2 per second.
    t.attaquesParSeconde = actifs > 0 ? attaques / (actifs * 0.005) : 0.0;

    t.simultaneite = simultaneiteDe (eg, em, ea, diviseur, n);

    t.silence = false;
    return t;
}

// Checks run from percussive to sustained and the first match wins. `choeurs` and `effets` are
// never returned here; they can only come from the track name.
Instrument classeParLeSon (const Traits& t)
{
    const bool percussif = t.tenue < 0.55 && t.relief >= 12.0;
    if (percussif)
    {
        // A low-heavy hit is a kick when little else sounds or when the rest sounds with it. With
        // 60 % lows, a simultaneity of 0.8 gives `kick` and 0.4 gives `batterie`.
        if (t.partGraves >= 0.5)
            return (t.partMedium + t.partAigus < 0.15 || t.simultaneite >= 0.7) ? kick : batterie;
        if (t.partGraves >= 0.15 && t.simultaneite < 0.7)
            return batterie;
        return t.partAigus > t.partMedium ? charleys : caisseClaire;
    }
    if (t.partGraves >= 0.5)
        return basse;
    if (t.attaquesParSeconde >= 1.5)
        return t.attaquesParSeconde >= 3.5 ? voixRap : voixChantee;
    return t.tenue >= 0.8 ? nappes : melodique;
}

namespace
{
struct Reconnaissance
{
    Instrument classe;
    bool parLeSon; // false when the track's name decided
};

// The name first, the sound when the name says nothing usable (a group, nothing
// known, or a low instrument's name on a track with almost no low end).
Reconnaissance reconnaitre (const Traits& t, const juce::String& nomPiste)
{
    using orvanel::mixauto::Issue;

    const Issue issue = orvanel::mixauto::examiner (nomPiste);
    const bool grave = issue == Issue::kick || issue == Issue::sub || issue == Issue::basse;
    if (issue != Issue::aucune && issue != Issue::groupe && ! (grave && t.partGraves < 0.1))
        return { classeDuNom (issue, nomPiste, t.attaquesParSeconde), false };
    return { classeParLeSon (t), true };
}

struct Temps
{
    bool tempoConnu = false;
    double duree = 0.0;
    double predelai = 0.0;
    int note = 0; // the pre-delay's note value when it follows the tempo, 0 otherwise
};

// Decay and pre-delay, fitted to the tempo when there is one: the decay from the
// recipe's beats, the pre-delay the note value nearest its target in ratio.
Temps caler (const Recette& recette, double tempo)
{
    Temps r;
    r.tempoConnu = std::isfinite (tempo) && tempo > 20.0 && tempo < 400.0;
    const double duree = r.tempoConnu ? recette.temps * 60.0 / tempo : recette.dureeDefaut;
    r.duree = arrondirAuPas (juce::jlimit (recette.dureeMin, recette.dureeMax, duree), 0.05);

    r.predelai = recette.predelaiCible;
    if (r.tempoConnu && recette.noteMin > 0)
    {
        double meilleur = 0.0;
        for (int k = recette.noteMin; k <= recette.noteMax; ++k)
        {
            const double ms = dureeNoteMs (k, tempo);
            const double ecart = std::abs (std::log (ms / std::max (recette.predelaiCible, 1.0)));
            if (r.note == 0 || ecart < meilleur)
            {
                meilleur = ecart;
                r.note = k;
                r.predelai = ms;
            }
        }
    }
    return r;
}

// The parameters to set; the mix only when one was found (mix < 0 on an effect
// return at 100 % wet).
std::vector<std::pair<juce::String, float>> valeursDe (const Recette& recette, const Temps& temps, int mix)
{
    std::vector<std::pair<juce::String, float>> v = {
        { "type", (float) indice (recette.type) },
        { "duree", (float) temps.duree },
        { "predelai", (float) (std::round (std::min (PARAMETRES[iPredelai].max, temps.predelai) * 10.0) / 10.0) },
        { "synchro", (float) temps.note },
        { "taille", recette.taille },
        { "aigus", recette.aigus },
        { "graves", recette.graves },
        { "largeur", recette.largeur },
        { "ducking", recette.ducking },
    };
    if (mix >= 0)
    {
        v.emplace_back ("mix", (float) mix);
        v.emplace_back ("toutwet", 0.0f);
    }
    return v;
}

// The line the editor shows: what was recognised and how, the tempo, then each
// setting chosen and the recipe's reason.
juce::String messageDe (const Reconnaissance& reconnu, const Recette& recette, const Temps& temps, double tempo,
                        int mix)
{
    juce::String m = utf8 (libelle (reconnu.classe));
    m << (reconnu.parLeSon ? " (reconnu au son)" : " (nom de la piste)");
    if (temps.tempoConnu)
        m << utf8 (" à ") << juce::String (entierPair (tempo)) << " BPM";
    else
        m << ", tempo inconnu";
    m << " : " << reverbe::caractere (recette.type).nom;
    m << ", Decay " << virgule (temps.duree, temps.duree < 1.0 ? 2 : 1) << " s";
    if (temps.note > 0)
        m << ", Pre-Delay " << reverbe::nomNote (temps.note) << " (" << juce::String (entierPair (temps.predelai))
          << " ms)";
    else if (temps.predelai > 0.5)
        m << ", Pre-Delay " << juce::String (entierPair (temps.predelai)) << " ms";
    if (recette.ducking > 0.5f)
        m << ", Ducking " << juce::String (entierPair (recette.ducking)) << " %";
    if (mix >= 0)
        m << ", Mix " << juce::String (mix) << " %";
    else
        m << utf8 (", Mix inchangé (100 % Wet)");
    m << utf8 (" — ") << utf8 (recette.raison);
    return m;
}
} // namespace

orvanel::autoreglage::Resultat calculer (const juce::AudioBuffer<float>& buffer, double frequence,
                                         const juce::String& nomPiste, double tempo, bool toutWet)
{
    const Traits t = mesurer (buffer, frequence);
    if (t.silence || t.partGraves + t.partMedium + t.partAigus <= 0.5)
        return silence();

    const Reconnaissance reconnu = reconnaitre (t, nomPiste);
    const Recette& recette = RECETTES[reconnu.classe];
    const Temps temps = caler (recette, tempo);

    // Mix, unless the plug-in sits on an effect return at 100 % wet.
    int mix = -1;
    if (! toutWet)
        mix =
            trouverMix (buffer, frequence, std::min (buffer.getNumChannels(), 2), recette, temps.duree, temps.predelai);

    orvanel::autoreglage::Resultat r;
    r.valeurs = valeursDe (recette, temps, mix);
    r.message = messageDe (reconnu, recette, temps, tempo, mix);
    return r;
}
} // namespace reverbe::autoreverbe

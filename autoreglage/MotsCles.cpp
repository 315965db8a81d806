/*
 * Derives an instrument category from the name of a track by plain text search. examiner passes
 * the name through normaliser, then tries its rules in a fixed order and returns at the first hit,
 * so the order decides between names that fit several lists. The lists are lower case and match
 * only text already lowered. voixRap stands apart: it lowers its own copy of the name and falls
 * back on an onset rate.
 */
#include "autoreglage/MotsCles.h"

namespace orvanel::mixauto
{
const Liste GROUPES { "st out", "stereo out", "master", "/", "bus", "aux", "somme", "sum", "stack", "group" };
// "out " keeps its space, so "outro" is not taken for an output.
const Liste SORTIES { "out ", "out1", "output", "grp", "fx bus" };
const Liste BATTERIE { "kit", "drum", "drm", "batterie", "loop", "break" };
const Liste CHARLEYS { "hh",  "h-h",  "hat",  "cym",   "ride",  "crash", "shak",
                       "shk", "tamb", "perc", "conga", "bongo", "toms" };
const Liste SUB { "sub", "808" };
const Liste BASSES { "bass", "bss" };
const Liste CHOEURS { "choir", "choeur", "ch\xc5\x93ur", "bvox", "bgv", "back", "adlib", "ad lib", "harmo" };
const Liste VOIX { "vox", "voc", "voix", "vocal", "chant", "rap" };
const Liste EFFETS { "fx", "riser", "sweep", "impact", "noise", "uplift", "downlift", "whoosh", "atmo", "amb" };
const Liste NAPPES { "pad",  "string", "str",   "violin", "viol", "cello", "chord", "piano", "pno",
                     "keys", "organ",  "orgue", "harp",   "glsp", "glock", "bell",  "orch",  "rhodes" };
const Liste MELODIQUES { "lead", "trmpt", "trump", "trp", "sax",  "flute", "flsolo",   "solo", "gtr",
                         "guit", "pluck", "brass", "brs", "horn", "tbn",   "trombone", "melo", "arp" };

namespace
{
bool commencePar (const std::string& nom, const char* mot)
{
    // A name shorter than the keyword compares unequal, so no length check is needed.
    return nom.compare (0, std::char_traits<char>::length (mot), mot) == 0;
}

bool commenceParUn (const std::string& nom, const Liste& liste)
{
    for (const char* mot : liste)
        if (commencePar (nom, mot))
            return true;
    return false;
}

bool lettreAscii (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "rim" at the start of a word: at the start of the name or after a byte that is
// not an ASCII letter. Every occurrence counts, so "trim rim" matches.
bool rimEnDebutDeMot (const std::string& nom)
{
    for (auto p = nom.find ("rim"); p != std::string::npos; p = nom.find ("rim", p + 1))
        if (p == 0 || ! lettreAscii (nom[p - 1]))
            return true;
    return false;
}
} // namespace

bool contient (const std::string& nom, const Liste& liste)
{
    for (const char* mot : liste)
        if (nom.find (mot) != std::string::npos)
            return true;
    return false;
}

std::string normaliser (const juce::String& nom)
{
    // Trimming comes first because the prefix rules look at position 0.
    std::string s = nom.trim().toStdString();
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return s;
}

Issue examiner (const juce::String& nomPiste)
{
    const std::string nom = normaliser (nomPiste);
    if (nom.empty())
        return Issue::aucune;

    // Groups go before instruments: "drum bus" holds "drum" too, but gives groupe.
    if (contient (nom, GROUPES) || commenceParUn (nom, SORTIES))
        return Issue::groupe;

    // "bd" counts only as a prefix; inside a name it proves nothing.
    if (contient (nom, { "kick", "kck", "kic" }) || commencePar (nom, "bd"))
        return Issue::kick;

    if (contient (nom, { "snare", "snr", "clap", "clp", "snap" }) || rimEnDebutDeMot (nom) || commencePar (nom, "sn"))
        return Issue::snare;

    // Order matters where keywords overlap: "bvox" also contains "vox", so CHOEURS precedes VOIX,
    // and "sub bass" ends as sub because SUB precedes BASSES.
    const std::pair<const Liste*, Issue> suite[] = {
        { &BATTERIE, Issue::batterie }, { &CHARLEYS, Issue::charleys }, { &SUB, Issue::sub },
        { &BASSES, Issue::basse },      { &CHOEURS, Issue::choeurs },   { &VOIX, Issue::voix },
        { &EFFETS, Issue::effets },     { &NAPPES, Issue::nappes },     { &MELODIQUES, Issue::melodiques },
    };
    for (const auto& [liste, issue] : suite)
        if (contient (nom, *liste))
            return issue;

    return Issue::aucune;
}

bool voixRap (const juce::String& nom, double attaquesParSeconde)
{
    const auto minuscules = nom.toLowerCase();
    // "rap" is tested first, so "rap chant" returns true whatever the onset rate.
    if (minuscules.contains ("rap"))
        return true;
    if (minuscules.contains ("chant") || minuscules.contains ("sing"))
        return false;
    return attaquesParSeconde >= 3.0;
}
} // namespace orvanel::mixauto

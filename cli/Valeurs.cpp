/*
 * Converts between the text typed for a parameter and its plain value, in both directions, and
 * describes the pre-delay in use. A caller finds the parameter object with trouverParametre, then
 * passes it to lireValeur, which chooses a reader by the object's dynamic type: choice, switch, or
 * number with a unit. Refusals are returned as one line of French text, not thrown. Reading
 * numbers, building the examples and printing values share the unit style given by affichageDe, so
 * the three stay in step. For the pre-delay, predelaiUtilise gathers the figures and textePredelai
 * words them. Nothing is kept between calls.
 */
#include "Valeurs.h"
#include "Texte.h"

#include "Arguments.h"
#include "prereglages/Noms.h"
#include "processeur/PluginProcessor.h"
#include "reverbe/Synchro.h"
#include "reverbe/Parametres.h"
#include "reverbe/Textes.h"

#include <cmath>
#include <vector>

namespace rendu
{
namespace
{
// How the parameter's values are written, from the parameter table; a parameter the
// table does not know is written as a plain number.
reverbe::Affichage affichageDe (const juce::RangedAudioParameter& param)
{
    // A negative index means the ID is not in the table, so it has to be tested before PARAMETRES
    // is indexed.
    const int i = reverbe::indiceDe (idParametre (param).toStdString());
    return i < 0 ? reverbe::Affichage::pourcent : reverbe::PARAMETRES[i].affichage;
}

// Examples of accepted forms built from the parameter's default value.
juce::String exemples (const juce::RangedAudioParameter& param)
{
    // The default as typed: single-precision noise rounded away (1.8, not 1.79999995).
    const double d = std::round ((double) param.convertFrom0to1 (param.getDefaultValue()) * 1e4) / 1e4;
    const auto label = param.getLabel();
    // The bare number comes first in both notations, then the forms with a unit. With a default of
    // 1.8 in seconds the list is "1,8", "1.8", "1,8 s" and "1800 ms".
    juce::StringArray e { nombreFr (d), nombre (d) };
    const auto affichage = affichageDe (param);
    if (affichage == reverbe::Affichage::secondes)
        e.addArray ({ nombreFr (d) + " s", nombre (d * 1000.0) + " ms" });
    else if (affichage == reverbe::Affichage::millisecondes)
        e.addArray ({ nombreFr (d) + " ms", nombreFr (d / 1000.0) + " s" });
    else if (affichage == reverbe::Affichage::hertz)
        e.addArray ({ nombre (d) + " Hz", nombreFr (d / 1000.0) + "k", nombreFr (d / 1000.0) + " kHz" });
    else if (label.isNotEmpty())
        e.addArray ({ nombre (d) + " " + label, nombre (d) + label });
    // A whole default reads the same with comma or point: 200 Hz starts the list with "200" twice,
    // and one of them goes here.
    e.removeDuplicates (false);
    return e.joinIntoString (" ; ");
}

// Leaves `valeur` empty, which is how a refusal differs from a successful reading.
Lecture erreur (std::string texte)
{
    Lecture l;
    l.erreur = std::move (texte);
    return l;
}

// The result is the choice's index as a float, which is the plain value of a choice parameter. The
// three passes run from strictest to loosest, and the first that matches ends the search.
Lecture lireChoix (const juce::AudioParameterChoice& choix, const juce::String& id, const juce::String& texte)
{
    const auto t = texte.trim();
    std::vector<std::vector<std::string>> candidats;
    for (const auto& c : choix.choices)
        candidats.push_back ({ c.toStdString() });
    // A name as typed, then an index, then a unique prefix ("pl" for Plate): "1" is the
    // index 1 even though it begins "1/128".
    const auto cleSaisie = noms::cle (t.toStdString());
    // Both sides go through noms::cle, so they are compared in the same reduced form. Text that
    // reduces to an empty key skips this pass instead of matching a name that reduces to nothing
    // too.
    for (int i = 0; i < choix.choices.size(); ++i)
        if (! cleSaisie.empty() && noms::cle (choix.choices[i].toStdString()) == cleSaisie)
            return { (float) i, {} };
    // A number outside the list is not refused here: it goes on to the name search, where it may
    // still begin a choice's name.
    if (const auto indice = lireEntier (t.toStdString()))
        if (*indice >= 0 && *indice < choix.choices.size())
            return { (float) *indice, {} };
    const auto r = noms::chercher (t.toStdString(), candidats);
    if (r.indice >= 0)
        return { (float) r.indice, {} };
    // Quotes the text as typed, not the trimmed copy. With four choices the index hint reads "0 à
    // 3".
    return erreur ("valeur invalide " + cite (texte) + " pour " + id.toStdString() + " : "
                   + choix.choices.joinIntoString (", ").toStdString() + ", ou un indice de 0 à "
                   + std::to_string (choix.choices.size() - 1)
                   + (r.proches.empty() ? std::string() : " ; " + noms::suggestion (r.proches)));
}

// Whole words only, after trimming and lowering the case: unlike the choices, a switch accepts no
// prefix.
Lecture lireInterrupteur (const juce::String& id, const juce::String& texte)
{
    const auto t = texte.trim().toLowerCase();
    for (const char* oui : { "on", "1", "oui", "true", "vrai" })
        if (t == oui)
            return { 1.0f, {} };
    for (const char* non : { "off", "0", "non", "false", "faux" })
        if (t == non)
            return { 0.0f, {} };
    return erreur ("valeur invalide " + cite (texte) + " pour " + id.toStdString()
                   + " : on ou off (ou 1, 0, oui, non)");
}
} // namespace

// Gives an empty string for a parameter that carries no ID.
juce::String idParametre (const juce::AudioProcessorParameter& p)
{
    if (auto* avecId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&p))
        return avecId->paramID;
    return {};
}

juce::String listeIds (juce::AudioProcessor& p)
{
    juce::StringArray ids;
    for (auto* param : p.getParameters())
        ids.add (idParametre (*param));
    return ids.joinIntoString (", ");
}

// Searches IDs and display names together. On success `pourquoi` is left untouched, so its content
// means something only after a null result.
juce::RangedAudioParameter* trouverParametre (juce::AudioProcessor& p, const juce::String& nom, std::string* pourquoi)
{
    // `params` and `candidats` grow together, one entry each per ranged parameter. The index found
    // by noms::chercher therefore fits `params`, but not p.getParameters(), from which other kinds
    // of parameter were skipped.
    std::vector<juce::RangedAudioParameter*> params;
    std::vector<std::vector<std::string>> candidats;
    for (auto* brut : p.getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (brut))
        {
            params.push_back (param);
            candidats.push_back ({ idParametre (*param).toStdString(), param->getName (1024).toStdString() });
        }
    const auto r = noms::chercher (nom.toStdString(), candidats);
    if (r.indice >= 0)
        return params[(size_t) r.indice];
    // An ambiguous name and an unknown one are both refused; only the wording differs. The message
    // ends with the full list of IDs.
    if (pourquoi != nullptr)
        *pourquoi = std::string (r.ambigu ? "paramètre ambigu " : "paramètre inconnu ") + cite (nom) + " ; "
                    + (r.proches.empty() ? std::string() : noms::suggestion (r.proches) + " ; ")
                    + "paramètres valides : " + listeIds (p).toStdString() + " (ou leur nom : Decay, Mix…)";
    return nullptr;
}

// Choices and switches are dealt with first because their texts are names; what remains is read as
// a number in the parameter's own unit, then held against its range.
Lecture lireValeur (const juce::RangedAudioParameter& param, const juce::String& texte)
{
    const auto id = idParametre (param);
    if (auto* choix = dynamic_cast<const juce::AudioParameterChoice*> (&param))
        return lireChoix (*choix, id, texte);
    if (dynamic_cast<const juce::AudioParameterBool*> (&param) != nullptr)
        return lireInterrupteur (id, texte);

    // The unit style tells the reader what a bare number means and which units may follow it. The
    // result has to be in the parameter's unit, since it is compared with the range below.
    const auto v = reverbe::lireAvecUnite (affichageDe (param), texte.toStdString());
    if (! v)
        return erreur ((texte.trim().isEmpty() ? std::string ("valeur vide") : "valeur invalide " + cite (texte))
                       + " pour " + id.toStdString() + " : un nombre de " + plageFr (param).toStdString()
                       + " (exemples : " + exemples (param).toStdString() + ")");

    // The range is stored in single precision: 0.2 typed is 0.2f, not the double 0.2
    // that lies just below it.
    const auto& r = param.getNormalisableRange();
    const float f = (float) *v;
    // NaN would pass both comparisons, as each is false for it, so finiteness needs its own test.
    // Both ends of the range are accepted.
    if (! std::isfinite (f) || f < r.start || f > r.end)
        return erreur ("valeur hors plage " + cite (texte) + " pour " + id.toStdString() + " : de "
                       + plageFr (param).toStdString());
    return { f, {} };
}

// Formats with nombre and swaps the point for a comma, so both notations show the same digits.
juce::String nombreFr (double v, int decimales)
{
    return nombre (v, decimales).replaceCharacter ('.', ',');
}

juce::String nombre (double v, int decimales)
{
    auto s = juce::String (v, decimales);
    // Zeros go first, then the point they leave bare: "10.000000" becomes "10." and then "10".
    // Without the test for a point, a text such as "10" would lose its own zero.
    if (s.containsChar ('.'))
        s = s.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // A tiny negative such as -0.0000001 prints as "-0.000000" and is trimmed to "-0"; the sign is
    // dropped.
    return s == "-0" ? juce::String ("0") : s;
}

// `v` is a plain value, not a normalised one. For a choice it is rounded to an index and clamped
// to the list, so a value slightly off or out of bounds still yields a name.
juce::String texteValeur (const juce::RangedAudioParameter& param, float v)
{
    if (auto* choix = dynamic_cast<const juce::AudioParameterChoice*> (&param))
        return choix->choices[juce::jlimit (0, choix->choices.size() - 1, juce::roundToInt (v))];
    if (dynamic_cast<const juce::AudioParameterBool*> (&param) != nullptr)
        return v > 0.5f ? "on" : "off";
    // The text holds UTF-8, while juce::String's constructor from a plain char pointer expects
    // ASCII, hence the explicit conversion.
    return juce::String::fromUTF8 (reverbe::texteFr (affichageDe (param), v).c_str());
}

// getValue() is normalised from 0 to 1; the parameter's own conversion brings it back to its unit.
float valeurPlaine (const juce::RangedAudioParameter& param)
{
    return param.convertFrom0to1 (param.getValue());
}

juce::String plageFr (const juce::RangedAudioParameter& param)
{
    if (auto* choix = dynamic_cast<const juce::AudioParameterChoice*> (&param))
        return choix->choices.joinIntoString (", ");
    if (dynamic_cast<const juce::AudioParameterBool*> (&param) != nullptr)
        return "off, on";
    const auto& r = param.getNormalisableRange();
    // The bounds are floats, and six decimals hide their noise: 0.2f widens to about 0.200000003
    // and prints as "0,2".
    auto t = nombreFr (r.start) + u8 (" à ") + nombreFr (r.end);
    if (param.getLabel().isNotEmpty())
        t << " " << param.getLabel();
    return t;
}
// Note 0 is the free setting and is never capped. The comparison is strict, so a note lasting
// exactly the maximum does not count as capped.
bool plafonne (const Predelai& d)
{
    // Against the cap itself: the length the engine uses is computed in single
    // precision and may fall a hair under the note's own length without any cap.
    return d.note > 0 && d.msNote > reverbe::PREDELAI_MAX_MS;
}

// `ms` is taken from the processor's current settings, while `msNote` is worked out here from note
// and tempo without the cap. Keeping both lets plafonne and textePredelai tell the two lengths
// apart.
Predelai predelaiUtilise (ReverbeProcessor& p)
{
    Predelai d;
    const auto r = p.reglagesActuels();
    d.ms = r.predelai;
    // Without a "synchro" parameter the note stays 0, meaning free. Otherwise the rounded value is
    // clamped to the list of notes.
    if (auto* synchro = trouverParametre (p, "synchro"))
        d.note =
            juce::jlimit (0, ReverbeProcessor::notesSynchro().size() - 1, juce::roundToInt (valeurPlaine (*synchro)));
    const double tempo = p.tempoHote();
    // A tempo of zero or less stands for no host tempo. The default then replaces it, before the
    // note's length is computed from d.tempo.
    d.tempoParDefaut = tempo <= 0.0;
    d.tempo = d.tempoParDefaut ? reverbe::TEMPO_DEFAUT : tempo;
    d.msNote = reverbe::dureeNoteLibreMs (d.note, d.tempo);
    return d;
}

juce::String textePredelai (const Predelai& d)
{
    // A free pre-delay depends on no tempo, so the text stops at the milliseconds.
    if (d.note == 0)
        return u8 ("pré-délai ") + juce::String::fromUTF8 (reverbe::millisecondesFr (d.ms).c_str());
    auto t = u8 ("pré-délai ") + reverbe::nomNote (d.note) + u8 (" à ") + nombreFr (arrondi (d.tempo, 2)) + " BPM"
             + (d.tempoParDefaut ? u8 (" (tempo par défaut)") : juce::String()) + " : "
             + juce::String::fromUTF8 (reverbe::millisecondesFr (d.ms).c_str());
    // The length already written is the one in use; this adds the note's own. At 80 BPM a quarter
    // note lasts 60000 / 80 = 750 ms, above the 500 ms cap, so both figures are needed to explain
    // the result.
    if (plafonne (d))
        t << u8 (" (plafonné : la note dure ") << reverbe::millisecondesFr (d.msNote).c_str() << ")";
    return t;
}

} // namespace rendu

/*
 * Applies presets to the live parameter tree and keeps the user's own presets as one XML file each
 * in a data folder. Factory presets, the tree and preset files are all turned into a Valeurs
 * array, one plain value per entry of reverbe::PARAMETRES, filled with the defaults first;
 * appliquer and correspond take it from there. Saving, renaming and deleting return an empty
 * string on success and a message otherwise, and pass names through refusNom before touching the
 * disk.
 */
#include "PrereglagesUtilisateur.h"

#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace prereglages
{
namespace
{
juce::String u8 (const char* texte)
{
    return juce::String::fromUTF8 (texte);
}

// A parameter's normalised form of plain value v, as the parameter itself keeps it.
float normalise (const juce::RangedAudioParameter& p, float v)
{
    // Limits before snapping, so an out-of-range value lands on the nearest end of the range and
    // the result stays comparable with getValue().
    const auto& plage = p.getNormalisableRange();
    return p.convertTo0to1 (plage.snapToLegalValue (juce::jlimit (plage.start, plage.end, v)));
}

// Absorbs float rounding on the 0..1 scale: 0.5 and 0.5000005 count as equal, 0.5 and 0.50001 do
// not.
bool procheNormalise (float a, float b)
{
    return std::abs (a - b) < 1.0e-6f;
}

Valeurs defauts()
{
    Valeurs v {};
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
        v[(size_t) i] = (float) reverbe::PARAMETRES[i].defaut;
    return v;
}
} // namespace

Valeurs valeurs (const Prereglage& p)
{
    auto v = defauts();
    // An ID that is not in the table gives a negative index and is skipped. Values are copied
    // unchecked here; normalise limits them when they are used.
    for (const auto& [id, valeur] : p.valeurs)
        if (const int i = reverbe::indiceDe (id); i >= 0)
            v[(size_t) i] = valeur;
    return v;
}

// The tree holds normalised values, so each is converted back to its plain form; a parameter the
// tree lacks keeps its default.
Valeurs valeursActuelles (const juce::AudioProcessorValueTreeState& arbre)
{
    auto v = defauts();
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
        if (auto* p = arbre.getParameter (reverbe::PARAMETRES[i].id))
            v[(size_t) i] = p->convertFrom0to1 (p->getValue());
    return v;
}

void appliquer (juce::AudioProcessorValueTreeState& arbre, const Valeurs& v)
{
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
    {
        auto* p = arbre.getParameter (reverbe::PARAMETRES[i].id);
        if (p == nullptr || ! std::isfinite (v[(size_t) i]))
            continue;
        // 100 % Wet: on when asked, never off.
        if (i == reverbe::iToutwet && (v[(size_t) i] <= 0.5f || p->getValue() > 0.5f))
            continue;
        const float cible = normalise (*p, v[(size_t) i]);
        // A parameter already at its target gets no gesture, so the host is told only of real
        // changes.
        if (procheNormalise (p->getValue(), cible))
            continue;
        p->beginChangeGesture();
        p->setValueNotifyingHost (cible);
        p->endChangeGesture();
    }
}

// Compares with the same normalised target appliquer sets, so limiting and snapping cause no false
// mismatch. 100 % Wet is left out because appliquer may leave it different from the preset.
bool correspond (const juce::AudioProcessorValueTreeState& arbre, const Valeurs& v)
{
    for (int i = 0; i < reverbe::NB_PARAMETRES; ++i)
    {
        auto* p = arbre.getParameter (reverbe::PARAMETRES[i].id);
        if (i == reverbe::iToutwet || p == nullptr || ! std::isfinite (v[(size_t) i]))
            continue;
        if (! procheNormalise (p->getValue(), normalise (*p, v[(size_t) i])))
            return false;
    }
    return true;
}

namespace utilisateur
{
// An unset, empty or relative XDG_DATA_HOME falls back to ~/.local/share: "/data" gives
// /data/Nimbra, "data" gives ~/.local/share/Nimbra. The folder is not created here; enregistrer
// does that.
juce::File dossier()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base =
        juce::File::isAbsolutePath (xdg)
            ? juce::File (xdg)
            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("Nimbra");
}

// Returns either values or a reason for refusal. Parameters the file omits keep their defaults,
// and unusable entries are skipped without refusing the file.
Lecture lire (const juce::File& f)
{
    Lecture l;
    juce::MemoryBlock texte;
    auto refus = etat::lireFichier (f, texte);
    if (refus == etat::Refus::aucun && texte.isEmpty())
        refus = etat::Refus::vide;
    if (refus == etat::Refus::aucun)
    {
        // The text in the envelope the processor's states come in, so that it meets
        // exactly the checks of a host's state.
        juce::MemoryOutputStream bloc;
        bloc.writeInt (0x21324356);
        // The size counts the text alone, without the zero byte written after it.
        bloc.writeInt ((int) texte.getSize());
        bloc.write (texte.getData(), texte.getSize());
        bloc.writeByte (0);
        auto lu = ReverbeProcessor::lireEtatVerifie (bloc.getData(), (int) bloc.getDataSize());
        refus = lu.refus;
        if (lu.xml != nullptr)
        {
            auto v = defauts();
            for (auto* e : lu.xml->getChildWithTagNameIterator ("PARAM"))
            {
                const int i = reverbe::indiceDe (e->getStringAttribute ("id").toStdString());
                const auto texteValeur = e->getStringAttribute ("value").trim();
                const double x = texteValeur.getDoubleValue();
                // The character test rejects words such as "nan", which a plain conversion would
                // turn into some number; the finite test catches overflow, as with "1e999". If an
                // ID appears twice, the last usable value wins.
                if (i < 0 || ! texteValeur.containsOnly ("0123456789.-+eE") || texteValeur.isEmpty()
                    || ! std::isfinite (x))
                    continue;
                const auto& prm = reverbe::PARAMETRES[i];
                v[(size_t) i] = (float) juce::jlimit (prm.min, prm.max, x);
            }
            // Whatever the file says, a user preset never asks for 100 % Wet, so applying it
            // leaves that switch alone.
            v[(size_t) reverbe::iToutwet] = 0.0f;
            l.valeurs = v;
        }
    }
    // Having no values and no recorded refusal means the XML could not be used, so that reason is
    // given.
    if (! l.valeurs)
        l.refus = u8 (etat::raison (refus == etat::Refus::aucun ? etat::Refus::xml : refus));
    return l;
}

Liste lister (const juce::File& d)
{
    Liste liste;
    if (! d.isDirectory())
        return liste;
    auto fichiers = d.findChildFiles (juce::File::findFiles, false, juce::String ("*") + EXTENSION);
    // Natural order puts "Salle 2" before "Salle 10", and sorting makes the list independent of
    // the order the file system returns.
    std::sort (fichiers.begin(), fichiers.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareNatural (b.getFileName()) < 0; });
    for (const auto& f : fichiers)
    {
        if (f.getFileName().startsWithChar ('.'))
            continue;
        auto lu = lire (f);
        // One unreadable file does not stop the listing: it goes into ignores with its reason.
        if (lu.valeurs)
            liste.prereglages.push_back ({ f.getFileNameWithoutExtension(), f, *lu.valeurs });
        else
            liste.ignores.add (u8 ("« ") + f.getFileName() + u8 (" » : ") + lu.refus);
    }
    return liste;
}

// Returns an empty string when the name is acceptable. The name becomes a file name, so separators
// and ".." are refused anywhere in it, even in "a..b".
juce::String refusNom (const juce::String& nom)
{
    if (nom.trim().isEmpty())
        return u8 ("le nom est vide");
    if (nom.containsAnyOf ("/\\"))
        return u8 ("un nom ne peut pas contenir « / » ni « \\ »");
    if (nom.contains (".."))
        return u8 ("un nom ne peut pas contenir « .. »");
    if (nom.startsWithChar ('.'))
        return u8 ("un nom ne peut pas commencer par un point");
    if (nom != nom.trim())
        return u8 ("un nom ne peut pas commencer ni finir par une espace");
    for (auto c : nom)
        if (c < 0x20 || c == 0x7f)
            return u8 ("un nom ne peut pas contenir de caractère de contrôle");
    if (nom.length() > 100)
        return u8 ("le nom est trop long (100 caractères au plus)");
    // Compares keys rather than spellings, so a variant of a factory name with the same key is
    // refused too.
    const auto cle = noms::cle (nom.toStdString());
    for (const auto& p : liste())
        if (noms::cle (p.nom) == cle)
            return u8 ("« ") + juce::String::fromUTF8 (p.nom) + u8 (" » est un préréglage d'usine");
    return {};
}

// getChildFile interprets path parts inside a name, so callers must have refusNom accept the name
// before using the file.
juce::File fichier (const juce::File& d, const juce::String& nom)
{
    return d.getChildFile (nom + EXTENSION);
}

juce::String enregistrer (const juce::File& d, const juce::String& nom, const juce::MemoryBlock& etat, bool remplacer)
{
    if (auto refus = refusNom (nom); refus.isNotEmpty())
        return refus;
    const auto cible = fichier (d, nom);
    if (cible.exists() && ! remplacer)
        return u8 ("le préréglage « ") + nom + u8 (" » existe déjà");
    if (cible.isDirectory())
        return u8 ("« ") + cible.getFullPathName() + u8 (" » est un dossier");
    // Decoded before anything is written, so an unreadable state leaves the folder and any
    // existing preset untouched.
    auto xml = ReverbeProcessor::lireEtat (etat.getData(), (int) etat.getSize());
    if (xml == nullptr)
        return u8 ("état illisible");
    if (! d.createDirectory())
        return u8 ("impossible de créer le dossier ") + d.getFullPathName();
    // The XML goes to a temporary file that then replaces the target, so a failed write does not
    // leave a half-written preset under the final name.
    juce::TemporaryFile tmp (cible);
    if (! xml->writeTo (tmp.getFile()) || ! tmp.overwriteTargetFileWithTemporary())
        return u8 ("impossible d'écrire ") + cible.getFullPathName();
    return {};
}

juce::String renommer (const juce::File& d, const juce::String& ancien, const juce::String& nouveau)
{
    if (auto refus = refusNom (nouveau); refus.isNotEmpty())
        return refus;
    const auto source = fichier (d, ancien);
    if (refusNom (ancien).isNotEmpty() || ! source.existsAsFile())
        return u8 ("préréglage introuvable : « ") + ancien + u8 (" »");
    const auto cible = fichier (d, nouveau);
    // Another preset is never overwritten by a rename, but giving a preset its own name again is
    // allowed.
    if (cible.exists() && cible != source)
        return u8 ("le préréglage « ") + nouveau + u8 (" » existe déjà");
    if (! source.moveFileTo (cible))
        return u8 ("impossible de renommer ") + source.getFullPathName();
    return {};
}

juce::String supprimer (const juce::File& d, const juce::String& nom)
{
    if (auto refus = refusNom (nom); refus.isNotEmpty())
        return refus;
    const auto f = fichier (d, nom);
    // Only a regular file passes, so a folder bearing the preset's file name is not deleted.
    if (! f.existsAsFile())
        return u8 ("préréglage introuvable : « ") + nom + u8 (" »");
    if (! f.deleteFile())
        return u8 ("impossible de supprimer ") + f.getFullPathName();
    return {};
}
} // namespace utilisateur
} // namespace prereglages

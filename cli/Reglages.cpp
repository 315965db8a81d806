// The settings of a render: the preset, the state file, the --set values, Auto over them, and the state and parameters written out.

#include "Reglages.h"
#include "Boucle.h"
#include "Rendu.h"
#include "Texte.h"

#include "Valeurs.h"
#include "prereglages/Noms.h"
#include "processeur/PluginProcessor.h"
#include "prereglages/Prereglages.h"
#include "prereglages/PrereglagesUtilisateur.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <string_view>
#include <iostream>

namespace rendu
{
namespace
{
// Sets a parameter the way a host automates it: one gesture, the normalised value.
void poser (juce::RangedAudioParameter& param, float valeur)
{
    param.beginChangeGesture();
    param.setValueNotifyingHost (param.convertTo0to1 (valeur));
    param.endChangeGesture();
}

// Reads "--set NOM=TEXTE" and sets it. Returns the parameter and the value asked for.
std::pair<juce::RangedAudioParameter*, float> regler (ReverbeProcessor& p, const std::string& nomBrut,
                                                      const std::string& texteBrut)
{
    const auto nom = juce::String::fromUTF8 (nomBrut.c_str());
    std::string pourquoi;
    auto* param = trouverParametre (p, nom, &pourquoi);
    if (param == nullptr)
        throw Erreur (pourquoi);
    const auto lecture = lireValeur (*param, juce::String::fromUTF8 (texteBrut.c_str()));
    if (! lecture.valeur)
        throw Erreur (lecture.erreur);
    poser (*param, *lecture.valeur);
    return { param, *lecture.valeur };
}

// The state string an LV2 host saves (JUCE's base64 form, "N." then its characters):
// the plug-in's StateString property in a saved Turtle state, or the string alone,
// with or without its quotes. Nothing when the bytes hold neither.
std::optional<std::string> chaineLv2 (const juce::MemoryBlock& octets)
{
    std::string_view texte (static_cast<const char*> (octets.getData()), octets.getSize());
    if (const auto propriete = texte.find ("StateString"); propriete != std::string_view::npos)
    {
        const auto debut = texte.find ('"', propriete);
        if (debut == std::string_view::npos)
            return std::nullopt;
        texte.remove_prefix (debut);
    }
    const auto espaces = " \t\r\n\"";
    const auto debut = texte.find_first_not_of (espaces);
    if (debut == std::string_view::npos || ! std::isdigit ((unsigned char) texte[debut]))
        return std::nullopt;
    texte.remove_prefix (debut);
    return std::string (texte.substr (0, texte.find_first_of (espaces)));
}

void restaurerEtat (ReverbeProcessor& p, const std::string& chemin)
{
    // The path's own bytes: a name that is not UTF-8 is opened as it is.
    const auto fichier = chemins::absolu (chemin);
    const auto nom = chemins::court (fichier);
    std::error_code e;
    if (! std::filesystem::exists (std::filesystem::symlink_status (fichier, e)))
        throw Erreur ("fichier d'état introuvable : " + nom);
    // A folder is a state an LV2 host saved (jalv, lilv): its state.ttl.
    const auto lu = std::filesystem::is_directory (fichier, e) ? fichier / "state.ttl" : fichier;
    // Read with a bound (a device or a huge file is refused before it fills memory),
    // then every check the processor makes; the processor would ignore such a block
    // silently, a command line says why.
    juce::MemoryBlock octets;
    auto refus = etat::lireFichier (lu.c_str(), octets);
    if (refus == etat::Refus::aucun)
        refus = ReverbeProcessor::lireEtatVerifie (octets.getData(), (int) octets.getSize()).refus;
    // Not a state file as --state-out writes it: the string an LV2 host saves, checked
    // as the plug-in checks it when the host restores it.
    if (refus == etat::Refus::enveloppe)
        if (const auto chaine = chaineLv2 (octets))
        {
            juce::MemoryBlock bloc;
            refus = etat::depuisBase64 (chaine->data(), chaine->size(), bloc);
            if (refus == etat::Refus::aucun)
                refus = ReverbeProcessor::lireEtatVerifie (bloc.getData(), (int) bloc.getSize()).refus;
            octets = std::move (bloc);
        }
    if (refus != etat::Refus::aucun)
        throw Erreur ("pas un état Nimbra valide : " + nom + " (" + etat::raison (refus) + ")");

    p.setStateInformation (octets.getData(), (int) octets.getSize());
}

// Plays the source into Auto's capture the way a host loops a selection: block by
// block from the start, and from the start again at its end, until the capture is
// full or the controller's listening time has played. Silent blocks are skipped by
// the capture itself, so a short loop fills its seconds on later passes.
void ecouterEnBoucle (orvanel::autoreglage::Auto& a, const Source& source, int bloc)
{
    using orvanel::autoreglage::Auto;
    const auto limite = (juce::int64) std::ceil (Auto::limiteEcouteMs / 1000.0 * source.frequence);
    juce::AudioBuffer<float> memoire (source.canaux, bloc);
    juce::int64 joue = 0, position = 0;
    // A stream: what was kept of it (all of it when it ended there).
    const auto longueur = source.enFlux() ? source.garde : source.longueur;
    while (longueur > 0 && joue < limite && a.positionActuelle() < a.longueurCapture())
    {
        const int n = (int) std::min ({ (juce::int64) bloc, longueur - position, limite - joue });
        juce::AudioBuffer<float> vue (memoire.getArrayOfWritePointers(), source.canaux, n);
        if (! source.lire (vue, position, n))
            throw Erreur ("lecture interrompue à la trame " + std::to_string (position) + " : "
                          + chemins::court (*source.chemin));
        a.ecouter (vue);
        joue += n;
        position += n;
        if (position >= longueur)
            position = 0;
    }
}

// Runs the processor's own Auto controller on the input: a click, the file looped
// into its capture, the same analysis on its worker, and its result applied to the
// parameters as host gestures. Returns the message and the values now set.
juce::var reglerAuto (ReverbeProcessor& p, const Source& source, const Options& o)
{
    using orvanel::autoreglage::Auto;

    const int bloc = o.blocHote();
    disposer (p, source.canaux);
    p.setRateAndBufferSizeDetails (source.frequence, bloc);
    p.prepareToPlay (source.frequence, bloc);
    if (o.tempo)
        p.poserTempoHote (*o.tempo);
    if (o.piste)
    {
        juce::AudioProcessor::TrackProperties proprietes;
        proprietes.name = juce::String::fromUTF8 (o.piste->c_str());
        p.updateTrackProperties (proprietes);
    }

    auto& a = p.autoReglage();
    a.clic (p.parametres());
    if (a.etatActuel() != Auto::ecoute)
        throw Erreur (a.messageActuel().toStdString());

    ecouterEnBoucle (a, source, bloc);
    const double entenduS = a.positionActuelle() / source.frequence;
    if (entenduS < Auto::minimumEntenduS)
    {
        a.clic (p.parametres()); // stops listening
        const auto quoi = ! source.chemin ? u8 ("dans la démo") : u8 ("dans ce fichier");
        throw Erreur ((entenduS <= 0.0 ? u8 ("Auto : rien d'audible ") + quoi + u8 (" (tout est sous -60 dBFS)")
                                       : u8 ("Auto : à peine ") + nombreFr (std::floor (entenduS * 10.0) / 10.0)
                                             + u8 (" s audible ") + quoi)
                          .toStdString()
                      + " ; il en faut " + nombreFr (Auto::minimumEntenduS).toStdString() + ".");
    }

    if (a.conclure (600000.0) != Auto::applique)
        throw Erreur (a.etatActuel() == Auto::echec ? a.messageActuel().toStdString()
                                                    : u8 ("Auto : le calcul a échoué.").toStdString());

    auto* valeurs = new juce::DynamicObject();
    for (const auto& [id, demandee] : a.dernierResultat().valeurs)
        if (auto* param = p.parametres().getParameter (id))
            valeurs->setProperty (id, arrondi (valeurPlaine (*param), 4));

    auto* j = new juce::DynamicObject();
    j->setProperty ("message", a.messageActuel());
    j->setProperty ("valeurs", juce::var (valeurs));
    j->setProperty ("entendu_s", arrondi (entenduS, 3));
    return juce::var (j);
}

// Auto's values are set; the --set values of the command line now go over them.
// Returns the overridden ones, as {id, auto, demande} objects, and their text.
juce::var reappliquerReglages (ReverbeProcessor& p, const Options& o, juce::var& resultatAuto, juce::StringArray& notes)
{
    juce::Array<juce::var> remplacees;
    const auto& valeursAuto = resultatAuto["valeurs"];
    for (const auto& [nom, texte] : o.reglages)
    {
        auto [param, demandee] = regler (p, nom, texte);
        const auto id = idParametre (*param);
        if (! valeursAuto.hasProperty (id))
            continue;
        const float deAuto = (float) (double) valeursAuto[juce::Identifier (id)];
        const float effective = valeurPlaine (*param);
        if (std::abs (effective - deAuto) < 1e-4f)
            continue;
        auto* r = new juce::DynamicObject();
        r->setProperty ("id", id);
        r->setProperty ("auto", arrondi (deAuto, 4));
        r->setProperty ("demande", arrondi (effective, 4));
        remplacees.add (juce::var (r));
        std::string reglage = nom;
        reglage.append ("=").append (texte);
        notes.add ("Auto : " + id + " " + texteValeur (*param, deAuto) + u8 (" remplacé par ")
                   + texteValeur (*param, effective) + " (--set " + juce::String::fromUTF8 (reglage.c_str()) + ")");
    }
    resultatAuto.getDynamicObject()->setProperty ("remplacees", remplacees);
    return resultatAuto;
}

// Notes on --set values the parameter rounded to its step, and on a free pre-delay
// that the sync setting overrides.
void noterArrondis (ReverbeProcessor& p, const Options& o, juce::StringArray& notes)
{
    for (size_t i = 0; i < o.reglages.size(); ++i)
    {
        const auto& [nom, texte] = o.reglages[i];
        auto* param = trouverParametre (p, juce::String::fromUTF8 (nom.c_str()));
        const bool remplaceApres = std::any_of (
            o.reglages.begin() + (long) i + 1, o.reglages.end(),
            [&] (const auto& r) { return trouverParametre (p, juce::String::fromUTF8 (r.first.c_str())) == param; });
        if (param == nullptr || remplaceApres)
            continue;
        const auto lecture = lireValeur (*param, juce::String::fromUTF8 (texte.c_str()));
        const float effective = valeurPlaine (*param);
        const auto label = param->getLabel().isEmpty() ? juce::String() : " " + param->getLabel();
        if (lecture.valeur && std::abs (*lecture.valeur - effective) > 1e-5f * std::max (1.0f, std::abs (effective)))
            notes.add ("--set " + juce::String::fromUTF8 (nom.c_str()) + "=" + juce::String::fromUTF8 (texte.c_str())
                       + " : " + nombreFr (*lecture.valeur) + label + u8 (" arrondi à ") + nombreFr (effective) + label
                       + u8 (" (pas de ") + nombreFr (param->getNormalisableRange().interval) + label + ")");
    }
    auto* synchro = trouverParametre (p, "synchro");
    auto* predelai = trouverParametre (p, "predelai");
    const bool predelaiDemande = std::any_of (
        o.reglages.begin(), o.reglages.end(),
        [&] (const auto& r) { return trouverParametre (p, juce::String::fromUTF8 (r.first.c_str())) == predelai; });
    if (synchro != nullptr && predelaiDemande && juce::roundToInt (valeurPlaine (*synchro)) > 0)
        notes.add (u8 ("pré-délai libre ignoré : la synchro est sur ")
                   + texteValeur (*synchro, valeurPlaine (*synchro)));
}

} // namespace

void listerParametres (ReverbeProcessor& p, bool json, std::string& texte)
{
    juce::Array<juce::var> liste;
    juce::String lignes;
    std::vector<std::vector<juce::String>> colonnes;

    for (auto* brut : p.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (brut);
        if (param == nullptr)
            continue;
        const auto& r = param->getNormalisableRange();
        const float defaut = param->convertFrom0to1 (param->getDefaultValue());
        const float actuelle = valeurPlaine (*param);

        if (json)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("id", idParametre (*param));
            o->setProperty ("nom", param->getName (1024));
            o->setProperty ("min", arrondi (r.start));
            o->setProperty ("max", arrondi (r.end));
            o->setProperty ("unite", param->getLabel());
            if (auto* choix = dynamic_cast<juce::AudioParameterChoice*> (param))
            {
                juce::Array<juce::var> noms;
                for (auto& c : choix->choices)
                    noms.add (c);
                o->setProperty ("choix", noms);
            }
            o->setProperty ("defaut", arrondi (defaut));
            o->setProperty ("valeur", arrondi (actuelle));
            o->setProperty ("texte", texteValeur (*param, actuelle));
            liste.add (juce::var (o));
        }
        else
        {
            colonnes.push_back ({ idParametre (*param), param->getName (1024), plageFr (*param),
                                  u8 ("défaut ") + texteValeur (*param, defaut),
                                  "valeur " + texteValeur (*param, actuelle) });
        }
    }

    // Each column as wide as its longest entry, two spaces between columns.
    std::vector<int> largeurs;
    for (const auto& ligne : colonnes)
        for (size_t i = 0; i < ligne.size(); ++i)
        {
            largeurs.resize (std::max (largeurs.size(), ligne.size()), 0);
            largeurs[i] = std::max (largeurs[i], ligne[i].length());
        }
    for (const auto& ligne : colonnes)
    {
        juce::String l;
        for (size_t i = 0; i < ligne.size(); ++i)
            l << ligne[i].paddedRight (' ', largeurs[i] + 2);
        lignes << l.trimEnd() << "\n";
    }

    if (json)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("parametres", liste);
        texte = juce::JSON::toString (juce::var (o), true).toStdString() + "\n";
    }
    else
    {
        texte = lignes.toStdString();
    }
}

// The state file (--state-out), written to a temporary file beside its target and renamed.
void enregistrerEtat (ReverbeProcessor& p, const Options& o, const std::filesystem::path& cible)
{
    if (! o.etatSortie)
        return;
    juce::MemoryBlock etat;
    p.getStateInformation (etat);
    chemins::Temporaire tmp (cible, "le fichier d'état");
    tmp.ecrire (etat.getData(), etat.getSize());
    tmp.remplacer();
}

void garderPourAuto (Source& source, juce::StringArray& notes)
{
    using orvanel::autoreglage::Auto;
    const auto ecoute = (juce::int64) std::ceil (Auto::limiteEcouteMs / 1000.0 * source.frequence);
    const auto possible = AUTO_MEMOIRE_MAX / (juce::int64) (sizeof (float) * (size_t) source.lecteur->canaux());
    source.garderDebut (std::min (ecoute, possible));
    if (source.garde < ecoute && ! source.lecteur->finie())
        notes.add (u8 ("Auto n'a écouté que les ")
                   + nombreFr (std::floor ((double) source.garde / source.frequence * 10.0) / 10.0)
                   + u8 (" premières secondes de l'entrée standard (un flux ne se relit pas et n'est gardé en mémoire "
                         "que jusqu'à 64 Mo)"));
}

// The settings of this file: state, --set, then Auto and --set again over it.
juce::var reglerPourFichier (ReverbeProcessor& p, const Options& o, const Source& source, juce::StringArray& notes)
{
    appliquerReglages (p, o);
    juce::var resultatAuto;
    if (o.autoReglage)
    {
        resultatAuto = reglerAuto (p, source, o);
        reappliquerReglages (p, o, resultatAuto, notes);
    }
    noterArrondis (p, o, notes);
    enregistrerPrereglage (p, o);
    return resultatAuto;
}

// The preset --preset names, its name and values: factory presets first, then the
// user's, matched as people type names.
namespace
{
struct Choisi
{
    std::string nom;
    prereglages::Valeurs valeurs;
    bool personnel = false;
};

Choisi prereglageChoisi (const std::string& saisi)
{
    const auto perso = prereglages::utilisateur::lister (prereglages::utilisateur::dossier());
    std::vector<std::vector<std::string>> candidats;
    for (const auto& pr : prereglages::liste())
        candidats.push_back ({ pr.nom });
    for (const auto& pr : perso.prereglages)
        candidats.push_back ({ pr.nom.toStdString() });
    const auto r = noms::chercher (saisi, candidats);
    if (r.indice < 0)
        throw Erreur (std::string (r.ambigu ? "préréglage ambigu « " : "préréglage inconnu « ")
                      + chemins::abrege (saisi) + " » ; "
                      + (r.proches.empty() ? std::string() : noms::suggestion (r.proches) + " ; ")
                      + "voir --list-presets");
    const auto usine = prereglages::liste().size();
    if ((size_t) r.indice < usine)
        return { prereglages::liste()[(size_t) r.indice].nom,
                 prereglages::valeurs (prereglages::liste()[(size_t) r.indice]) };
    const auto& pr = perso.prereglages[(size_t) r.indice - usine];
    return { pr.nom.toStdString(), pr.valeurs, true };
}
} // namespace

std::string nomPrereglage (const std::string& saisi, bool* personnel)
{
    auto choisi = prereglageChoisi (saisi);
    if (personnel != nullptr)
        *personnel = choisi.personnel;
    return std::move (choisi.nom);
}

void appliquerReglages (ReverbeProcessor& p, const Options& o)
{
    // A preset moves the parameters as a host's automation does; 100 % Wet it may switch on, never off.
    if (o.prereglage)
        prereglages::appliquer (p.parametres(), prereglageChoisi (*o.prereglage).valeurs);
    if (o.etatEntree)
        restaurerEtat (p, *o.etatEntree);
    for (const auto& [nom, valeur] : o.reglages)
        regler (p, nom, valeur);
}

void verifierPrereglageAEnregistrer (const Options& o)
{
    if (! o.enregistrerPrereglage)
        return;
    // The bytes of the command line, so that a name that is not UTF-8 is refused as such.
    if (const auto refus = prereglages::utilisateur::refusNom (*o.enregistrerPrereglage); refus.isNotEmpty())
        throw Erreur ("--save-preset : " + refus.toStdString());
    const auto nom = juce::String::fromUTF8 (o.enregistrerPrereglage->c_str());
    const auto f = prereglages::utilisateur::fichier (prereglages::utilisateur::dossier(), nom);
    if (prereglages::utilisateur::present (f) && ! o.forcer)
        throw Erreur (u8 ("--save-preset : le préréglage « ").toStdString() + *o.enregistrerPrereglage
                      + u8 (" » existe déjà (").toStdString()
                      + prereglages::utilisateur::visible (f.getFullPathName().toStdString()).toStdString()
                      + ") ; --force le remplace");
}

void enregistrerPrereglage (ReverbeProcessor& p, const Options& o)
{
    if (! o.enregistrerPrereglage)
        return;
    const auto nom = juce::String::fromUTF8 (o.enregistrerPrereglage->c_str());
    const auto dossier = prereglages::utilisateur::dossier();
    juce::MemoryBlock etat;
    p.getStateInformation (etat);
    const auto erreur = prereglages::utilisateur::enregistrer (dossier, nom, etat, o.forcer);
    // Another save of the same name may have come first since the check above.
    if (erreur.isNotEmpty())
        throw Erreur ("--save-preset : " + erreur.toStdString()
                      + (erreur.endsWith (u8 ("existe déjà")) ? " ; --force le remplace" : ""));
    if (! o.silencieux)
        std::cerr << u8 ("préréglage « ") << *o.enregistrerPrereglage << u8 (" » enregistré : ")
                  << prereglages::utilisateur::fichier (dossier, nom).getFullPathName() << std::endl;
}
} // namespace rendu

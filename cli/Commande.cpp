// The command as the options ask it: the help, the version, the preset listing, a preset
// saved alone, the pictures alone, or the renders (one file or a batch), and the exit code.

#include "Commande.h"
#include "Lot.h"
#include "Reglages.h"
#include "Reponse.h"
#include "Texte.h"
#include "processeur/PluginProcessor.h"
#include "prereglages/Prereglages.h"
#include "prereglages/PrereglagesUtilisateur.h"

#include <iostream>

namespace rendu
{
namespace
{
// Factory presets, then the user's, each marked ("usine", "perso"); user files that
// cannot be read are named on standard error.
void listerPrereglages (bool json)
{
    const auto dossier = prereglages::utilisateur::dossier();
    const auto perso = prereglages::utilisateur::lister (dossier);
    for (const auto& ignore : perso.ignores)
        std::cerr << "nimbra-render: avertissement : " << u8 ("préréglage ignoré ") << ignore << std::endl;
    if (json)
    {
        juce::Array<juce::var> liste;
        for (const auto& pr : prereglages::liste())
        {
            auto* j = new juce::DynamicObject();
            j->setProperty ("nom", juce::String::fromUTF8 (pr.nom));
            j->setProperty ("origine", "usine");
            j->setProperty ("description", juce::String::fromUTF8 (pr.description));
            liste.add (juce::var (j));
        }
        for (const auto& pr : perso.prereglages)
        {
            auto* j = new juce::DynamicObject();
            j->setProperty ("nom", pr.nom);
            j->setProperty ("origine", "perso");
            j->setProperty ("fichier", pr.fichier.getFullPathName());
            liste.add (juce::var (j));
        }
        chemins::ecrireStandard (juce::JSON::toString (juce::var (liste), true).toStdString() + "\n");
        return;
    }
    std::string texte;
    for (const auto& pr : prereglages::liste())
        texte += std::string ("usine  ") + pr.nom + " — " + pr.description + "\n";
    // One line each whatever the names and the folder hold: lister leaves out names with
    // control characters, the path is shown escaped.
    for (const auto& pr : perso.prereglages)
        texte += "perso  " + pr.nom.toStdString() + " — "
                 + prereglages::utilisateur::visible (pr.fichier.getFullPathName().toStdString()).toStdString() + "\n";
    chemins::ecrireStandard (texte);
}

// --save-preset with no input: the settings are kept, nothing is rendered.
int enregistrerSeulement (const Options& o)
{
    ReverbeProcessor p;
    appliquerReglages (p, o);
    enregistrerPrereglage (p, o);
    return 0;
}

int executerSansBilan (const Options& o)
{
    if (o.aide)
    {
        chemins::ecrireStandard (texteAide());
        return 0;
    }
    if (o.version)
    {
        chemins::ecrireStandard (std::string ("nimbra-render ") + JucePlugin_VersionString + "\n");
        return 0;
    }
    if (o.listerPrereglages)
    {
        listerPrereglages (o.json);
        return 0;
    }
    try
    {
        Entrees entrees (o.entrees.begin(), o.entrees.end());
        const bool imagesSeules = entrees.empty() && (o.reponse || o.courbes) && ! o.listerParametres;
        if (entrees.empty() && ! imagesSeules)
            entrees.emplace_back(); // the demo
        verifierPrereglageAEnregistrer (o);
        if (o.enregistrerPrereglage && o.entrees.empty() && ! o.autoReglage && ! o.reponse && ! o.courbes
            && ! o.listerParametres)
            return enregistrerSeulement (o);
        verifierLot (o, entrees, imagesSeules);
        if (imagesSeules)
        {
            Bilan b;
            ajouterImages (o, b);
            if (o.json || ! o.silencieux)
                chemins::ecrireStandard (o.json ? juce::JSON::toString (b.json, true).toStdString() + "\n" : b.texte);
            return 0;
        }
        return lancer (o, entrees);
    }
    catch (const Erreur& e)
    {
        std::cerr << "nimbra-render: " << e.what() << std::endl;
        return 1;
    }
    catch (const std::exception& e)
    {
        std::cerr << "nimbra-render: erreur inattendue : " << e.what() << std::endl;
        return 1;
    }
}
} // namespace

int executer (const Options& o)
{
    const int code = executerSansBilan (o);
    // A closed standard output (a pipe whose reader left) stopped no render; it is said
    // once, at the end, and the exit code says that something failed. With -o - the
    // audio's copy has said it already.
    if (const int erreur = chemins::erreurStandard(); erreur != 0 && ! (o.sortieStandard() && code != 0))
    {
        std::cerr << "nimbra-render: sortie standard : " << chemins::raison (erreur) << std::endl;
        return 1;
    }
    return code;
}
} // namespace rendu

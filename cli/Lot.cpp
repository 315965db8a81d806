// The run as a whole: checks that hold for every file, then the files rendered by a
// pool of threads (each render with its own processor, nothing shared but the
// progress bar), then what is printed.

#include "Reponse.h"
#include "Rendu.h"
#include "Texte.h"
#include "Valeurs.h"
#include "processeur/PluginProcessor.h"
#include "processeur/Prereglages.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rendu
{
namespace
{
using Entrees = std::vector<std::optional<std::string>>;

// Files rendered at once: --jobs, else one per core; never more than the files.
int nbTaches (const Options& o, size_t nbFichiers)
{
    const int coeurs = (int) std::max (1u, std::thread::hardware_concurrency());
    return (int) std::min ((size_t) o.taches.value_or (coeurs), std::max ((size_t) 1, nbFichiers));
}

std::string nomCourt (const std::optional<std::string>& entree)
{
    return entree ? *entree : u8 ("démo intégrée").toStdString();
}

// What holds for the whole run, checked once before any file is read: the settings
// can be read, the output folder exists (made if needed), no two renders write the
// same file and no render writes over another's input.
void verifierLot (const Options& o, const Entrees& entrees)
{
    {
        ReverbeProcessor essai;
        appliquerReglages (essai, o);
    }
    verifierImages (o);
    for (size_t i = 0; i < entrees.size() && ! o.simulation; ++i)
        for (size_t k = 0; k < entrees.size(); ++k)
        {
            const auto cible = cibleAudio (o, entrees[i]);
            if (k == 0 && ! o.listerParametres)
                formatSortie (o, cible);
            if (k > i && memeFichier (cible, cibleAudio (o, entrees[k])))
                throw Erreur ("deux entrées écriraient le même fichier " + cible.getFullPathName().toStdString() + " : "
                              + nomCourt (entrees[i]) + " et " + nomCourt (entrees[k]));
            if (k != i && entrees[k] && memeFichier (cible, fichierDepuis (*entrees[k])))
                throw Erreur ("la sortie de " + nomCourt (entrees[i]) + " remplacerait l'entrée "
                              + nomCourt (entrees[k]));
        }
    if (o.dossier && ! o.simulation && ! o.listerParametres)
    {
        const auto d = fichierDepuis (*o.dossier);
        if (d.existsAsFile())
            throw Erreur ("-d attend un dossier, c'est un fichier : " + d.getFullPathName().toStdString());
        if (! d.isDirectory() && ! d.createDirectory())
            throw Erreur ("impossible de créer le dossier de sortie : " + d.getFullPathName().toStdString());
    }
}

struct Issue
{
    std::optional<Bilan> bilan;
    std::string erreur;
};

// Renders every input on `taches` threads; each file's summary or error is printed as
// it ends when the run is a batch.
std::vector<Issue> rendreTout (const Options& o, const Entrees& entrees, Progression& progression)
{
    std::vector<Issue> issues (entrees.size());
    std::atomic<size_t> suivant { 0 };
    const bool lot = entrees.size() > 1;

    auto travailler = [&]
    {
        for (size_t i = suivant++; i < entrees.size(); i = suivant++)
        {
            try
            {
                issues[i].bilan = rendreFichier (o, entrees[i], (int) i, progression);
            }
            catch (const Erreur& e)
            {
                issues[i].erreur = e.what();
            }
            catch (const std::exception& e)
            {
                issues[i].erreur = "erreur inattendue : " + std::string (e.what());
            }
            progression.fichierFini ((int) i);
            if (! lot)
                continue;
            if (! issues[i].erreur.empty())
                progression.ecrire ("nimbra-render: " + nomCourt (entrees[i]) + " : " + issues[i].erreur + "\n", false);
            else if (! o.json && ! o.silencieux)
                progression.ecrire (issues[i].bilan->texte, true);
        }
    };

    std::vector<std::thread> fils;
    for (int t = 1; t < nbTaches (o, entrees.size()); ++t)
        fils.emplace_back (travailler);
    travailler();
    for (auto& f : fils)
        f.join();
    return issues;
}

void listerPrereglages (bool json)
{
    if (json)
    {
        juce::Array<juce::var> liste;
        for (const auto& pr : prereglages::liste())
        {
            auto* j = new juce::DynamicObject();
            j->setProperty ("nom", juce::String::fromUTF8 (pr.nom));
            j->setProperty ("description", juce::String::fromUTF8 (pr.description));
            liste.add (juce::var (j));
        }
        std::cout << juce::JSON::toString (juce::var (liste), true).toStdString() << std::endl;
        return;
    }
    for (const auto& pr : prereglages::liste())
        std::cout << pr.nom << " — " << pr.description << "\n";
    std::cout.flush();
}

int lancer (const Options& o, const Entrees& entrees)
{
    const double debut = juce::Time::getMillisecondCounterHiRes();
    Progression progression (! o.silencieux && ! o.listerParametres && ! o.simulation && ::isatty (STDERR_FILENO) == 1,
                             (int) entrees.size());
    auto issues = rendreTout (o, entrees, progression);
    progression.terminer();
    if (entrees.size() == 1 && issues[0].bilan && (o.reponse || o.courbes) && ! o.listerParametres && ! o.simulation)
        ajouterImages (o, *issues[0].bilan);

    const auto echecs =
        (size_t) std::count_if (issues.begin(), issues.end(), [] (const Issue& i) { return ! i.bilan; });
    if (entrees.size() == 1)
    {
        if (! issues[0].bilan)
        {
            std::cerr << "nimbra-render: " << issues[0].erreur << std::endl;
            return 1;
        }
        if (o.json && ! o.listerParametres)
            std::cout << juce::JSON::toString (issues[0].bilan->json, true).toStdString() << std::endl;
        else if (! o.silencieux || o.listerParametres)
            std::cout << issues[0].bilan->texte << std::flush;
        return 0;
    }

    if (o.json)
    {
        juce::Array<juce::var> liste;
        for (size_t i = 0; i < issues.size(); ++i)
        {
            if (issues[i].bilan)
            {
                liste.add (issues[i].bilan->json);
                continue;
            }
            auto* e = new juce::DynamicObject();
            e->setProperty ("entree", fichierDepuis (*entrees[i]).getFullPathName());
            e->setProperty ("erreur", juce::String::fromUTF8 (issues[i].erreur.c_str()));
            liste.add (juce::var (e));
        }
        std::cout << juce::JSON::toString (juce::var (liste), true).toStdString() << std::endl;
    }
    else if (! o.silencieux)
    {
        const double s = (juce::Time::getMillisecondCounterHiRes() - debut) / 1000.0;
        std::cout << "lot : " << issues.size() << " fichiers, " << issues.size() - echecs
                  << (issues.size() - echecs > 1 ? " rendus" : " rendu")
                  << (echecs > 0 ? ", " + std::to_string (echecs) + u8 (" en échec").toStdString() : std::string())
                  << ", " << nombreFr (s, 2) << " s (" << nbTaches (o, entrees.size())
                  << u8 (" tâches en parallèle)").toStdString() << std::endl;
    }
    return echecs > 0 ? 1 : 0;
}
} // namespace

int executer (const Options& o)
{
    if (o.aide)
    {
        std::cout << texteAide();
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
        verifierLot (o, entrees);
        if (imagesSeules)
        {
            Bilan b;
            ajouterImages (o, b);
            if (o.json || ! o.silencieux)
                std::cout << (o.json ? juce::JSON::toString (b.json, true).toStdString() + "\n" : b.texte)
                          << std::flush;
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
} // namespace rendu

// The renders of one run: checks that hold for every file, then the files rendered by a
// pool of threads (each render with its own processor, nothing shared but the
// progress bar), then what is printed.

#include "Lot.h"
#include "FormatSortie.h"
#include "Reglages.h"
#include "Rendu.h"
#include "Reponse.h"
#include "Texte.h"
#include "Valeurs.h"
#include "processeur/PluginProcessor.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rendu
{
namespace
{
// Files rendered at once: --jobs, else one per core; never more than the files.
int nbTaches (const Options& o, size_t nbFichiers)
{
    const int coeurs = (int) std::max (1u, std::thread::hardware_concurrency());
    return (int) std::min ((size_t) o.taches.value_or (coeurs), std::max ((size_t) 1, nbFichiers));
}

// An input as named in messages: as given, cut after 80 characters.
std::string nomCourt (const std::optional<std::string>& entree)
{
    return entree ? chemins::abrege (*entree) : u8 ("démo intégrée").toStdString();
}

// A file the run reads or writes, and what it is on disk.
struct Fichier
{
    std::string quoi;             // "la sortie", "le fichier d'entrée"
    std::filesystem::path chemin; // absolute
    chemins::Identite id;         // links followed
    std::optional<size_t> entree; // the input it is, or whose render it is
};

Fichier fichier (std::string quoi, const std::filesystem::path& chemin, std::optional<size_t> entree = {})
{
    return Fichier { std::move (quoi), chemin, chemins::identite (chemin), entree };
}

// The files this run reads: the inputs and --state-in.
std::vector<Fichier> fichiersLus (const Options& o, const Entrees& entrees)
{
    std::vector<Fichier> lus;
    for (size_t i = 0; i < entrees.size(); ++i)
        if (entrees[i] && *entrees[i] != "-")
            lus.push_back (fichier ("le fichier d'entrée", chemins::absolu (*entrees[i]), i));
    if (o.etatEntree)
        lus.push_back (fichier ("le fichier d'état lu (--state-in)", chemins::absolu (*o.etatEntree)));
    return lus;
}

// The files this run writes: each render's output, --state-out, --ir and --plot, those
// of them it really writes (--dry-run writes nothing, --list-params only the state).
std::vector<Fichier> fichiersEcrits (const Options& o, const Entrees& entrees, bool imagesSeules)
{
    std::vector<Fichier> ecrits;
    if (! o.simulation && ! o.listerParametres && ! imagesSeules)
        for (size_t i = 0; i < entrees.size(); ++i)
        {
            // Standard output is written through a file without a name: nothing to check.
            formatSortie (o, cibleAudio (o, entrees[i]));
            if (! o.sortieStandard())
                ecrits.push_back (fichier ("la sortie", cibleAudio (o, entrees[i]), i));
        }
    if (o.etatSortie && ! o.simulation && ! imagesSeules)
        ecrits.push_back (fichier ("le fichier d'état", chemins::absolu (*o.etatSortie)));
    if (! o.simulation && ! o.listerParametres)
    {
        verifierImages (o);
        if (o.reponse)
            ecrits.push_back (fichier (u8 ("la réponse impulsionnelle").toStdString(), chemins::absolu (*o.reponse)));
        if (o.courbes)
            ecrits.push_back (fichier ("le graphique", chemins::absolu (*o.courbes)));
    }
    return ecrits;
}

// No output is an input or another output, by identity: device and inode of an existing
// file (another spelling, a symbolic or hard link), the real path of a new one.
void verifierConflits (const Entrees& entrees, const std::vector<Fichier>& lus, const std::vector<Fichier>& ecrits)
{
    const bool lot = entrees.size() > 1;
    for (size_t s = 0; s < ecrits.size(); ++s)
    {
        const auto& f = ecrits[s];
        const auto nom = chemins::court (f.chemin);
        for (const auto& l : lus)
            if (f.id.meme (l.id))
                throw Erreur (lot && f.entree && l.entree
                                  ? "la sortie de " + nomCourt (entrees[*f.entree]) + " remplacerait l'entrée "
                                        + nomCourt (entrees[*l.entree])
                                  : f.quoi + " remplacerait " + l.quoi + " : " + nom);
        for (size_t t = 0; t < s; ++t)
            if (f.id.meme (ecrits[t].id))
                throw Erreur (f.entree && ecrits[t].entree
                                  ? "deux entrées écriraient le même fichier " + nom + " : "
                                        + nomCourt (entrees[*ecrits[t].entree]) + " et " + nomCourt (entrees[*f.entree])
                                  : ecrits[t].quoi + " et " + f.quoi + " sont le même fichier : " + nom);
    }
}

// One output: a regular file or nothing yet, in an existing folder (or -d's, made later),
// replaced only with --force.
void verifierCible (const Options& o, const Fichier& f, const std::filesystem::path& dossierLot)
{
    const auto nom = chemins::court (f.chemin);
    if (f.id.existe() && ! f.id.ordinaire())
        throw Erreur (f.quoi + " est " + chemins::nature (f.id)
                      + (S_ISDIR (f.id.type) ? std::string() : ", pas un fichier ordinaire") + " : " + nom);
    if (f.id.existe())
    {
        if (! o.forcer)
            throw Erreur (f.quoi + " existe déjà (--force pour le remplacer) : " + nom);
        return;
    }
    if (f.id.lien && f.id.erreur == ENOENT)
        throw Erreur (f.quoi + " est un lien symbolique sans cible : " + nom);
    if (f.id.erreur != ENOENT && f.id.erreur != ENOTDIR)
        throw Erreur ("écriture impossible pour " + f.quoi + " (" + chemins::raison (f.id.erreur) + ") : " + nom);
    const auto dossier = f.chemin.parent_path();
    if (f.entree && o.dossier && dossier == dossierLot)
        return;
    const auto d = chemins::identite (dossier);
    if (! d.existe() || ! S_ISDIR (d.type))
        throw Erreur ("dossier introuvable pour " + f.quoi + " : " + chemins::court (dossier));
}

// -d's folder made, then each folder written into takes a new file (a hidden one, created
// and removed), so that a folder that cannot be written is found before any audio.
void preparerDossiers (const std::vector<Fichier>& ecrits, const std::optional<std::filesystem::path>& dossierLot)
{
    if (dossierLot)
    {
        std::error_code ec;
        std::filesystem::create_directories (*dossierLot, ec);
        if (ec)
            throw Erreur ("impossible de créer le dossier de sortie (" + chemins::raison (ec.value())
                          + ") : " + chemins::court (*dossierLot));
    }
    std::vector<std::filesystem::path> essayes;
    for (const auto& f : ecrits)
    {
        const auto dossier = (f.id.existe() ? f.id.resolu : f.chemin).parent_path();
        if (std::find (essayes.begin(), essayes.end(), dossier) != essayes.end())
            continue;
        essayes.push_back (dossier);
        if (const int erreur = chemins::essaiEcriture (dossier))
            throw Erreur ("écriture impossible pour " + f.quoi + " dans " + chemins::court (dossier) + " : "
                          + (erreur == ENOENT ? std::string ("le dossier refuse les fichiers nouveaux")
                                              : chemins::raison (erreur)));
    }
}

// Every file written (the renders' outputs, --state-out, --ir, --plot) is checked before
// any audio is processed: against every input (--state-in included) and every other
// output, never anything but a regular file replaced, existing files only with --force,
// and each folder able to take a new file. -d's folder is made once everything else holds.
void verifierSorties (const Options& o, const Entrees& entrees, bool imagesSeules)
{
    const auto ecrits = fichiersEcrits (o, entrees, imagesSeules);
    if (ecrits.empty())
        return;

    // -d's folder as the renders' outputs name their folder ("rendus/" as "rendus").
    std::optional<std::filesystem::path> dossierLot;
    if (o.dossier)
    {
        dossierLot = (chemins::absolu (*o.dossier) / "x").parent_path();
        const auto d = chemins::identite (*dossierLot);
        if (d.existe() && ! S_ISDIR (d.type))
            throw Erreur ("-d attend un dossier, c'est " + chemins::nature (d) + " : " + chemins::court (*dossierLot));
    }

    verifierConflits (entrees, fichiersLus (o, entrees), ecrits);
    for (const auto& f : ecrits)
        verifierCible (o, f, dossierLot.value_or (std::filesystem::path()));
    preparerDossiers (ecrits, dossierLot);
}

// What holds for the whole run, checked once before any file is read: the state file
// can be reached (a loop of links is said to be one), the settings can be read, and
// every file written can be (verifierSorties).
} // namespace

void verifierLot (const Options& o, const Entrees& entrees, bool imagesSeules)
{
    // Closed when the program started (now /dev/null): said at once, before any render.
    if (chemins::fermeAuDepart (STDIN_FILENO)
        && std::any_of (entrees.begin(), entrees.end(), [] (const auto& e) { return e && *e == "-"; }))
        throw Erreur ("entrée standard fermée : rien à lire pour « - »");
    if (chemins::fermeAuDepart (STDOUT_FILENO) && o.sortieStandard())
        throw Erreur ("sortie standard : " + chemins::raison (EPIPE));
    if (o.etatEntree)
    {
        const auto chemin = chemins::absolu (*o.etatEntree);
        const auto id = chemins::identite (chemin);
        if (! id.existe() && id.erreur != ENOENT)
            throw Erreur ("fichier d'état illisible (" + chemins::raison (id.erreur)
                          + ") : " + chemins::court (chemin));
    }
    {
        ReverbeProcessor essai;
        appliquerReglages (essai, o);
    }
    verifierSorties (o, entrees, imagesSeules);
}

namespace
{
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

} // namespace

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
        // With the audio on standard output, the summary goes to standard error.
        const auto ecrire = [&] (const std::string& t)
        {
            if (o.sortieStandard())
                std::cerr << t << std::flush;
            else
                chemins::ecrireStandard (t);
        };
        if (o.json && ! o.listerParametres)
            ecrire (juce::JSON::toString (issues[0].bilan->json, true).toStdString() + "\n");
        else if (! o.silencieux || o.listerParametres)
            ecrire (issues[0].bilan->texte);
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
            e->setProperty ("entree", affichage (chemins::absolu (*entrees[i])));
            e->setProperty ("erreur", juce::String::fromUTF8 (issues[i].erreur.c_str()));
            liste.add (juce::var (e));
        }
        chemins::ecrireStandard (juce::JSON::toString (juce::var (liste), true).toStdString() + "\n");
    }
    else if (! o.silencieux)
    {
        const double s = (juce::Time::getMillisecondCounterHiRes() - debut) / 1000.0;
        chemins::ecrireStandard (
            "lot : " + std::to_string (issues.size()) + " fichiers, " + std::to_string (issues.size() - echecs)
            + (issues.size() - echecs > 1 ? " rendus" : " rendu")
            + (echecs > 0 ? ", " + std::to_string (echecs) + u8 (" en échec").toStdString() : std::string()) + ", "
            + nombreFr (s, 2).toStdString() + " s (" + std::to_string (nbTaches (o, entrees.size()))
            + u8 (" tâches en parallèle)").toStdString() + "\n");
    }
    return echecs > 0 ? 1 : 0;
}
} // namespace rendu

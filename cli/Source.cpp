// The input of a render: a file, standard input or the built-in demo.

#include "Source.h"
#include "Rendu.h"
#include "Texte.h"

#include "Demo.h"
#include "Valeurs.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace rendu
{
namespace
{
// Rate, channels and length from the reader, checked.
Source completerSource (Source s, const std::string& nom, bool stereo)
{
    s.frequence = s.lecteur->frequence();
    s.canaux = s.lecteur->canaux();
    s.longueur = s.lecteur->trames();
    s.avertissements = s.lecteur->avertissements();
    if (s.canaux < 1 || s.canaux > 2)
        throw Erreur (std::to_string (s.canaux) + " canaux dans " + nom
                      + " : seuls le mono et la stéréo sont acceptés");
    if (! (s.frequence >= 1000.0 && s.frequence <= 1536000.0))
        throw Erreur ("fréquence d'échantillonnage invalide (" + nombre (s.frequence).toStdString() + " Hz) : " + nom);
    if (stereo)
        s.canaux = 2;
    return s;
}


} // namespace

Source ouvrirSource (const std::optional<std::string>& entree, bool stereo)
{
    Source s;
    if (! entree)
    {
        s.demo = creerDemo();
        s.frequence = DEMO_FREQUENCE;
        s.canaux = s.demo.getNumChannels();
        s.longueur = s.demo.getNumSamples();
        return s;
    }

    if (*entree == "-")
    {
        // Standard input: a file redirected is read as any file; a pipe is decoded as it
        // comes, its length known once its end is read, never held whole in memory.
        s.chemin = std::filesystem::path ("-");
        try
        {
            s.lecteur = audio::Lecteur::ouvrirEntree (STDIN_FILENO);
        }
        catch (const audio::ErreurAudio& e)
        {
            throw Erreur (std::string (e.what()) + " : entrée standard");
        }
        return completerSource (std::move (s), "entrée standard", stereo);
    }

    s.chemin = chemins::absolu (*entree);
    const auto nom = chemins::court (*s.chemin);
    const auto id = chemins::identite (*s.chemin);
    if (! id.existe())
        throw Erreur (id.erreur != ENOENT ? "lecture impossible (" + chemins::raison (id.erreur) + ") : " + nom
                      : id.lien           ? "lien symbolique sans cible : " + nom
                                          : "fichier introuvable : " + nom);
    if (S_ISDIR (id.type))
        throw Erreur ("l'entrée est un dossier : " + nom);
    if (::access (s.chemin->c_str(), R_OK) != 0)
        throw Erreur ("lecture impossible (" + chemins::raison (errno) + ") : " + nom);

    try
    {
        s.lecteur = audio::Lecteur::ouvrir (s.chemin->string());
    }
    catch (const audio::ErreurAudio& e)
    {
        throw Erreur (std::string (e.what()) + " : " + nom);
    }

    return completerSource (std::move (s), nom, stereo);
}

} // namespace rendu

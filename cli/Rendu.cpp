#include "Rendu.h"
#include "Bilans.h"
#include "Boucle.h"
#include "FormatSortie.h"
#include "Reglages.h"
#include "Source.h"
#include "Texte.h"

#include "processeur/PluginProcessor.h"

namespace rendu
{
juce::File fichierDepuis (const std::string& chemin)
{
    // getChildFile returns an absolute path as it is, so the current folder counts for relative
    // ones only.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (chemin.c_str()));
}

juce::String affichage (const std::filesystem::path& p)
{
    return juce::String::fromUTF8 (chemins::texte (p).c_str());
}

Bilan rendreFichier (const Options& o, const std::optional<std::string>& entree, int indice, Progression& progression)
{
    auto source = ouvrirSource (entree, o.stereo);
    const auto avertir = [&]
    {
        for (const auto& a : source.avertissements)
            progression.ecrire ("nimbra-render: avertissement : " + a + " (" + chemins::court (*source.chemin) + ")\n",
                                false);
    };
    avertir();

    auto processeur = std::make_unique<ReverbeProcessor>();
    auto& p = *processeur;
    // Built by this program, the processor has no link; --link (one input) joins the
    // analyser as in a host: the blocks then go through on a thread of their own while
    // the message thread handles the link's messages.
    if (o.lien)
        p.demarrerLien();
    juce::StringArray notes;
    // Auto loops over its capture: of a stream, the part it may hear is kept in memory.
    if (o.autoReglage && source.enFlux())
        garderPourAuto (source, notes);
    const auto resultatAuto = reglerPourFichier (p, o, source, notes);
    if (o.autoReglage && o.simulation)
        return simulationAuto (o, source, resultatAuto, notes);

    // Every path was checked before any audio was processed (verifierSorties).
    const auto cible = cibleAudio (o, entree);
    const auto cibleEtat = o.etatSortie ? chemins::absolu (*o.etatSortie) : std::filesystem::path();

    Bilan b;
    if (o.listerParametres)
    {
        enregistrerEtat (p, o, cibleEtat);
        listerParametres (p, o.json, b.texte);
        return b;
    }

    const auto lu =
        source.lecteur != nullptr ? std::optional<audio::FormatLu> (audio::formatDe (*source.lecteur)) : std::nullopt;
    const auto format = formatSortie (o, cible, lu ? &*lu : nullptr);
    if (! format.note.empty())
        notes.add (juce::String::fromUTF8 (format.note.c_str()));
    // Standard output takes the render once complete, from a file no other process can reach.
    const auto tmpAudio = o.sortieStandard() ? std::make_unique<chemins::Temporaire> ("la sortie")
                                             : std::make_unique<chemins::Temporaire> (cible, "la sortie");
    auto ecrivain = ouvrirEcrivain (*tmpAudio, cible, source, format);

    const auto mesure = traiter (p, o, source, *ecrivain, format, *tmpAudio, indice, progression);
    if (! ecrivain->fermer()) // completes the header and closes the file
        tmpAudio->echec (ecrivain->erreurSysteme());
    ecrivain.reset();
    // A stream's length and faults are known once it has been read.
    if (source.enFlux())
    {
        source.longueur = source.lecteur->trames();
        source.avertissements = source.lecteur->avertissements();
        avertir();
    }
    if (mesure.nonFinis > 0)
        progression.ecrire ("nimbra-render: avertissement : " + std::to_string (mesure.nonFinis)
                                + " échantillons non finis produits, remplacés par des zéros\n",
                            false);
    if (const auto e = avertissementEcretage (mesure, format); ! e.empty())
        progression.ecrire ("nimbra-render: avertissement : " + e + " (" + chemins::court (cible) + ")\n", false);
    enregistrerEtat (p, o, cibleEtat);
    if (o.sortieStandard())
        tmpAudio->envoyerSurSortieStandard();
    else
        tmpAudio->remplacer();

    const Rendu r { o, source, p, cible, cibleEtat, mesure, format, resultatAuto, notes };
    p.getStateInformation (b.etat);
    b.frequence = source.frequence;
    b.json = bilanJson (r);
    b.texte = bilanTexte (r);
    return b;
}
} // namespace rendu

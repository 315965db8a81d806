#pragma once

// Read access to the engine's composition for its tests: what only the assembled
// engine shows (sizes chosen at preparation, what the tick derived from the settings).

#include "reverbe/Moteur.h"

namespace reverbe
{
struct MoteurInspecteur
{
    const Moteur& m;

    // One network line as the tests see it.
    struct Ligne
    {
        const float* tampon;
        double retard, retardNouveau;
        double cosPhase, sinPhase;
    };

    double frequence() const { return m.frequence; }
    const Memoire& lignes() const { return m.reseau.lignes(); }
    const Memoire& preDelai() const { return m.entree.memoire(); }
    const Memoire& premieres() const { return m.premieres.lignes(); }
    int longueurDiffuseur (int c, int j) const { return m.diffuseurs[c].longueur (j); }
    std::size_t memoireDiffuseur (int c, int j) const { return m.diffuseurs[c].memoire (j); }
    Ligne ligne (int k) const
    {
        const auto& r = m.reseau;
        return { r.lignes().ligne (k), r.retardActuel (k), r.retardVise (k), r.cosinus (k), r.sinus (k) };
    }
    const Moteur::Cibles& actuelles() const { return m.actuelles; }
    double secCible() const { return m.sortie.secVise(); }
    double humideCible() const { return m.sortie.humideVise(); }
    double sec() const { return m.sortie.secActuel(); }
    double humide() const { return m.sortie.humideActuel(); }
    double gainDucking() const { return m.ducking.gainActuel(); }
    double gainDuckingCible() const { return m.ducking.gainVise(); }
    double echelleActuelle() const { return m.echelleActuelle; }
    double fonduLignes() const { return m.fonduLignes; }
    double fonduPreDelai() const { return m.entree.avancement(); }
    int typeActuel() const { return reverbe::indice (m.typeActuel); }
    int nbPremieres() const { return m.premieres.nombre(); }
    int retardPremiere (int c, int t) const { return m.premieres.retard (c, t); }
    double gainPremiere (int c, int t) const { return m.premieres.gain (c, t); }
    int retardPreDelai() const { return m.entree.retardActuel(); }
    long long compteur() const { return m.compteur; }
    const Reglages& reglagesMoteur() const { return m.reglagesMoteur; }
    const CoefsSvf& coupeAigus() const { return m.entree.coupeAigus(); }
    double enveloppe() const { return m.ducking.niveau(); }
    bool auRepos() const { return m.auRepos(); }
    bool queueSeule() const { return m.queueSeule; }
    // For comparisons: the engine always takes its full path.
    static void interdireRepos (Moteur& moteur) { moteur.reposPermis = false; }
    // For comparisons: a faint tail rings on until it decays to exact zeros.
    static void interdireExtinction (Moteur& moteur) { moteur.extinctionPermise = false; }
};
} // namespace reverbe

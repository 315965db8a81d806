#pragma once

// Read access to the engine's private state for its tests.

#include "reverbe/Moteur.h"

namespace reverbe
{
struct MoteurInspecteur
{
    const Moteur& m;

    double frequence() const { return m.frequence; }
    int tailleLignes() const { return m.masqueLignes + 1; }
    int taillePreDelai() const { return m.masquePreDelai + 1; }
    int taillePremieres() const { return m.masquePremieres + 1; }
    std::size_t memoireLignes() const { return m.memoireLignes.size(); }
    std::size_t preDelai (int c) const { return m.preDelai[c].size(); }
    std::size_t lignesPremieres (int c) const { return m.lignesPremieres[c].size(); }
    int longueurDiffuseur (int c, int j) const { return m.longueursDiffuseurs[c][j]; }
    std::size_t memoireDiffuseur (int c, int j) const { return m.diffuseurs[c][j].size(); }
    const Moteur::Ligne& ligne (int k) const { return m.lignes[k]; }
    const float* debutLignes() const { return m.memoireLignes.data(); }
    const Moteur::Cibles& actuelles() const { return m.actuelles; }
    double secCible() const { return m.secCible; }
    double humideCible() const { return m.humideCible; }
    double sec() const { return m.sec; }
    double humide() const { return m.humide; }
    double gainDucking() const { return m.gainDucking; }
    double gainDuckingCible() const { return m.gainDuckingCible; }
    double echelleActuelle() const { return m.echelleActuelle; }
    double fonduLignes() const { return m.fonduLignes; }
    double fonduPreDelai() const { return m.fonduPreDelai; }
    int typeActuel() const { return m.typeActuel; }
    int nbPremieres() const { return m.nbPremieres; }
    int retardPremiere (int c, int t) const { return m.retardsPremieres[c][t]; }
    double gainPremiere (int c, int t) const { return m.gainsPremieres[c][t]; }
    int retardPreDelai() const { return m.retardPreDelai; }
    long long compteur() const { return m.compteur; }
    const Reglages& reglagesMoteur() const { return m.reglagesMoteur; }
    const Moteur::CoefsSvf& coupeAigus() const { return m.coupeAigus; }
    double enveloppe() const { return m.enveloppe; }
};
} // namespace reverbe

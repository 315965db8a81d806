#pragma once

// The reverb engine: input filters, pre-delay, allpass diffusion, early reflections
// from a tapped line and a 16-line feedback delay network with frequency-dependent
// decay. Standard library only; all arithmetic in double over float delay memories.

#include "Reglages.h"

#include <cstdint>
#include <vector>

namespace reverbe
{
// One row per reverb type: 0 Room, 1 Plate, 2 Hall, 3 Vocal.
struct Caractere
{
    const char* nom;
    double retardMinMs;     // shortest network delay before scaling
    double retardMaxMs;     // longest network delay before scaling
    double diffusion;       // gain of diffusers 1 and 2 at full strength
    double modulationMs;    // line modulation depth
    double vitesseHz;       // base modulation rate
    double rapportGraves;   // decay-time ratio of the lows (below 250 Hz)
    double rapportAigus;    // decay-time ratio of the highs (above amortiHz)
    double amortiHz;        // corner of the high damping shelf
    double niveauPremieres; // early-reflection output level
    std::int32_t nbPremieres; // number of early reflections (1: a single tap at 0 ms)
    double etalementMs;     // time span of the early reflections before scaling
    double niveauType;      // late-tail output level
};

static constexpr Caractere CARACTERES[4] = {
    { "Room",  14.0, 55.0,  0.7,  0.25, 0.9, 1.0,  0.55, 5000.0, 0.68, 16, 32.0, 0.907 },
    { "Plate", 12.0, 48.0,  0.78, 0.2,  1.1, 0.8,  0.8,  7500.0, 0.44, 1,  0.0,  1.094 },
    { "Hall",  24.0, 100.0, 0.68, 0.5,  0.5, 1.3,  0.45, 3500.0, 0.68, 24, 55.0, 1.359 },
    { "Vocal", 16.0, 62.0,  0.74, 0.35, 0.7, 0.65, 0.65, 5500.0, 0.46, 8,  24.0, 1.315 },
};

// Allpass lengths in milliseconds: six for the left chain, then six for the right,
// in processing order.
static constexpr double DIFFUSION_MS[12] = {
    4.771, 3.595, 12.735, 9.307, 19.31, 27.73,
    4.643, 3.391, 13.153, 8.851, 20.17, 26.39,
};

// The i-th shortest network delay goes to line ORDRE[i].
static constexpr std::int32_t ORDRE[16] = { 0, 9, 4, 13, 2, 11, 6, 15, 1, 8, 5, 12, 3, 10, 7, 14 };

class Moteur
{
public:
    // Control targets, computed by the tick and smoothed towards.
    struct Cibles
    {
        double lnDuree = 0.0;
        double rapportGraves = 1.0;
        double rapportAigus = 1.0;
        double lnAmorti = 0.0;
        double modulationMs = 0.0;
        double diffusion1 = 0.7;
        double diffusion2 = 0.6;
        double niveauPremieres = 0.5;
        double niveauType = 1.0;
        double lnCoupeGraves = 0.0;
        double lnCoupeAigus = 0.0;
        double compensation = 1.0;
    };

    struct CoefsSvf
    {
        double a1 = 0.0, a2 = 0.0, a3 = 0.0;
        double k = 1.4142135623730951;
    };

    struct EtatSvf
    {
        double ic1 = 0.0, ic2 = 0.0;
    };

    struct Ligne
    {
        float* tampon = nullptr;
        double retard = 100.0;
        double retardNouveau = 100.0;
        double gain = 0.0;
        double b0Graves = 1.0, b1Graves = 0.0, a1Graves = 0.0;
        double b0Aigus = 1.0, b1Aigus = 0.0, a1Aigus = 0.0;
        double etatGraves = 0.0, etatAigus = 0.0;
        double cosPhase = 1.0, sinPhase = 0.0;
        double cosPas = 1.0, sinPas = 0.0;
    };

    Moteur() = default;
    Moteur (const Moteur&) = delete;
    Moteur& operator= (const Moteur&) = delete;

    // Allocates and clears every memory for the given rate. The two ints are kept
    // for interface compatibility; callers pass the channel count in the first.
    void preparer (double frequenceEchantillonnage, int canaux, int inutilise = 0);

    // Processes n samples in place. Channel 1 is used when nbCanaux >= 2 and its
    // pointer is not null (stereo), otherwise the block runs in mono. The three
    // optional arrays receive, per sample, the input power, the wet output power
    // and the ducking reduction in dB.
    void traiter (float* const* canaux, int nbCanaux, int n, const Reglages& reglages,
                  float* puissanceEntree, float* puissanceReverbe, float* reductionDucking);

    static bool memes (const Cibles& a, const Cibles& b);

    bool estPret() const noexcept { return pret; }
    double frequenceActuelle() const noexcept { return frequence; }

private:
    friend struct MoteurInspecteur; // read-only access for the engine's tests

    void calculerTick (bool snap);

    // Ends a network crossfade: the new delays and taps become the ones in use.
    void installerNouveauxRetards() noexcept;

    // Processes samples [debut, fin) of one block, all between two ticks.
    template <bool stereo>
    void traiterSegment (float* gauche, float* droite, int debut, int fin,
                         float* puissanceEntree, float* puissanceReverbe, float* reductionDucking);

    double frequence = 48000.0;
    double lissage = 0.02;
    double coefCibles = 1.0;
    double coefCiblesLent = 1.0;
    double coefEchantillon = 1.0;
    bool pret = false;
    bool premier = true;
    bool enMouvement = false;
    Reglages reglagesMoteur;
    Cibles actuelles;
    Cibles visees;
    std::int32_t typeActuel = 1, typeNouveau = 1;
    double echelleActuelle = 1.0, echelleNouvelle = 1.0;
    double sec = 1.0, humide = 0.0;
    double secCible = 1.0, humideCible = 0.0;
    double largeur = 1.0, largeurCible = 1.0;
    double diffusion1Lisse = 0.7, diffusion2Lisse = 0.6;
    double profondeurDucking = 0.0;
    std::int64_t compteur = 0;
    CoefsSvf coupeGraves, coupeAigus;
    EtatSvf etatsCoupeGraves[2], etatsCoupeAigus[2];
    std::vector<float> preDelai[2];
    std::int32_t masquePreDelai = 0, ecriturePreDelai = 0;
    std::int32_t retardPreDelai = 0, retardPreDelaiNouveau = 0;
    double fonduPreDelai = 1.0, pasPreDelai = 1.0;
    std::vector<float> diffuseurs[2][6];
    std::int32_t longueursDiffuseurs[2][6] = {};
    std::int32_t positionsDiffuseurs[2][6] = {};
    std::vector<float> lignesPremieres[2];
    std::int32_t masquePremieres = 0, ecriturePremieres = 0;
    double profondeurPremieres = 0.0;
    std::int32_t retardsPremieres[2][24] = {};
    std::int32_t retardsPremieresNouveaux[2][24] = {};
    double gainsPremieres[2][24] = {};
    double gainsPremieresNouveaux[2][24] = {};
    std::int32_t nbPremieres = 1, nbPremieresNouveau = 1;
    std::vector<float> memoireLignes;
    Ligne lignes[16];
    std::int32_t masqueLignes = 0, ecritureLignes = 0;
    double fonduLignes = 1.0, pasLignes = 1.0;
    double profondeurModulation = 0.0;
    double enveloppe = 0.0;
    double reference = -200.0;
    double gainDucking = 1.0, gainDuckingCible = 1.0;
    double reductionDb = 0.0;
    double attaqueEnveloppe = 1.0, relacheEnveloppe = 1.0;
    double descenteGain = 1.0, remonteeGain = 1.0;
};
} // namespace reverbe

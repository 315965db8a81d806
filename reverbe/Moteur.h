#pragma once

// The reverb engine: input filters, pre-delay, allpass diffusion, early reflections
// from a tapped line and a 16-line feedback delay network with frequency-dependent
// decay. Standard library only; all arithmetic in double over float delay memories.
//
// Moteur composes small blocks, each with its own preparation, reset and processing
// of a run of samples: the input stage (cut filters and pre-delay), the two allpass
// chains, the early-reflection tap bank, the network (delay lines, damping bank,
// Hadamard feedback), ducking and the output stage. It runs the control tick every
// PERIODE_TICK samples and, in between, the blocks one after the other over runs of
// up to TRANCHE samples (Tranche.cpp).
//
// The blocks share their verbs: preparer (allocates, at a rate), effacer (clears),
// regler... (the tick's settings), traiter... (a run of samples) and avancerRepos (n
// samples of the idle path: positions and oscillators move, nothing is computed).

#include "Caracteres.h"
#include "Diffuseurs.h"
#include "Ducking.h"
#include "Entree.h"
#include "Premieres.h"
#include "Reglages.h"
#include "Reseau.h"
#include "Sortie.h"

#include <cstdint>

namespace reverbe
{
// The builds of the sample path, by the instruction set they need.
enum class Chemin
{
    portable,
    avx2,
    avx2Fma
};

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

    using CoefsSvf = reverbe::CoefsSvf;
    using EtatSvf = reverbe::EtatSvf;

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
    void traiter (float* const* canaux, int nbCanaux, int n, const Reglages& reglages, float* puissanceEntree,
                  float* puissanceReverbe, float* reductionDucking);

    static bool memes (const Cibles& a, const Cibles& b);

    bool estPret() const noexcept { return pret; }

    // The builds of the sample path a processor may run (Tranche.cpp). "avx2-fma" has
    // fused multiply-adds; on arm64 the portable build has them too ("neon-fma"), and
    // both give the same bits. "avx2" and the x86-64 portable build ("portable") round
    // every multiply and add on their own: the same bits as each other, within 1e-5
    // of full scale of the fused ones.
    static Chemin cheminProcesseur() noexcept; // the fastest this processor has
    static bool cheminPossible (Chemin c) noexcept;
    static bool fusionne (Chemin c) noexcept;
    static const char* nomChemin (Chemin c) noexcept;
    // The name of cheminProcesseur().
    static const char* cheminCalcul() noexcept;
    // Another build than the fastest (tests and benchmarks compare them): false, and
    // nothing changes, when the processor cannot run it.
    bool choisirChemin (Chemin c) noexcept;
    Chemin chemin() const noexcept { return chemin_; }
    double frequenceActuelle() const noexcept { return frequence; }

private:
    friend struct MoteurInspecteur;

    // The tick, every PERIODE_TICK samples: targets and their smoothing, then every block's
    // settings. snap (the first tick) jumps to the targets.
    void calculerTick (bool snap);
    // Returns false when the settings they come from did not change.
    bool viserCibles();
    void lisserCibles (bool snap);
    // Size scale and, when it or the type changed, new delays and taps (crossfaded in
    // unless snap).
    void reglerRetards (TypeReverbe type, bool snap);
    void nettoyer() noexcept;

    // Ends a network crossfade: the new delays and taps become the ones in use.
    void installerNouveauxRetards() noexcept;

    // The exact-zero idle path. Once the reverb's input and everything written to its
    // memories have been exact zeros for longer than the longest memory, with every
    // smoothing and crossfade settled, processing more silence can only give zeros:
    // a segment of silent input then only moves the oscillators and positions on.
    bool auRepos() const noexcept;
    // True when the last n samples stored in every memory are below `seuil` in absolute
    // value (below calcul::SEUIL_NUL: exact zeros).
    bool ecrituresSous (std::int32_t n, double seuil) const noexcept;
    // The same for the memories before the network (pre-delay, allpasses, reflections).
    bool ecrituresEntreeSous (std::int32_t n, double seuil) const noexcept;
    // After n samples of silent input: counts how long the stores have stayed faint and
    // exactly zero, and ends the tail (eteindre) once they stayed faint long enough.
    void suivreExtinction (std::int32_t n) noexcept;
    // The tail is over: every memory and state that holds signal goes to zero.
    void eteindre() noexcept;
    void avancerRepos (int debut, int fin, float* puissanceEntree, float* puissanceReverbe,
                       float* reductionDucking) noexcept;
    // The oscillators of n silent samples (defined with the sample path).
    template <Chemin jeu> void avancerRepos (int n) noexcept;
    // At each tick, what a build of the sample path works out for the whole tick
    // (defined with the sample path).
    template <Chemin jeu> void oscillerTick() noexcept;
    // action (jeu) for the chosen build, jeu a std::integral_constant<Chemin, ...>.
    template <typename Action> void surChemin (Action&& action);

    // Processes samples [debut, fin) of one block, all between two ticks. Defined in
    // Tranche.cpp, which is compiled once per build (portable; on x86-64 also AVX2, and
    // AVX2 with FMA); each build instantiates only its own.
    template <bool stereo, Chemin jeu>
    void segment (float* gauche, float* droite, int debut, int fin, float* puissanceEntree, float* puissanceReverbe,
                  float* reductionDucking);
    // Samples [debut, debut + n) of a segment at once, stage after stage; n is short
    // enough that no read of the run falls on what the run writes. enQueue: the
    // network alone (queueSeule).
    template <bool stereo, bool enQueue>
    void traiterTranche (float* gauche, float* droite, int debut, int n, float* puissanceEntree,
                         float* puissanceReverbe, float* reductionDucking);
    // The first stage of a run: inputs made safe, their power, the ducking envelope,
    // the diffusion gains and the input filters, sample by sample.
    template <bool stereo>
    void entrerTranche (const float* gauche, const float* droite, int debut, int n, float* puissanceEntree);
    // The last: ducking, width and mix, sample by sample.
    template <bool stereo>
    void sortirTranche (float* gauche, float* droite, int debut, int n, float* puissanceReverbe,
                        float* reductionDucking);

    double frequence = 48000.0;
    double lissage = 0.02;
    double coefCibles = 1.0;
    double coefCiblesLent = 1.0;
    double coefEchantillon = 1.0;
    bool pret = false;
    bool premier = true;
    bool enMouvement = false;
    Reglages reglagesMoteur;
    // The settings the targets and the size scale were last computed from.
    Reglages reglagesVises, reglagesEchelle;
    bool ciblesValides = false, echelleValide = false;
    double echelleVisee = 1.0;
    Cibles actuelles;
    Cibles visees;
    TypeReverbe typeActuel = TypeReverbe::plaque, typeNouveau = TypeReverbe::plaque;
    double echelleActuelle = 1.0, echelleNouvelle = 1.0;
    double profondeurDucking = 0.0;
    double profondeurModulation = 0.0;
    double reductionDb = 0.0;
    std::int64_t compteur = 0;
    double fonduLignes = 1.0, pasLignes = 1.0;
    std::int64_t nuls = 0;        // samples since the last non-zero input or store
    std::int64_t faibles = 0;     // samples since the last input or store above SEUIL_EXTINCTION
    std::int64_t nulsEntree = 0;  // samples since the last non-zero input or store before the network
    std::int64_t seuilEntree = 0; // the longest memory before the network
    // The input side at rest: the input is silent, the input filters hold exact zeros
    // and no pre-delay crossfade runs, and everything before the network has stored
    // only zeros for longer than its longest memory. A segment then runs the network
    // alone, the stages before it giving zeros (the tail of a reverb).
    bool queueSeule = false;
    std::int64_t seuilRepos = 0; // the longest memory
    bool reposPermis = true;
    bool extinctionPermise = true;
    Chemin chemin_ = cheminProcesseur();

    // The signals of one run, sample by sample (or line by line for the oscillators).
    struct Tampons
    {
        alignas (32) double entrees[2][TRANCHE];
        alignas (32) double filtres[2][TRANCHE];
        alignas (32) double signal[2][TRANCHE];
        alignas (32) double quatrieme[2][TRANCHE];
        alignas (32) double gains[3][TRANCHE];
        alignas (32) double premieres[2][TRANCHE];
        alignas (32) double sommes[2][TRANCHE];
        alignas (32) double fondus[TRANCHE];
        alignas (32) double sinus[Reseau::NB][TRANCHE];
        alignas (32) double cosinus[Reseau::NB][TRANCHE];
    };
    Tampons tampons {};

    EtageEntree entree;
    ChaineDiffusion diffuseurs[2];
    GainsDiffusion gainsDiffusion;
    BancPremieres premieres;
    Reseau reseau;
    Ducking ducking;
    EtageSortie sortie;
};
} // namespace reverbe

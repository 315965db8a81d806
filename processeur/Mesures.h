#pragma once

#include <atomic>
#include <cstdint>

// The processor's measurement feed, shared by three threads without a lock:
// - the audio thread notes each block's peak and gathers the engine's per-sample
//   measurements (input energy, reverb energy, ducking in dB) into 10 ms history
//   entries and into running sums;
// - the measurement sender takes the sums every period (echanger);
// - the editor reads the histories (compteur, entree).
// Nothing here allocates or blocks after construction.
class Mesures
{
public:
    // Entries of the 10 ms level histories (a power of two).
    static constexpr int TAILLE_HISTO = 1024;

    // One 10 ms history entry: input and reverb levels in dB (-120 for silence),
    // and the strongest ducking reduction in dB.
    struct Entree
    {
        float entree;
        float reverbe;
        float ducking;
    };

    // What echanger() takes: the peak and the sums since the previous call, the
    // number of samples summed, and the time since the input last sounded.
    struct Periode
    {
        float crete;
        double entree;
        double reverbe;
        double ducking;
        int64_t nombre;
        double depuisSonMs;
    };

    Mesures();

    // Audio thread. Restarts the entry being gathered, for 10 ms at `frequence`;
    // the histories are kept.
    void preparer (double frequence);

    // Audio thread. Raises the peak to the block's largest magnitude over
    // `nbCanaux` channels of `longueur` samples (none when nbCanaux is 0); a
    // non-finite peak counts as 0. Above -60 dBFS the input counts as sounding.
    void noterCrete (const float* const* canaux, int nbCanaux, int longueur);

    // Audio thread. Gathers `longueur` samples of the engine's measurements: every
    // completed 10 ms entry goes into the histories, and the samples into the
    // block's sums.
    void accumuler (const float* entree, const float* reverbe, const float* ducking, int longueur);

    // Audio thread. Adds the block's sums gathered since the previous call to the
    // shared sums, unless one of them is not finite, and starts the next block.
    void publier();

    // Writes the next history entry (the audio thread, or a test or benchmark
    // standing for it).
    void ajouter (float entree, float reverbe, float ducking);

    // Measurement sender: takes the peak and the sums, leaving 0 in their place.
    Periode echanger();

    // Any thread. Number of entries written, kept at or above TAILLE_HISTO once it
    // got there; the newest is entree (compteur() - 1), and at most TAILLE_HISTO
    // of them are kept.
    int compteur() const { return histoCompteur.load (std::memory_order_acquire); }

    // Any thread. History entry number `k` (taken modulo TAILLE_HISTO).
    Entree entree (int k) const
    {
        const int i = k & (TAILLE_HISTO - 1);
        return { histoEntree[i].load (std::memory_order_relaxed), histoReverbe[i].load (std::memory_order_relaxed),
                 histoDucking[i].load (std::memory_order_relaxed) };
    }

    // The clock of the last-sound time, in ms.
    static double maintenantMs();

private:
    // Samples of the 10 ms entry being gathered and of the current block
    // (audio thread only).
    struct Accumulateur
    {
        int blocMesure = 480;
        int compte = 0;
        double energieEntree = 0.0;
        double energieReverbe = 0.0;
        float duckingMax = 0.0f;
        double blocEntree = 0.0;
        double blocReverbe = 0.0;
        double blocDucking = 0.0;
        int64_t blocLongueur = 0;
    };

    Accumulateur accumulateur;

    std::atomic<double> dernierSonMs { 0.0 };
    std::atomic<float> crete { 0.0f };
    std::atomic<double> sommeEntree { 0.0 };
    std::atomic<double> sommeReverbe { 0.0 };
    std::atomic<double> sommeDucking { 0.0 };
    std::atomic<int64_t> nbMesures { 0 };
    std::atomic<float> histoEntree[TAILLE_HISTO];
    std::atomic<float> histoReverbe[TAILLE_HISTO];
    std::atomic<float> histoDucking[TAILLE_HISTO];
    std::atomic<int> histoCompteur { 0 };
};

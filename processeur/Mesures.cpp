/*
 * Measures the audio on the audio thread and hands the results to other threads through atomics.
 * noterCrete raises a shared peak; accumuler feeds the same per-sample values both into history
 * entries, which it closes through ajouter, and into plain block sums that stay private until
 * publier adds them to the shared ones. echanger empties the peak and the shared sums from another
 * thread, so their updates here must tolerate a value that drops to 0 at any moment. preparer sets
 * the entry length and must not run at the same time as accumuler or publier, since the
 * accumulator has no protection.
 */
#include "Mesures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The audio thread publishes its measurements through these without a lock.
static_assert (std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free
                   && std::atomic<int64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
               "measurement atomics must be lock-free");

// ajouter finds its slot with %, entree (k) with a mask: the two agree only for a power of two.
static_assert ((Mesures::TAILLE_HISTO & (Mesures::TAILLE_HISTO - 1)) == 0, "the history size must be a power of two");

namespace
{
// Adds x to an atomic sum; the audio thread is its only writer, the sender only
// exchanges it with 0.
void ajouterA (std::atomic<double>& somme, double x)
{
    // A failed exchange reloads `ancienne`, so when the sender has just put 0 there, x is added to
    // that 0 and not to a total already taken.
    double ancienne = somme.load();
    while (! somme.compare_exchange_weak (ancienne, ancienne + x))
    {
    }
}

// The largest of pic and the magnitudes of x[0..n). A NaN sample never compares
// greater, so it is passed over.
float plusGrandeAmplitude (const float* x, int n, float pic) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    // maxps (a, b) is a > b ? a : b lane by lane, the comparison written below.
    const __m128 sansSigne = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    // The running peak must stay the second operand of the maximum: that is the one returned when
    // a lane holds NaN.
    __m128 p = _mm_set1_ps (pic);
    for (; i + 4 <= n; i += 4)
        p = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i), sansSigne), p);
    alignas (16) float voies[4];
    _mm_store_ps (voies, p);
    for (const float v : voies)
        pic = pic < v ? v : pic;
#endif
    // The last 0 to 3 samples, or the whole block without SSE2.
    for (; i < n; ++i)
    {
        const float v = std::abs (x[i]);
        pic = pic < v ? v : pic;
    }
    return pic;
}
} // namespace

Mesures::Mesures()
{
    for (int i = 0; i < TAILLE_HISTO; ++i)
    {
        histoEntree[i].store (-120.0f);
        histoReverbe[i].store (-120.0f);
        histoDucking[i].store (0.0f);
    }
}

double Mesures::maintenantMs()
{
    using namespace std::chrono;
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}

void Mesures::preparer (double frequence)
{
    // 10 ms of samples, to the nearest (ties to even), at least one.
    const double echantillons = 0.01 * frequence;
    // Also drops block sums not yet published. At 44100 Hz the entry is 441 samples long, at 22050
    // Hz 220 (from 220.5). A NaN rate fails the test below and gives 1; a huge one is capped
    // before the cast, which would be undefined out of int's range.
    accumulateur = {};
    if (echantillons >= 1.0)
        accumulateur.blocMesure = echantillons < (double) std::numeric_limits<int>::max()
                                      ? (int) std::nearbyint (echantillons)
                                      : std::numeric_limits<int>::max();
    else
        accumulateur.blocMesure = 1;
}

void Mesures::noterCrete (const float* const* canaux, int nbCanaux, int longueur)
{
    float pic = 0.0f;
    for (int c = 0; c < nbCanaux; ++c)
        pic = plusGrandeAmplitude (canaux[c], longueur, pic);
    // NaN samples were already passed over, so this catches an infinite one, which discards the
    // whole block's peak.
    if (! std::isfinite (pic))
        pic = 0.0f;

    if (pic > 0.001f)
        dernierSonMs.store (maintenantMs());

    // Only ever raises the peak. If the sender takes it meanwhile, the retry compares with 0 and
    // this block counts in the new period.
    float ancienne = crete.load();
    while (pic > ancienne && ! crete.compare_exchange_weak (ancienne, pic))
    {
    }
}

void Mesures::accumuler (const float* entree, const float* reverbe, const float* ducking, int longueur)
{
    auto& a = accumulateur;
    // The inputs are already energies, hence no squaring and a factor of 10: a mean of 0.01 gives
    // -20 dB. The 1e-12 floor is -120 dB itself, and keeps log10 away from 0.
    auto niveau = [&a] (double energie)
    {
        const double moyenne = energie / (double) a.blocMesure;
        return std::isfinite (energie) && moyenne > 1e-12 ? (float) (10.0 * std::log10 (moyenne)) : -120.0f;
    };

    // Up to the end of each 10 ms entry at a time, the sums in locals (sample after
    // sample, in the same order as one at a time).
    double blocEntree = a.blocEntree, blocReverbe = a.blocReverbe, blocDucking = a.blocDucking;
    for (int j = 0; j < longueur;)
    {
        // `compte` is below blocMesure here, so a run never passes the end of an entry. With
        // 480-sample entries, 400 already gathered and 512 arriving, the runs are 80 samples,
        // which closes an entry, then 432 kept for the next call.
        const int fin = j + std::min (longueur - j, std::max (1, a.blocMesure - a.compte));
        double energieEntree = a.energieEntree, energieReverbe = a.energieReverbe;
        float duckingMax = a.duckingMax;
        for (int k = j; k < fin; ++k)
        {
            energieEntree += entree[k];
            energieReverbe += reverbe[k];
            // A NaN is passed over by this maximum but not by blocDucking, where it makes publier
            // drop the block.
            duckingMax = duckingMax < ducking[k] ? ducking[k] : duckingMax;
            blocEntree += entree[k];
            blocReverbe += reverbe[k];
            blocDucking += ducking[k];
        }
        a.compte += fin - j;
        j = fin;
        if (a.compte >= a.blocMesure)
        {
            ajouter (niveau (energieEntree), niveau (energieReverbe), duckingMax);
            a.compte = 0;
            a.energieEntree = 0.0;
            a.energieReverbe = 0.0;
            a.duckingMax = 0.0f;
        }
        else
        {
            a.energieEntree = energieEntree;
            a.energieReverbe = energieReverbe;
            a.duckingMax = duckingMax;
        }
    }
    a.blocEntree = blocEntree;
    a.blocReverbe = blocReverbe;
    a.blocDucking = blocDucking;
    a.blocLongueur += longueur;
}

void Mesures::publier()
{
    auto& a = accumulateur;
    // One non-finite sum rejects the three sums and the sample count together, so that the shared
    // totals keep describing the same samples.
    if (std::isfinite (a.blocEntree) && std::isfinite (a.blocReverbe) && std::isfinite (a.blocDucking))
    {
        ajouterA (sommeEntree, a.blocEntree);
        ajouterA (sommeReverbe, a.blocReverbe);
        ajouterA (sommeDucking, a.blocDucking);
        nbMesures.fetch_add (a.blocLongueur);
    }
    a.blocEntree = 0.0;
    a.blocReverbe = 0.0;
    a.blocDucking = 0.0;
    a.blocLongueur = 0;
}

void Mesures::ajouter (float entree, float reverbe, float ducking)
{
    const int s = histoCompteur.load (std::memory_order_relaxed);
    const int emplacement = s % TAILLE_HISTO;
    histoEntree[emplacement].store (entree, std::memory_order_relaxed);
    histoReverbe[emplacement].store (reverbe, std::memory_order_relaxed);
    histoDucking[emplacement].store (ducking, std::memory_order_relaxed);
    // Stored last, with release: a reader that gets this count from compteur() also sees the three
    // values written above. At the int maximum, slot 1023 has just been filled; restarting at 1024
    // continues at slot 0 and still says the history is full.
    histoCompteur.store (s == std::numeric_limits<int>::max() ? TAILLE_HISTO : s + 1, std::memory_order_release);
}

Mesures::Periode Mesures::echanger()
{
    Periode p;
    const double maintenant = maintenantMs();
    // Each exchange reads and clears in one step, so nothing added between a read and a reset is
    // lost.
    p.crete = crete.exchange (0.0f);
    p.entree = sommeEntree.exchange (0.0);
    p.reverbe = sommeReverbe.exchange (0.0);
    p.ducking = sommeDucking.exchange (0.0);
    p.nombre = nbMesures.exchange (0);
    // Until a first sound is noted the stored time is 0, and this is the clock's whole reading.
    p.depuisSonMs = maintenant - dernierSonMs.load();
    return p;
}

// The audio thread must not allocate: every operator new of this program is counted,
// and traiter must not add to the count, whatever the settings do (delay rebuilds,
// crossfades, type changes, rate changes between renders).

#include "Rendu.h"
#include "reverbe/Moteur.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Constant-initialised, so it is ready even for allocations made by static constructors before
// main; the tests therefore compare differences, not the absolute count.
std::atomic<long> allocations { 0 };

void* allouer (std::size_t n)
{
    // Relaxed order is enough: only the number matters, and no other data is published through it.
    allocations.fetch_add (1, std::memory_order_relaxed);
    // malloc (0) may return null, which would look like a failure here, so an empty request takes
    // one byte.
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* allouerAligne (std::size_t n, std::align_val_t a)
{
    allocations.fetch_add (1, std::memory_order_relaxed);
    const auto alignement = (std::size_t) a;
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100 bytes
    // aligned on 64 become 128.
    if (void* p = std::aligned_alloc (alignement, (n + alignement - 1) / alignement * alignement))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t n) { return allouer (n); }
void* operator new[] (std::size_t n) { return allouer (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so failure becomes the null
    // that nothrow callers test for.
    try { return allouer (n); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept
{
    try { return allouer (n); } catch (...) { return nullptr; }
}
void* operator new (std::size_t n, std::align_val_t a) { return allouerAligne (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allouerAligne (n, a); }
// Both malloc and aligned_alloc memory goes back through free, so every form of delete can share
// it.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

// Guards the next test: with a counter that never moved, its zero would prove nothing.
TEST (Allocation, CounterSeesAllocations)
{
    const long avant = allocations.load();
    auto* v = new std::vector<float> (100);
    delete v;
    // One for the vector object, one for its 100 floats.
    EXPECT_GE (allocations.load() - avant, 2);
}

TEST (Allocation, TraiterNeverAllocates)
{
    reverbe::Moteur m;
    const std::size_t n = 4096;
    essai::Stereo s (n);
    const auto b = essai::bruit (n, 0.5f);
    std::vector<float> mesures[3] = { std::vector<float> (n), std::vector<float> (n), std::vector<float> (n) };

    for (double fs : { 48000.0, 96000.0, 22050.0 })
    {
        m.preparer (fs, 2); // may allocate: outside the audio callback
        long pendant = 0;
        for (int bloc = 0; bloc < 120; ++bloc)
        {
            reverbe::Reglages r;
            // Changes every 7 blocks: block 7 gives type 1, block 28 is back to 0.
            r.type = (bloc / 7) % 4;                         // rebuilds on type changes
            r.taille = (float) ((bloc * 13) % 101);         // and on size-scale changes
            r.predelai = (float) ((bloc * 37) % 480);       // pre-delay crossfades
            r.duree = 0.2f + (float) (bloc % 10);           // smoothing and line redesigns
            r.ducking = 50.0f;
            r.mix = (float) (bloc % 3) * 50.0f;
            s.g = b;
            s.d = b;
            float* canaux[2] = { s.g.data(), s.d.data() };
            // From 1 to 1024 samples, within the 4096 of the buffers: block 11 gives 1 + 1067 %
            // 1024 = 44.
            const int longueur = 1 + (bloc * 97) % 1024;
            // Read after the settings and input copies, so the difference covers traiter alone.
            const long avant = allocations.load();
            m.traiter (canaux, (bloc % 5 == 0) ? 1 : 2, longueur, r, mesures[0].data(), mesures[1].data(),
                       mesures[2].data());
            pendant += allocations.load() - avant;
        }
        EXPECT_EQ (pendant, 0) << "fs " << fs;
    }
}

// The audio callback allocates nothing while the measurement feed and the link
// run beside it: every allocation of this program is counted, and the count is
// checked on the thread that plays the host's audio thread.

#include "Commun.h"

#include <cstdlib>
#include <new>
#include <thread>

namespace
{
thread_local bool surveille = false;
std::atomic<int> allocationsSurveillees { 0 };

void* allouer (std::size_t n)
{
    if (surveille)
        ++allocationsSurveillees;
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t n) { return allouer (n); }
void* operator new[] (std::size_t n) { return allouer (n); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

TEST (AudioSansAllocation, AvecLeFluxDeMesuresEtLeLienActifs)
{
    orvanel::moniteur::Moniteur moniteur { nullptr };
    ASSERT_EQ (moniteur.ecouter (essai::PORT), essai::PORT);
    ReverbeProcessor p;
    p.demarrerLien();
    p.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (essai::attendre ([&] { return ! essai::duType (moniteur, "bonjour").empty(); }, 4000));

    std::atomic<bool> fini { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> tampon (2, 2500);
        juce::MidiBuffer midi;
        juce::Random alea (1);
        while (! fini)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < tampon.getNumSamples(); ++i)
                    tampon.setSample (c, i, alea.nextFloat() - 0.5f);
            surveille = true;
            p.processBlock (tampon, midi);
            surveille = false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    // Meanwhile the analyser changes parameters and the feed sends its summaries.
    essai::pomper (400);
    moniteur.regler ("mix", 60.0);
    moniteur.regler ("ducking", 50.0);
    essai::attendre ([&] { return essai::duType (moniteur, "mesures").size() >= 3; }, 3000);
    fini = true;
    audio.join();

    EXPECT_GE (essai::duType (moniteur, "mesures").size(), 3u);
    EXPECT_EQ (allocationsSurveillees.load(), 0);
}

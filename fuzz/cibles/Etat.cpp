/*
 * Loads arbitrary bytes as a saved state into the shared processor, checks the parameters, then
 * requires that a save, a reload and a second save give identical bytes.
 */
#include "Commun.h"
#include "fuzz/Cibles.h"

#include <cstdio>

namespace durcir
{
void etat (const uint8_t* d, size_t n)
{
    auto& p = processeurPartage();
    // Capped at 16 MiB, which also keeps the size within an int.
    p.setStateInformation (d, (int) std::min<size_t> (n, 1u << 24));
    verifierParametres (p);

    // Whatever was loaded, saving and loading it again changes nothing.
    juce::MemoryBlock premier, second;
    p.getStateInformation (premier);
    p.setStateInformation (premier.getData(), (int) premier.getSize());
    p.getStateInformation (second);
    if (premier != second)
    {
        std::fprintf (stderr, "first save:\n%s\nsecond save:\n%s\n", premier.toString().toRawUTF8() + 8,
                      second.toString().toRawUTF8() + 8);
        faute ("saved state does not restore to itself");
    }
}
} // namespace durcir

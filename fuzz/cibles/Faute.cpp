/*
 * Sends each reported fault to a replaceable handler; the default prints the message and aborts,
 * and passing null restores it.
 */
#include "fuzz/Cibles.h"

#include <cstdio>
#include <cstdlib>

namespace durcir
{
namespace
{
void avorter (const char* quoi)
{
    std::fprintf (stderr, "durcir: %s\n", quoi);
    std::abort();
}

Signal gestionnaire = avorter;
} // namespace

void surFaute (Signal s) { gestionnaire = s != nullptr ? s : avorter; }

void faute (const char* quoi) { gestionnaire (quoi); }

} // namespace durcir

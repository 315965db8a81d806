/*
 * Forwards each libFuzzer input to durcir::console; returning 0 accepts it.
 */
#include "fuzz/Cibles.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* d, size_t n)
{
    durcir::console (d, n);
    return 0;
}

// The sample path once more, compiled with AVX2 enabled (see sources.cmake): the
// variant Moteur chooses on processors that have AVX2 but not FMA, with the portable
// build's bits.

#if ! defined(NIMBRA_PORTABLE) && (defined(__x86_64__) || defined(__i386__))
#define NIMBRA_TRANCHE_AVX2 1
#include "Tranche.cpp" // NOLINT(bugprone-suspicious-include): the same file, built again
#endif

// The sample path once more, compiled with AVX2 and FMA enabled (see sources.cmake):
// the variant Moteur chooses on processors that have both, with fused multiply-adds.

#if ! defined(NIMBRA_PORTABLE) && (defined(__x86_64__) || defined(__i386__))
#define NIMBRA_TRANCHE_FMA 1
#include "Tranche.cpp" // NOLINT(bugprone-suspicious-include): the same file, built again
#endif

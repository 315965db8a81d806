#pragma once

// Audio files built to attack a reader: headers that lie about lengths, chunks that
// claim gigabytes, zero-bit samples, non-finite floats. Written byte by byte here so
// that the regression cases are readable code, not opaque binaries. The fuzzer of
// the renderer's file reader starts from them; the tests render each one.

#include <cstdint>
#include <string>
#include <vector>

namespace durcir::hostiles
{
struct Fichier
{
    std::string nom;               // file name, extension included (some have none)
    std::vector<uint8_t> octets;
    bool lisible;                  // the renderer should render it (with warnings), not refuse it
    int64_t trames;                // frames it really holds when lisible
};

// Every case, in a fixed order. Deterministic: same bytes on every call.
std::vector<Fichier> tous();
} // namespace durcir::hostiles

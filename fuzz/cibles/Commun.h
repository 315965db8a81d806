#pragma once

#include "processeur/PluginProcessor.h"

namespace durcir
{
// One processor for the whole program, with the JUCE runtime it needs. Its link
// thread looks for an analyser on ORVANEL_PORT_ESSAI (set here to an unused
// range when the environment does not give one).
ReverbeProcessor& processeurPartage();

// Every parameter's normalised value finite and in [0, 1], and the snapshot the
// engine receives finite.
void verifierParametres (ReverbeProcessor& p);
} // namespace durcir

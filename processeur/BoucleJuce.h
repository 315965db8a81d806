#pragma once

// One turn of JUCE's Linux event loop: dispatches one pending message, or waits in the
// loop's poll for one unless told to return at once; false when it dispatched nothing.
//
// JUCE has no public call that does this, in 7.0.5 nor in 8.0.6: MessageManager's
// runDispatchLoopUntil is compiled out where modal loops are off (plug-ins leave them
// off), and its runDispatchLoop cannot run again once stopped. The function below is
// JUCE's own (juce_events' Linux messaging), the one its Linux plug-in wrappers call;
// JUCE 8 moved it into juce::detail. It is declared here only, for the version built
// against.

#include <juce_core/juce_core.h>

#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace bouclejuce
{
inline bool traiterUnMessage (bool retourSiAucun)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::detail::dispatchNextMessageOnSystemQueue (retourSiAucun);
#else
    return juce::dispatchNextMessageOnSystemQueue (retourSiAucun);
#endif
}
} // namespace bouclejuce

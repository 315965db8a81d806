#pragma once

#include "Arguments.h"

namespace rendu
{
// Runs one render (or the parameter listing) as the options say, with a JUCE
// message manager already in place. Results go to stdout, problems to stderr as
// one line. Returns the process exit code: 0 on success, 1 on any failure.
int executer (const Options& options);
} // namespace rendu

#pragma once

// The command nimbra-render was given, run.

#include "Arguments.h"

namespace rendu
{
// Runs the render (one file, a batch, the parameter listing or the pictures) as the
// options say, with a JUCE message manager already in place. Results go to stdout,
// problems to stderr, one line each. Returns the process exit code: 0 on success, 1
// when anything failed.
int executer (const Options& options);
} // namespace rendu

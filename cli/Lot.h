#pragma once

// The renders of one run: the checks that hold for every file, then the files rendered by
// a pool of threads, then what is printed.

#include "Arguments.h"

#include <optional>
#include <string>
#include <vector>

namespace rendu
{
// The inputs of a run; none: the built-in demo.
using Entrees = std::vector<std::optional<std::string>>;

// What holds for the whole run, checked once before any file is read: the state file
// can be reached (a loop of links is said to be one), the settings can be read, and
// every file written can be (outputs against inputs and each other, existing files
// only with --force, each folder able to take a new file).
void verifierLot (const Options& o, const Entrees& entrees, bool imagesSeules);

// Renders the inputs (each on its own processor, --jobs at once) and prints each file's
// summary, or the batch's; returns the exit code.
int lancer (const Options& o, const Entrees& entrees);
} // namespace rendu

#pragma once

// The player's way to the back-ends: FluidSynth, libsndfile and SDL2 with
// their forty-odd libraries live in a module that is loaded when first
// needed, so the window does not wait for them at start-up. The module is
// looked for next to the program and in ../lib/qep98 beside its folder,
// never anywhere a user's environment or working folder could choose.

#include <string>

#include "backends.h"

namespace qep {

// The module's file name, and its one exported symbol, which returns its
// linked Backends.
inline constexpr const char* kBackendModule = "qep98-backends.so";
inline constexpr const char* kBackendEntry = "qep98_backend_table";

// Back-ends that load the module on first use: opening a file with a known
// extension loads it (or waits for the preload), and the output loads it
// when the engine opens it. Unknown extensions fail without loading it.
const Backends& moduleBackends();

// Starts loading the module on a background thread (once), so that the
// first open does not wait for it. The program's exit waits for that
// thread.
void preloadBackends();

// The module's own Backends, loading it on first use (or waiting for the
// preload); after a failure each call tries again. Throws MediaError when
// the module cannot be loaded.
const Backends& moduleTable();

// Loads the module at an explicit path. Throws MediaError if the file is
// missing, is not a loadable module, lacks the entry point or comes from a
// different build.
const Backends& loadBackendModule(const std::string& file);

}  // namespace qep

#pragma once

// The player's way to the back-ends: FluidSynth, libsndfile and SDL2 with
// their forty-odd libraries live in a module that is loaded when first
// needed, so the window does not wait for them at start-up. The module is
// looked for next to the program and in ../lib/qep98 beside its folder,
// never anywhere a user's environment or working folder could choose.
//
// Linking this file's library instead of the back-ends themselves makes
// openDevice() and makeSdlSink() go through the module.

#include <string>

#include "backends.h"

namespace qep {

// Starts loading the module on a background thread (once), so that the
// first open does not wait for it. The program's exit waits for that
// thread.
void preloadBackends();

// The module's table, loading it on first use (or waiting for the preload).
// Throws MediaError when the module cannot be loaded.
const BackendTable& backends();

// Loads the module at an explicit path. Throws MediaError if the file is
// missing, is not a loadable module, lacks the entry point or comes from a
// different build.
const BackendTable& loadBackendModule(const std::string& file);

}  // namespace qep

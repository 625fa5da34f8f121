#pragma once

#include "backends.h"

namespace qep {

// The devices and the SDL2 output, linked into the program.
const Backends& linkedBackends();

}  // namespace qep

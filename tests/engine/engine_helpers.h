#pragma once

#include <vector>

#include "media_engine.h"

namespace qep::test {

// Renders offline until the engine stops playing (or `maxFrames` frames),
// returning the interleaved frames produced.
std::vector<float> renderUntilStopped(MediaEngine& engine, std::size_t maxFrames = 1u << 26);

// Renders exactly `frames` frames (silence past the end).
std::vector<float> renderFrames(MediaEngine& engine, std::size_t frames);

// Whether the engine's event descriptor is readable right now.
bool eventPending(const MediaEngine& engine);

}  // namespace qep::test

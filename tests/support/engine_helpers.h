#pragma once

#include <chrono>
#include <vector>

#include "media_engine.h"

namespace qep::test {

// Renders offline until the engine stops playing (or `maxFrames` frames),
// returning the interleaved frames produced.
std::vector<float> renderUntilStopped(MediaEngine& engine, std::size_t maxFrames = 1u << 26);

// Renders exactly `frames` frames (silence past the end).
std::vector<float> renderFrames(MediaEngine& engine, std::size_t frames);

// Waits up to `timeout` for a live engine to leave Playing, as a player
// would: by watching its event descriptor. False on timeout.
bool waitUntilStopped(MediaEngine& engine, std::chrono::milliseconds timeout);

// Whether the engine's event descriptor is readable right now.
bool eventPending(const MediaEngine& engine);

}  // namespace qep::test

/*
 * Drives an engine or device from a test, either by pulling rendered blocks into one interleaved
 * buffer or by polling the engine's event descriptor and letting handleEvents() act. The two
 * waitUntil loops test the engine's own state, so a wake-up alone does not end them.
 */
#include "engine_helpers.h"

#include <poll.h>

#include "media_error.h"

namespace qep::test {

std::vector<float> renderFrames(MediaEngine& engine, std::size_t frames, std::size_t block) {
  return renderInBlocks(frames, block, [&engine](float* out, std::size_t n) { return engine.renderOffline(out, n); });
}

std::vector<float> renderDevice(Device& device, std::size_t frames, std::size_t block) {
  return renderInBlocks(frames, block, [&device](float* out, std::size_t n) { return device.render(out, n).frames; });
}

std::vector<float> renderUntilStopped(MediaEngine& engine, std::size_t maxFrames) {
  std::vector<float> out;
  std::vector<float> block(1024 * kOutputChannels);
  // The limit is checked between blocks, so the result can pass it: with maxFrames 1500, a second
  // full block brings it to 2048 frames.
  while (engine.mode() == Mode::Playing && out.size() < maxFrames * kOutputChannels) {
    const std::size_t got = engine.renderOffline(block.data(), 1024);
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got * kOutputChannels));
  }
  return out;
}

bool waitUntilStopped(MediaEngine& engine, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd end{engine.eventFd(), POLLIN, 0};
  while (engine.mode() == Mode::Playing) {
    // Checked once per pass, so the wait can overrun by about one 50 ms poll.
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::poll(&end, 1, 50);
    // Runs even when the poll timed out; a MediaError thrown here reaches the caller.
    engine.handleEvents();
  }
  return true;
}

bool waitUntilQuiet(MediaEngine& engine, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd end{engine.eventFd(), POLLIN, 0};
  while (engine.mode() == Mode::Playing || engine.ringingOut()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::poll(&end, 1, 50);
    engine.handleEvents();
  }
  return true;
}

bool eventPending(const MediaEngine& engine) { return waitForEvent(engine, std::chrono::milliseconds(0)); }

bool waitForEvent(const MediaEngine& engine, std::chrono::milliseconds timeout) {
  pollfd fd{engine.eventFd(), POLLIN, 0};
  // Polling does not consume the event; a timeout (0) or an error (-1) gives false.
  return ::poll(&fd, 1, static_cast<int>(timeout.count())) == 1;
}

std::string reportedFailure(MediaEngine& engine) {
  try {
    engine.handleEvents();
  } catch (const MediaError& e) {
    return e.what();
  }
  return {};
}

}  // namespace qep::test

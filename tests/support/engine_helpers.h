#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device.h"
#include "media_engine.h"
#include "output/audio_sink.h"
#include "output_format.h"

namespace qep::test {

// Renders `frames` frames in blocks of at most `block` frames, each through
// `render(out, n)`, which returns how many frames it produced; the next
// block follows those. The first block that produces none ends the run, and
// the rest stays silent.
template <typename Render>
std::vector<float> renderInBlocks(std::size_t frames, std::size_t block, Render render) {
  std::vector<float> out(frames * kOutputChannels);
  for (std::size_t done = 0; done < frames;) {
    const std::size_t got = render(out.data() + done * kOutputChannels, std::min(block, frames - done));
    if (got == 0) break;
    done += got;
  }
  return out;
}

// A live output with no audio thread of its own: nothing renders unless the
// test calls render(), as the audio thread would. The engine asks whether
// the output is live just before it waits for a fade-out; `beforeFadeWait`,
// when set, runs then (once), so a test can render at that very moment.
// Without it the engine's wait runs out, as on a stalled output.
//
// With `queue` set it holds that many frames ahead of the ear, as the sound
// server's output does: heardFrame() trails what was rendered by the queue,
// cut() takes back what was not heard yet (silence from kCutAhead frames
// past the ear, after its fade) and the next render call goes there, and
// notifyWhenHeard() keeps the frame asked about.
class ManualSink final : public AudioSink {
 public:
  static constexpr std::int64_t kCutAhead = 441 + 256;

  mutable std::function<void()> beforeFadeWait;
  std::int64_t queue = -1;
  int cuts = 0;
  std::int64_t heardTarget = -1;

  void bind(const SinkClient& client) override { client_ = client; }
  void play() noexcept override { asked_ = true; }
  void rest() noexcept override { asked_ = false; }
  void barrier() noexcept override {}
  bool rendering() const noexcept override { return true; }
  bool live() const override {
    if (beforeFadeWait) std::exchange(beforeFadeWait, {})();
    return true;
  }
  std::size_t bufferFrames() const override { return 512; }
  std::string takeFailure() override { return std::exchange(failure_, {}); }
  std::int64_t heardFrame() const noexcept override { return queue < 0 ? kHeardAsHanded : heard_; }
  std::int64_t cut() noexcept override {
    if (queue < 0) return kNotCut;
    ++cuts;
    at_ = std::min(heard_ + kCutAhead, at_);
    return at_;
  }
  void notifyWhenHeard(std::int64_t frame) noexcept override { heardTarget = frame; }

  // Whether the engine wants render calls now (play() more recently than
  // rest()).
  bool asked() const { return asked_; }
  // Renders through the engine's callback, the frames following those of
  // the call before (or the cut); with a queue, what is heard moves on.
  void render(float* out, std::size_t frames) const {
    client_.render(client_.user, out, frames, at_);
    at_ += static_cast<std::int64_t>(frames);
    if (queue >= 0) heard_ = std::max(heard_, at_ - queue);
  }
  // With a queue: the listener hears up to stream frame `frame`, and the
  // engine is told if it asked about it.
  void hear(std::int64_t frame) {
    heard_ = frame;
    if (heardTarget >= 0 && heard_ >= heardTarget) {
      heardTarget = -1;
      client_.notify(client_.user);
    }
  }
  // Tells the engine its output failed, as the output's thread would.
  void fail(const std::string& why) {
    failure_ = why;
    client_.notify(client_.user);
  }

 private:
  SinkClient client_{};
  mutable std::int64_t at_ = 0;
  mutable std::int64_t heard_ = 0;
  bool asked_ = false;
  std::string failure_;
};

// Renders exactly `frames` frames offline from an engine (the tail after the
// end, then silence), asking for `block` frames at a time.
std::vector<float> renderFrames(MediaEngine& engine, std::size_t frames, std::size_t block = 1024);

// The same straight from a prepared device, as the audio thread calls it.
std::vector<float> renderDevice(Device& device, std::size_t frames, std::size_t block = 1000);

// Renders offline until the engine stops playing (or `maxFrames` frames),
// returning the interleaved frames produced.
std::vector<float> renderUntilStopped(MediaEngine& engine, std::size_t maxFrames = 1u << 26);

// Waits up to `timeout` for a live engine to leave Playing, as a player
// would: by watching its event descriptor. False on timeout.
bool waitUntilStopped(MediaEngine& engine, std::chrono::milliseconds timeout);

// The same, then up to the end of the tail after the end of the media: the
// output has nothing more to play. False on timeout.
bool waitUntilQuiet(MediaEngine& engine, std::chrono::milliseconds timeout);

// Whether the engine's event descriptor is readable right now, or becomes
// readable within `timeout`.
bool eventPending(const MediaEngine& engine);
bool waitForEvent(const MediaEngine& engine, std::chrono::milliseconds timeout);

// What the engine's handleEvents() reports: its message, "" when it throws
// none.
std::string reportedFailure(MediaEngine& engine);

// Polls `done` every 10 ms until it holds or `timeout` passes.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace qep::test

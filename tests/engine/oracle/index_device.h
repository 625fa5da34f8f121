#pragma once

// The device the command oracle plays: a file of any length whose every
// frame says which it is, at any gain. The left channel is the frame's index
// plus one, the right channel 1, so a frame scaled by a fade still tells its
// index (left / right) and its gain (right); silence is 0 in both. It can
// fall behind now and then, as a decoder on a busy machine does: a render
// call then returns fewer frames than asked, and the device notes where the
// gap falls.

#include <cstdint>
#include <random>
#include <set>
#include <string>

#include "backends.h"
#include "device.h"

namespace qep::test {

// What the devices of one oracle run share: the run's random source (for
// falling behind) and where they fell behind.
struct IndexDeviceShared {
  std::mt19937_64* random = nullptr;
  int fallBehindPerMille = 0;     // render calls that come up short
  std::set<std::int64_t> gapsAt;  // frame indices that followed a short render call
};

class IndexDevice final : public Device {
 public:
  IndexDevice(std::int64_t frames, IndexDeviceShared& shared) : frames_(frames), shared_(shared) {}

  DeviceType type() const noexcept override { return DeviceType::WaveAudio; }
  TimeMs lengthMs() const noexcept override { return framesToMs(frames_, kOutputRate); }
  std::int64_t lengthFrames() const noexcept override { return frames_; }
  void seek(std::int64_t frame) override { next_ = frame; }
  RenderResult render(float* out, std::size_t frames) noexcept override;

 private:
  const std::int64_t frames_;
  IndexDeviceShared& shared_;
  std::int64_t next_ = 0;
};

// The name of a file of `frames` frames, for MediaEngine::open().
std::string indexFileName(std::int64_t frames);

// Opens an IndexDevice for a name from indexFileName(); no output of its own.
const Backends& indexBackends();
// The shared state the devices opened through indexBackends() use.
IndexDeviceShared& indexDeviceShared();

}  // namespace qep::test

#pragma once

// A device whose every frame is its own index (a second of it at the output
// rate), so what an output receives shows exactly where the device was; it
// counts how often it was prepared and let rest. rampBackends() opens one
// for any file name and plays offline.

#include "backends.h"
#include "device.h"

namespace qep::test {

class RampDevice final : public Device {
 public:
  static inline int prepares = 0;
  static inline int rests = 0;

  DeviceType type() const noexcept override { return DeviceType::WaveAudio; }
  TimeMs lengthMs() const noexcept override { return 1000; }
  std::int64_t lengthFrames() const noexcept override { return kOutputRate; }
  void seek(std::int64_t frame) override { next_ = frame; }
  void prepare() override { ++prepares; }
  void rest() noexcept override { ++rests; }
  RenderResult render(float* out, std::size_t frames) noexcept override;

 private:
  std::int64_t next_ = 0;
};

const Backends& rampBackends();

}  // namespace qep::test

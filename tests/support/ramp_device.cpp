/*
 * Writes the running frame number to every channel and builds the table of backends that hands out
 * such devices.
 */
#include "ramp_device.h"

#include <memory>
#include <string>

namespace qep::test {
namespace {

std::unique_ptr<Device> openRamp(const std::string&) { return std::make_unique<RampDevice>(); }
std::unique_ptr<AudioSink> noOutput() { return makeOfflineSink(); }

}  // namespace

RenderResult RampDevice::render(float* out, std::size_t frames) noexcept {
  std::size_t n = 0;
  // With two frames left and five wanted, it writes two and returns {2, true}, leaving the rest of
  // `out` untouched.
  for (; n < frames && next_ < kOutputRate; ++n, ++next_)
    for (int c = 0; c < kOutputChannels; ++c) out[n * kOutputChannels + c] = static_cast<float>(next_);
  return {n, next_ >= kOutputRate};
}

const Backends& rampBackends() {
  static const Backends backends{kBackendAbi, &openRamp, &noOutput};
  return backends;
}

}  // namespace qep::test

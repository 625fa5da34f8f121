#include "index_device.h"

#include <memory>

#include "media_error.h"

namespace qep::test {
namespace {

IndexDeviceShared sharedState;

std::unique_ptr<Device> openIndexFile(const std::string& name) {
  const std::string prefix = "index-";
  if (name.rfind(prefix, 0) != 0) throw MediaError("not an index file: " + name);
  return std::make_unique<IndexDevice>(std::stoll(name.substr(prefix.size())), sharedState);
}

std::unique_ptr<AudioSink> noOutput() { return makeOfflineSink(); }

}  // namespace

RenderResult IndexDevice::render(float* out, std::size_t frames) noexcept {
  std::size_t wanted = frames;
  if (shared_.random != nullptr && shared_.fallBehindPerMille > 0 && frames > 0 &&
      static_cast<int>((*shared_.random)() % 1000) < shared_.fallBehindPerMille) {
    wanted = static_cast<std::size_t>((*shared_.random)() % frames);
  }
  std::size_t n = 0;
  for (; n < wanted && next_ < frames_; ++n, ++next_) {
    out[n * kOutputChannels] = static_cast<float>(next_ + 1);
    for (int c = 1; c < kOutputChannels; ++c) out[n * kOutputChannels + c] = 1.0f;
  }
  // A short call leaves a gap in the sound before the next frame (the set
  // only grows between runs' resets; the owner thread reads it between
  // render calls).
  if (wanted < frames && next_ < frames_) shared_.gapsAt.insert(next_);
  return {n, next_ >= frames_};
}

std::string indexFileName(std::int64_t frames) { return "index-" + std::to_string(frames); }

const Backends& indexBackends() {
  static const Backends backends{kBackendAbi, &openIndexFile, &noOutput};
  return backends;
}

IndexDeviceShared& indexDeviceShared() { return sharedState; }

}  // namespace qep::test

#include "output/audio_sink.h"

namespace qep {
namespace {

class OfflineSink final : public AudioSink {
 public:
  void open(const SinkClient&) override {}
  void setRunning(bool) override {}
  void barrier() override {}
  bool live() const override { return false; }
  std::size_t bufferFrames() const override { return 0; }
};

}  // namespace

std::unique_ptr<AudioSink> makeOfflineSink() { return std::make_unique<OfflineSink>(); }

}  // namespace qep

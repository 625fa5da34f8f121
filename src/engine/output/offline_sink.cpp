/*
 * An audio output that plays nothing: bind() ignores the client it is given, so the sink never
 * asks for audio.
 */
#include "output/audio_sink.h"

namespace qep {
namespace {

class OfflineSink final : public AudioSink {
 public:
  void bind(const SinkClient&) override {}
  void play() noexcept override {}
  void rest() noexcept override {}
  void barrier() noexcept override {}
  // Stays false even after play(), so a wait for it to turn true would not end.
  bool rendering() const noexcept override { return false; }
  bool live() const override { return false; }
  std::size_t bufferFrames() const override { return 0; }
};

}  // namespace

std::unique_ptr<AudioSink> makeOfflineSink() { return std::make_unique<OfflineSink>(); }

}  // namespace qep

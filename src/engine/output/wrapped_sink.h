#pragma once

// An output that passes everything to another and sees each render call on
// its way to the engine, for probes and guards.

#include <memory>
#include <utility>

#include "output/audio_sink.h"

namespace qep {

class WrappedSink : public AudioSink {
 public:
  explicit WrappedSink(std::unique_ptr<AudioSink> inner) : inner_(std::move(inner)) {}

  void open(const SinkClient& client) final {
    client_ = client;
    inner_->open(SinkClient{&WrappedSink::render, &WrappedSink::lost, this});
  }
  void close() final { inner_->close(); }
  void setRunning(bool running) final { inner_->setRunning(running); }
  void barrier() final { inner_->barrier(); }
  bool live() const final { return inner_->live(); }
  std::size_t bufferFrames() const final { return inner_->bufferFrames(); }

 protected:
  // Audio thread: one render call; renderClient() has the engine render.
  virtual void onRender(float* out, std::size_t frames) noexcept { renderClient(out, frames); }
  void renderClient(float* out, std::size_t frames) noexcept { client_.render(client_.user, out, frames); }

 private:
  static void render(void* self, float* out, std::size_t frames) noexcept {
    static_cast<WrappedSink*>(self)->onRender(out, frames);
  }
  static void lost(void* self) noexcept {
    const SinkClient& client = static_cast<WrappedSink*>(self)->client_;
    client.lost(client.user);
  }

  std::unique_ptr<AudioSink> inner_;
  SinkClient client_{};
};

}  // namespace qep

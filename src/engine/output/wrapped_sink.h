#pragma once

// An output that passes everything to another and sees each render call on
// its way to the engine, for probes and guards.

#include <memory>
#include <string>
#include <utility>

#include "output/audio_sink.h"

namespace qep {

class WrappedSink : public AudioSink {
 public:
  explicit WrappedSink(std::unique_ptr<AudioSink> inner) : inner_(std::move(inner)) {}

  void bind(const SinkClient& client) final {
    client_ = client;
    inner_->bind(SinkClient{&WrappedSink::render, &WrappedSink::failed, this});
  }
  void play() noexcept final { inner_->play(); }
  void rest() noexcept final { inner_->rest(); }
  void warmUp() noexcept final { inner_->warmUp(); }
  void barrier() noexcept final { inner_->barrier(); }
  bool rendering() const noexcept final { return inner_->rendering(); }
  bool live() const final { return inner_->live(); }
  std::size_t bufferFrames() const final { return inner_->bufferFrames(); }
  std::string takeFailure() final { return inner_->takeFailure(); }

 protected:
  // Audio thread: one render call; renderClient() has the engine render.
  virtual void onRender(float* out, std::size_t frames) noexcept { renderClient(out, frames); }
  void renderClient(float* out, std::size_t frames) noexcept { client_.render(client_.user, out, frames); }

 private:
  static void render(void* self, float* out, std::size_t frames) noexcept {
    static_cast<WrappedSink*>(self)->onRender(out, frames);
  }
  static void failed(void* self) noexcept {
    const SinkClient& client = static_cast<WrappedSink*>(self)->client_;
    client.failed(client.user);
  }

  std::unique_ptr<AudioSink> inner_;
  SinkClient client_{};
};

}  // namespace qep

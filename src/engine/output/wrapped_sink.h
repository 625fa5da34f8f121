#pragma once

// An output that passes everything to another and sees each render call on
// its way to the engine, for probes and guards.

#include <cstdint>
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
    inner_->bind(SinkClient{&WrappedSink::render, &WrappedSink::notify, this});
  }
  void play() noexcept final { inner_->play(); }
  void rest() noexcept final { inner_->rest(); }
  void warmUp() noexcept final { inner_->warmUp(); }
  void barrier() noexcept final { inner_->barrier(); }
  bool rendering() const noexcept final { return inner_->rendering(); }
  bool live() const final { return inner_->live(); }
  std::size_t bufferFrames() const final { return inner_->bufferFrames(); }
  std::string takeFailure() final { return inner_->takeFailure(); }
  std::int64_t heardFrame() const noexcept final { return inner_->heardFrame(); }
  std::int64_t cut() noexcept final { return inner_->cut(); }
  std::int64_t cutBeforeResume() noexcept final { return inner_->cutBeforeResume(); }
  void notifyWhenHeard(std::int64_t frame) noexcept final { inner_->notifyWhenHeard(frame); }

 protected:
  // Audio thread: one render call, for frames that play from stream frame
  // `at`; renderClient() has the engine render.
  virtual void onRender(float* out, std::size_t frames, std::int64_t at) noexcept { renderClient(out, frames, at); }
  void renderClient(float* out, std::size_t frames, std::int64_t at) noexcept {
    client_.render(client_.user, out, frames, at);
  }

 private:
  static void render(void* self, float* out, std::size_t frames, std::int64_t at) noexcept {
    static_cast<WrappedSink*>(self)->onRender(out, frames, at);
  }
  static void notify(void* self) noexcept {
    const SinkClient& client = static_cast<WrappedSink*>(self)->client_;
    client.notify(client.user);
  }

  std::unique_ptr<AudioSink> inner_;
  SinkClient client_{};
};

}  // namespace qep

#include "output/desktop_sink.h"

#include <SDL2/SDL_hints.h>

#include "media_error.h"
#include "output/pulse_sink.h"
#include "output/sdl_sink.h"

namespace qep {
namespace {

class DesktopSink final : public AudioSink {
 public:
  void open(const SinkClient& client) override {
    if (current_ != nullptr) {
      current_->open(client);
      return;
    }
    std::unique_ptr<AudioSink> pulse = makePulseSink();
    try {
      pulse->open(client);
      current_ = std::move(pulse);
      return;
    } catch (const MediaError& noServer) {
      // No sound server: straight to the sound card, rather than through
      // SDL's own sound-server drivers, which would wait for the same
      // server. SDL_AUDIODRIVER, when set, still decides.
      SDL_SetHint(SDL_HINT_AUDIODRIVER, "alsa");
      std::unique_ptr<AudioSink> sdl = makeSdlSink();
      try {
        sdl->open(client);
      } catch (const MediaError&) {
        throw noServer;
      }
      current_ = std::move(sdl);
    }
  }

  void close() override {
    if (current_ != nullptr) current_->close();
    current_.reset();
  }

  void setRunning(bool running) override {
    if (current_ != nullptr) current_->setRunning(running);
  }
  void barrier() override {
    if (current_ != nullptr) current_->barrier();
  }
  bool live() const override { return true; }
  std::size_t bufferFrames() const override { return current_ != nullptr ? current_->bufferFrames() : 0; }

 private:
  std::unique_ptr<AudioSink> current_;
};

}  // namespace

std::unique_ptr<AudioSink> makeDesktopSink() { return std::make_unique<DesktopSink>(); }

}  // namespace qep

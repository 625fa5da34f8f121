// Audio output through SDL2. The device is opened on first use and kept for
// the life of the sink; SDL calls the render function on its own thread.

#include "output/sdl_sink.h"

#include <SDL2/SDL.h>

#include <memory>
#include <string>

#include "media_error.h"
#include "output_format.h"

namespace qep {
namespace {

// About 11.6 ms at 44.1 kHz: a command waits at most one buffer for the
// callback and its sound one more in SDL, 17 to 25 ms in all. Twice the
// buffer would save the sound server's client loop about a third of its CPU
// while playing, at twice the latency.
constexpr Uint16 kBufferFrames = 512;

class SdlAudioSubsystem {
 public:
  SdlAudioSubsystem() {
    // SDL would otherwise install SIGINT and SIGTERM handlers of its own for
    // its event queue, which the player does not use; with them installed
    // from inside a dialog's loop, Qt's next modal box returned at once.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw MediaError(std::string("No audio output: ") + SDL_GetError());
  }
  ~SdlAudioSubsystem() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
  SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
  SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;
};

class SdlSink final : public AudioSink {
 public:
  ~SdlSink() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
  }

  void open(RenderFn fn, void* user) override {
    fn_ = fn;
    user_ = user;
    if (device_ != 0) return;
    auto subsystem = std::make_unique<SdlAudioSubsystem>();
    SDL_AudioSpec want{};
    want.freq = kOutputRate;
    want.format = AUDIO_F32SYS;
    want.channels = kOutputChannels;
    want.samples = kBufferFrames;
    want.callback = &SdlSink::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the hardware wants.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) throw MediaError(std::string("No audio output: ") + SDL_GetError());
    subsystem_ = std::move(subsystem);
    device_ = id;
    bufferFrames_ = have.samples;
  }

  void setRunning(bool running) override {
    if (device_ != 0) SDL_PauseAudioDevice(device_, running ? 0 : 1);
  }

  void barrier() override {
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);
    SDL_UnlockAudioDevice(device_);
  }

  bool live() const override { return true; }
  std::size_t bufferFrames() const override { return bufferFrames_; }

 private:
  static void SDLCALL callback(void* self, Uint8* stream, int len) {
    auto* sink = static_cast<SdlSink*>(self);
    const auto frames = static_cast<std::size_t>(len) / (sizeof(float) * kOutputChannels);
    sink->fn_(sink->user_, reinterpret_cast<float*>(stream), frames);
  }

  // The destructor closes the device before this member shuts SDL audio down.
  std::unique_ptr<SdlAudioSubsystem> subsystem_;
  SDL_AudioDeviceID device_ = 0;
  std::size_t bufferFrames_ = 0;
  RenderFn fn_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioSink> makeSdlSink() { return std::make_unique<SdlSink>(); }

}  // namespace qep

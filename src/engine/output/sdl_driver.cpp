// Audio output through SDL2, for machines without a sound server and for
// SDL's dummy and disk drivers in tests. SDL has no connection to keep: the
// stream is an open device, and SDL's audio subsystem (whose ALSA driver
// polls for new devices every second) lives only as long as it.
//
// Threads: the desktop output's thread calls every member function; SDL's
// own thread calls render (the audio thread).

#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "output/output_driver.h"
#include "output_format.h"

namespace qep {
namespace {

class SdlAudioSubsystem {
 public:
  SdlAudioSubsystem() {
    // SDL would otherwise install SIGINT and SIGTERM handlers of its own for
    // its event queue, which the player does not use; with them installed
    // from inside a dialog's loop, Qt's next modal box returned at once.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Straight to the sound card rather than through SDL's own sound-server
    // drivers: the sound server was asked first. SDL_AUDIODRIVER, when set,
    // still decides.
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "alsa");
    ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }
  ~SdlAudioSubsystem() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
  SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;

  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

class SdlDriver final : public OutputDriver {
 public:
  SdlDriver(const DriverEvents& events, int bufferFrames) : events_(events), wantFrames_(bufferFrames) {}
  ~SdlDriver() override { stopStream(); }

  Outcome connect() override { return {}; }

  Outcome startStream() override {
    stopStream();
    auto subsystem = std::make_unique<SdlAudioSubsystem>();
    if (!subsystem->ok()) return {Outcome::kFailed, SDL_GetError()};
    SDL_AudioSpec want{};
    want.freq = kOutputRate;
    want.format = AUDIO_F32SYS;
    want.channels = kOutputChannels;
    want.samples = static_cast<Uint16>(wantFrames_);
    want.callback = &SdlDriver::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the hardware wants.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) return {Outcome::kFailed, SDL_GetError()};
    subsystem_ = std::move(subsystem);
    device_ = id;
    bufferFrames_ = have.samples;
    SDL_PauseAudioDevice(device_, 0);
    return {};
  }

  // SDL plays silence of its own while paused; render is not called.
  void holdStream() override {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
  }

  Outcome resumeStream() override {
    if (!alive()) return {Outcome::kFailed, lostReason()};
    SDL_PauseAudioDevice(device_, 0);
    return {};
  }

  void stopStream() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    bufferFrames_ = 0;
    subsystem_.reset();
  }

  void disconnect() override { stopStream(); }

  bool keepsConnection() const override { return false; }
  bool rendersWhileHeld() const override { return false; }
  bool needsWatching() const override { return true; }
  bool alive() const override { return device_ != 0 && SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED; }
  std::string lostReason() const override { return "the sound card went away"; }
  // SDL keeps a message buffer for every thread that meets an error, and
  // frees it only for threads of its own.
  void threadEnds() noexcept override { SDL_TLSCleanup(); }
  std::size_t bufferFrames() const override { return bufferFrames_; }

 private:
  static void SDLCALL callback(void* self, Uint8* stream, int len) {
    auto* driver = static_cast<SdlDriver*>(self);
    const auto frames = static_cast<std::size_t>(len) / (sizeof(float) * kOutputChannels);
    driver->events_.render(driver->events_.user, reinterpret_cast<float*>(stream), frames, driver->handed_);
    driver->handed_ += static_cast<std::int64_t>(frames);
  }

  const DriverEvents events_;
  const int wantFrames_;
  // The device closes before the subsystem shuts SDL audio down.
  std::unique_ptr<SdlAudioSubsystem> subsystem_;
  SDL_AudioDeviceID device_ = 0;
  std::size_t bufferFrames_ = 0;
  std::int64_t handed_ = 0;  // SDL's thread: frames handed to SDL so far
};

}  // namespace

std::unique_ptr<OutputDriver> makeSdlDriver(const DriverEvents& events, int bufferFrames) {
  return std::make_unique<SdlDriver>(events, bufferFrames);
}

}  // namespace qep

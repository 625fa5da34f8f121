// Audio output through SDL2, for machines without a sound server and for
// SDL's dummy and disk drivers in tests. SDL has no connection to keep: the
// stream is an open device, and SDL's audio subsystem (whose ALSA driver
// polls for new devices every second) lives only as long as it.
//
// The depth of the queue SDL keeps ahead of the ear is what carries the
// sound over a busy machine's stalls, and SDL ties it to its callback's
// buffer: its ALSA driver (and the others) asks the card for two periods of
// one buffer each, while its PulseAudio driver asks the server to hold one
// buffer and writes only when all of it fits. The buffer is sized for the
// driver SDL started with, so that either way the queue is the one asked
// for. SDL cannot take back what it queued, so a command is heard only once
// the queue has played out.
//
// Threads: the desktop output's thread calls every member function; SDL's
// own thread calls render (the audio thread).

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// The buffers in SDL's queue on `driver`: its PulseAudio driver keeps one
// at the server, the others one playing and one filled.
int buffersQueued(const char* driver) { return driver != nullptr && std::strcmp(driver, "pulseaudio") == 0 ? 1 : 2; }

// SDL's buffer for a queue of `queueFrames` on `driver`: a power of two, as
// SDL's drivers like it, and at most what SDL_AudioSpec holds.
Uint16 callbackFrames(const char* driver, int queueFrames) {
  const int wanted = std::max(1, queueFrames / buffersQueued(driver));
  int frames = 1;
  while (frames * 2 <= wanted && frames * 2 <= 32768) frames *= 2;
  return static_cast<Uint16>(frames);
}

class SdlDriver final : public OutputDriver {
 public:
  SdlDriver(const DriverEvents& events, int queueFrames) : events_(events), queueFrames_(queueFrames) {}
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
    const char* driver = SDL_GetCurrentAudioDriver();
    want.samples = callbackFrames(driver, queueFrames_);
    want.callback = &SdlDriver::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the hardware wants.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) return {Outcome::kFailed, SDL_GetError()};
    subsystem_ = std::move(subsystem);
    device_ = id;
    bufferFrames_ = static_cast<std::size_t>(have.samples) * buffersQueued(driver);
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
  const int queueFrames_;
  // The device closes before the subsystem shuts SDL audio down.
  std::unique_ptr<SdlAudioSubsystem> subsystem_;
  SDL_AudioDeviceID device_ = 0;
  std::size_t bufferFrames_ = 0;
  std::int64_t handed_ = 0;  // SDL's thread: frames handed to SDL so far
};

}  // namespace

std::unique_ptr<OutputDriver> makeSdlDriver(const DriverEvents& events, int queueFrames) {
  return std::make_unique<SdlDriver>(events, queueFrames);
}

}  // namespace qep

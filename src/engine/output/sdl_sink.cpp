// Audio output through SDL2, for machines without a sound server and for
// SDL's dummy and disk drivers. SDL keeps a paused device streaming silence,
// so the device is closed after a few seconds without playing and opened
// again on Play; a device SDL has lost is opened anew the same way.
//
// Threads: the owner opens, pauses and closes the device; SDL's thread calls
// the render function (the audio thread); a closer thread closes the device
// once it has rested long enough, sleeping otherwise. mutex_ keeps the owner
// and the closer apart; the audio thread never takes it.

#include "output/sdl_sink.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "media_error.h"
#include "output_format.h"

namespace qep {
namespace {

// About 11.6 ms at 44.1 kHz: a command waits at most one buffer for the
// callback and its sound one more in SDL, 17 to 25 ms in all.
constexpr Uint16 kBufferFrames = 512;

// A device that has not played for this long is closed.
constexpr auto kRestBeforeClosing = std::chrono::seconds(3);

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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wakeCloser_.notify_one();
    if (closer_.joinable()) closer_.join();
    closeDevice();
  }

  void open(const SinkClient& client) override {
    std::lock_guard<std::mutex> lock(mutex_);
    client_ = client;
    openDevice();
  }

  void close() override {
    std::lock_guard<std::mutex> lock(mutex_);
    closeDevice();
  }

  void setRunning(bool running) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (running) {
      restingSince_.reset();
      openDevice();
      SDL_PauseAudioDevice(device_, 0);
      return;
    }
    if (device_ == 0) return;
    SDL_PauseAudioDevice(device_, 1);
    restingSince_ = Clock::now();
    if (!closer_.joinable()) closer_ = std::thread([this] { closeWhenRested(); });
    lock.unlock();
    wakeCloser_.notify_one();
  }

  void barrier() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);
    SDL_UnlockAudioDevice(device_);
  }

  bool live() const override { return true; }
  std::size_t bufferFrames() const override { return bufferFrames_; }

 private:
  using Clock = std::chrono::steady_clock;

  // Requires mutex_. Opens the device, paused, unless one is open and SDL
  // still has it.
  void openDevice() {
    if (device_ != 0 && SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED) return;
    closeDevice();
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

  // Requires mutex_ (or the closer stopped).
  void closeDevice() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    subsystem_.reset();
    restingSince_.reset();
  }

  // The closer thread: closes the device once it has rested long enough.
  void closeWhenRested() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
      if (!restingSince_) {
        wakeCloser_.wait(lock);
      } else if (Clock::now() - *restingSince_ >= kRestBeforeClosing) {
        closeDevice();
      } else {
        wakeCloser_.wait_until(lock, *restingSince_ + kRestBeforeClosing);
      }
    }
  }

  static void SDLCALL callback(void* self, Uint8* stream, int len) {
    auto* sink = static_cast<SdlSink*>(self);
    const auto frames = static_cast<std::size_t>(len) / (sizeof(float) * kOutputChannels);
    sink->client_.render(sink->client_.user, reinterpret_cast<float*>(stream), frames);
  }

  std::mutex mutex_;
  std::condition_variable wakeCloser_;
  std::thread closer_;
  bool quit_ = false;                              // guarded by mutex_
  std::optional<Clock::time_point> restingSince_;  // guarded by mutex_: paused since
  // closeDevice() closes the device before this member shuts SDL audio down.
  std::unique_ptr<SdlAudioSubsystem> subsystem_;
  SDL_AudioDeviceID device_ = 0;  // guarded by mutex_
  std::size_t bufferFrames_ = 0;
  SinkClient client_{};  // set while the device is paused or closed
};

}  // namespace

std::unique_ptr<AudioSink> makeSdlSink() { return std::make_unique<SdlSink>(); }

}  // namespace qep

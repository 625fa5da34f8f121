// The desktop's audio output, and the one owner of its state.
//
//   Disconnected  nothing is open.
//   Connecting    connecting to the sound server, or choosing SDL2 instead.
//   Connected     a connection and no stream: resting.
//   Starting      a stream is being made.
//   Playing       the stream runs and calls render.
//   Holding       the client rests; the stream is kept a few seconds, so a
//                 quick resume needs no new one, then goes.
//   Lost          a fault (no server, one that does not answer, one that went
//                 away): everything was let go.
//
//   Disconnected, Lost --play--> Connecting -> Connected -> Starting -> Playing
//   Disconnected, Lost --warm up--> Connecting -> Connected
//   Playing --rest--> Holding --play--> Playing
//   Holding --rested long enough--> Connected (sound server), Disconnected (SDL2)
//   any --fault--> Lost
//
// A fault is reported to the client (SinkClient::failed, takeFailure) only
// when it wants to play at that moment, and once per play(): a play() that
// failed is not tried again until the client asks anew. Lost holds nothing,
// so the next play() starts from scratch, the sound server first again. A
// sound server that is there but does not answer is not reached through
// SDL2 either (its ALSA default device leads to the same server), unless
// SDL_AUDIODRIVER chooses SDL's driver, and then not through SDL's own
// driver for that server.
//
// Threads: the owner (the engine's thread) calls play(), rest(), warmUp(),
// notifyWhenHeard() and takeFailure(), which post under mutex_ and return,
// barrier() and rendering(), which read atomics, and heardFrame(), the cuts and
// play()'s resume, which go straight to the live driver (live_), whose own
// lock keeps them apart from its stream. The output's own thread (run()) makes
// every transition and alone calls the drivers, never holding mutex_ while a
// driver works. Drivers call back from their own threads: render (the audio
// thread), counted by epoch_ so that barrier() can wait for a call in
// progress without a lock; lost, which posts under mutex_.

#include "output/desktop_sink.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "output_format.h"

namespace qep {
namespace {

enum class State { kDisconnected, kConnecting, kConnected, kStarting, kPlaying, kHolding, kLost };

using Clock = std::chrono::steady_clock;

// SDL2 cannot report a lost device itself; it is asked this often while
// playing.
constexpr auto kWatchInterval = std::chrono::seconds(1);

// Whether SDL_AUDIODRIVER names SDL's own driver for the sound server: it
// meets the same server, and SDL waits without end, inside
// SDL_OpenAudioDevice, for one that accepts and never answers.
bool sdlDriverReachesServer() {
  const char* chosen = std::getenv("SDL_AUDIODRIVER");
  return chosen != nullptr && std::string(chosen) == "pulseaudio";
}

// The longest the output waits at its end for a fade it was given to be
// heard: the fade is written a little ahead of the ear.
constexpr auto kCutHeardLimit = std::chrono::milliseconds(200);

class DesktopSink final : public AudioSink {
 public:
  explicit DesktopSink(const DesktopOutputOptions& options) : options_(options) {
    const DriverEvents events{&DesktopSink::render, &DesktopSink::lost, this};
    if (options_.soundServer) server_ = makePulseDriver(events, options_.pulse);
    if (options_.sdl) sdl_ = makeSdlDriver(events, options_.sdlQueueFrames);
  }

  ~DesktopSink() override {
    // The client's last cut (the player quitting while it plays) is heard
    // fading out before the stream goes with the rest.
    if (OutputDriver* live = live_.load()) live->awaitCut(kCutHeardLimit);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    if (server_) server_->interrupt();
    if (worker_.joinable()) worker_.join();
  }

  void bind(const SinkClient& client) override { client_ = client; }

  void play() noexcept override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wantPlay_ = true;
      warm_ = false;
      ++serial_;
      if (!startWorker()) return;
    }
    wake_.notify_one();
    // A stream that is there plays again at once, rather than when the
    // output's thread gets to it.
    if (OutputDriver* live = live_.load()) live->resumeNow();
  }

  void rest() noexcept override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wantPlay_ = false;
    }
    wake_.notify_one();
  }

  void warmUp() noexcept override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      warm_ = true;
      if (!startWorker()) return;
    }
    wake_.notify_one();
  }

  void barrier() noexcept override {
    const std::uint64_t seen = epoch_.load();
    if (seen % 2 == 0) return;
    while (epoch_.load(std::memory_order_acquire) == seen) std::this_thread::yield();
  }

  bool rendering() const noexcept override { return rendering_.load(); }
  bool live() const override { return true; }
  std::size_t bufferFrames() const override { return bufferFrames_.load(); }

  std::string takeFailure() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(failure_, {});
  }

  std::int64_t heardFrame() const noexcept override {
    const OutputDriver* live = live_.load();
    return live != nullptr ? live->heardFrame() : kHeardAsHanded;
  }

  std::int64_t cut() noexcept override {
    OutputDriver* live = live_.load();
    cutBy_.store(live);
    return live != nullptr ? live->cut() : kNotCut;
  }

  std::int64_t cutBeforeResume() noexcept override {
    OutputDriver* live = live_.load();
    cutBy_.store(nullptr);  // a seek's: the sound goes on elsewhere
    return live != nullptr ? live->cutBeforeResume() : kNotCut;
  }

  // Asked of the driver that made the cut, also once its stream has gone.
  std::int64_t cutHeardTo() const noexcept override {
    const OutputDriver* by = cutBy_.load();
    return by != nullptr ? by->cutHeardTo() : kNotCut;
  }

  void notifyWhenHeard(std::int64_t frame) noexcept override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      heardTarget_ = frame;
      if (!startWorker()) return;
    }
    wake_.notify_one();
  }

 private:
  // Requires mutex_. The output's thread starts with the first request, so
  // an output never used costs no thread.
  bool startWorker() noexcept {
    if (worker_.joinable()) return true;
    try {
      worker_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "qep-output");  // as `top -H` shows it
        run();
      });
      return true;
    } catch (...) {
      warm_ = false;
      if (wantPlay_) report("cannot start the output's thread");
      return false;
    }
  }

  // The output's thread.
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
      if (step(lock)) continue;
      watchHeard();
      // Nothing to do until a request, a loss, or a deadline.
      if (const std::optional<Clock::time_point> due = deadline()) {
        wake_.wait_until(lock, *due);
      } else {
        wake_.wait(lock);
      }
    }
    lock.unlock();
    if (current_ != nullptr) current_->disconnect();
    for (OutputDriver* driver : {server_.get(), sdl_.get()})
      if (driver != nullptr) driver->threadEnds();
  }

  // Requires mutex_, held through `lock`, which it releases while a driver
  // works. Makes at most one transition; returns false when there was none
  // to make (and the lock was held throughout).
  bool step(std::unique_lock<std::mutex>& lock) {
    if (lost_) {
      lost_ = false;
      if (current_ == nullptr) return true;
      const bool soundWasGiven = state_ == State::kPlaying;
      lock.unlock();
      const std::string why = current_->lostReason();
      letGo();
      lock.lock();
      enter(State::kLost);
      // A client that rests hears of it with its next play(), which starts
      // from scratch; one that was waiting to resume does the same now.
      if (soundWasGiven && wantPlay_) report(why);
      return true;
    }
    return wantPlay_ ? towardsPlaying(lock) : towardsRest(lock);
  }

  // Requires mutex_ through `lock`; as step().
  bool towardsPlaying(std::unique_lock<std::mutex>& lock) {
    switch (state_) {
      case State::kPlaying: return watch(lock);
      case State::kHolding: {
        lock.unlock();
        const Outcome resumed = current_->resumeStream();
        if (!resumed.done()) letGo();
        lock.lock();
        enter(resumed.done() ? State::kPlaying : State::kLost);  // from scratch, at once, if it failed
        return true;
      }
      case State::kConnected: {
        enter(State::kStarting);
        lock.unlock();
        // The server may have gone while the output rested.
        Outcome started = current_->connect();
        if (started.done()) started = current_->startStream();
        if (started.done()) {
          bufferFrames_.store(current_->bufferFrames());
        } else {
          letGo();
        }
        const std::string why = current_ == sdl_.get() && !fallbackWhy_.empty() ? fallbackWhy_ : started.why;
        lock.lock();
        enter(started.done() ? State::kPlaying : State::kLost);
        if (!started.done()) report(why);
        return true;
      }
      case State::kDisconnected:
      case State::kLost: {
        if (attempted_ == serial_) return false;  // failed and reported; waits for the next play()
        const std::uint64_t serial = serial_;
        enter(State::kConnecting);
        lock.unlock();
        const Outcome connected = connectSomewhere(/*forPlay=*/true);
        lock.lock();
        enter(connected.done() ? State::kConnected : State::kLost);
        if (!connected.done()) {
          attempted_ = serial;
          if (wantPlay_ && serial_ == serial) report(connected.why);
        }
        return true;
      }
      case State::kConnecting:
      case State::kStarting: break;  // only ever seen inside a step
    }
    return false;
  }

  // Requires mutex_ through `lock`; as step().
  bool towardsRest(std::unique_lock<std::mutex>& lock) {
    switch (state_) {
      case State::kPlaying:
        lock.unlock();
        // A play() from here on finds the stream playing and leaves it so
        // (resumeNow); the hold keeps what it rendered, and the next step
        // resumes after it.
        if (options_.beforeStep) options_.beforeStep(OutputStep::kHold);
        current_->holdStream();
        lock.lock();
        holdUntil_ = Clock::now() + options_.rest;
        enter(State::kHolding);
        return true;
      case State::kHolding: {
        if (Clock::now() < holdUntil_) return false;
        lock.unlock();
        if (options_.beforeStep) options_.beforeStep(OutputStep::kLetGo);
        const bool keep = current_->keepsConnection();
        // A play() from here on may have resumed the stream (resumeNow): it
        // stays, with what it rendered, and the next step sees the play().
        if (!current_->stopHeldStream()) {
          lock.lock();
          return true;
        }
        if (!keep) current_->disconnect();
        lock.lock();
        // A loss reported as the stream went is the stream's own.
        lost_ = false;
        if (!keep) current_ = nullptr;
        enter(keep ? State::kConnected : State::kDisconnected);
        return true;
      }
      case State::kDisconnected:
      case State::kLost: {
        if (!std::exchange(warm_, false)) return false;
        enter(State::kConnecting);
        lock.unlock();
        const Outcome connected = connectSomewhere(/*forPlay=*/false);
        lock.lock();
        enter(connected.done() ? State::kConnected : State::kLost);
        // A play() that came meanwhile waited for this very answer.
        if (!connected.done() && connected.kind == Outcome::kNoAnswer && wantPlay_) report(connected.why);
        return true;
      }
      case State::kConnected:
      case State::kConnecting:
      case State::kStarting: break;
    }
    warm_ = false;
    return false;
  }

  // Requires mutex_ through `lock`; as step(). Asks a driver that cannot
  // report a loss itself whether its device is still there.
  bool watch(std::unique_lock<std::mutex>& lock) {
    if (!current_->needsWatching() || Clock::now() < nextWatch_) return false;
    nextWatch_ = Clock::now() + kWatchInterval;
    lock.unlock();
    const bool alive = current_->alive();
    lock.lock();
    if (!alive) lost_ = true;
    return true;
  }

  // The output's thread, without mutex_. The sound server, else (for a
  // play, where the server is missing or the user chose SDL's driver) SDL2,
  // whose device opens with the stream.
  Outcome connectSomewhere(bool forPlay) {
    fallbackWhy_.clear();
    Outcome server{Outcome::kNoServer, "no sound server"};
    if (server_) {
      server = server_->connect();
      if (server.done()) {
        current_ = server_.get();
        return server;
      }
      server_->disconnect();
    }
    const bool sdlChosen = std::getenv("SDL_AUDIODRIVER") != nullptr;
    if (!forPlay || !sdl_ || (server.kind != Outcome::kNoServer && !sdlChosen)) return server;
    if (server.kind == Outcome::kNoAnswer && sdlDriverReachesServer()) return server;
    const Outcome sdl = sdl_->connect();
    if (!sdl.done()) return server_ ? server : sdl;
    current_ = sdl_.get();
    // Should SDL2 fail too, the user hears of the sound server, which the
    // desktop was expected to have.
    if (server_) fallbackWhy_ = server.why;
    return sdl;
  }

  // The output's thread, without mutex_: the current driver lets everything
  // go. Any loss it reported before is the old connection's.
  void letGo() {
    current_->disconnect();
    std::lock_guard<std::mutex> lock(mutex_);
    lost_ = false;
  }

  // Requires mutex_. Tells the client once the frame it asked about has been
  // heard (or nothing plays that could be heard), else when to look again.
  void watchHeard() {
    if (heardTarget_ < 0) return;
    const OutputDriver* live = live_.load();
    const std::int64_t heard = live != nullptr ? live->heardFrame() : kHeardAsHanded;
    if (heard == kHeardAsHanded || heard >= heardTarget_) {
      heardTarget_ = -1;
      if (client_.notify != nullptr) client_.notify(client_.user);
      return;
    }
    heardDue_ = Clock::now() + std::chrono::microseconds((heardTarget_ - heard) * 1'000'000 / kOutputRate) +
                std::chrono::milliseconds(1);
  }

  // Requires mutex_.
  void enter(State state) {
    state_ = state;
    rendering_.store(state == State::kPlaying ||
                     (state == State::kHolding && current_ != nullptr && current_->rendersWhileHeld()));
    if (state == State::kPlaying) nextWatch_ = Clock::now() + kWatchInterval;
    if (state == State::kLost) current_ = nullptr;
    // From the start of a stream: its first fill may hand over all of a
    // short file, and a command in that moment must take it back.
    live_.store(state == State::kStarting || state == State::kPlaying || state == State::kHolding ? current_ : nullptr);
  }

  // Requires mutex_. The current play() has failed: the client hears why.
  void report(const std::string& why) {
    failure_ = "No audio output: " + why;
    attempted_ = serial_;
    if (client_.notify != nullptr) client_.notify(client_.user);
  }

  // Requires mutex_.
  std::optional<Clock::time_point> deadline() const {
    std::optional<Clock::time_point> due;
    const auto consider = [&due](Clock::time_point t) { due = due ? std::min(*due, t) : t; };
    if (state_ == State::kHolding && !wantPlay_) consider(holdUntil_);
    if (state_ == State::kPlaying && wantPlay_ && current_->needsWatching()) consider(nextWatch_);
    if (heardTarget_ >= 0) consider(heardDue_);
    return due;
  }

  // Audio thread: epoch_ is odd while a call is in progress.
  static void render(void* self, float* out, std::size_t frames, std::int64_t at) noexcept {
    auto* sink = static_cast<DesktopSink*>(self);
    sink->epoch_.fetch_add(1);
    sink->client_.render(sink->client_.user, out, frames, at);
    sink->epoch_.fetch_add(1, std::memory_order_release);
  }

  // A driver's thread.
  static void lost(void* self) noexcept {
    auto* sink = static_cast<DesktopSink*>(self);
    {
      std::lock_guard<std::mutex> lock(sink->mutex_);
      sink->lost_ = true;
    }
    sink->wake_.notify_one();
  }

  const DesktopOutputOptions options_;
  SinkClient client_{};  // set by bind() before the output's thread starts
  std::unique_ptr<OutputDriver> server_;
  std::unique_ptr<OutputDriver> sdl_;

  std::mutex mutex_;
  std::condition_variable wake_;
  // Requests, guarded by mutex_.
  bool wantPlay_ = false;
  bool warm_ = false;
  bool lost_ = false;
  bool quit_ = false;
  std::uint64_t serial_ = 0;       // counts play() calls
  std::uint64_t attempted_ = 0;    // the last play() that failed
  std::string failure_;            // for takeFailure()
  std::int64_t heardTarget_ = -1;  // the stream frame the client waits to be heard; -1: none
  Clock::time_point heardDue_{};
  // The state, guarded by mutex_ and changed by the output's thread.
  State state_ = State::kDisconnected;
  Clock::time_point holdUntil_{};
  Clock::time_point nextWatch_{};
  // The output's thread's own.
  OutputDriver* current_ = nullptr;  // server_, sdl_ or none
  std::string fallbackWhy_;          // why the sound server could not be had, when SDL2 stands in

  // The driver whose stream starts, plays or is held, for what the owner
  // may ask of it directly (heardFrame, cut, resumeNow): drivers live as
  // long as the sink, and take their own lock.
  std::atomic<OutputDriver*> live_{nullptr};
  std::atomic<OutputDriver*> cutBy_{nullptr};  // the driver of the owner's last cut()
  std::atomic<bool> rendering_{false};
  std::atomic<std::size_t> bufferFrames_{0};
  std::atomic<std::uint64_t> epoch_{0};
  std::thread worker_;  // the last member: it goes first
};

}  // namespace

std::unique_ptr<AudioSink> makeDesktopSink(const DesktopOutputOptions& options) {
  return std::make_unique<DesktopSink>(options);
}

std::unique_ptr<AudioSink> makeDesktopSink() { return makeDesktopSink(DesktopOutputOptions{}); }

std::unique_ptr<AudioSink> makeSdlSink() {
  DesktopOutputOptions options;
  options.soundServer = false;
  return makeDesktopSink(options);
}

}  // namespace qep

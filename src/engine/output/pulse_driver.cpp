// The desktop's sound server through libpulse's threaded main loop:
// PulseAudio itself, or PipeWire through pipewire-pulse.
//
// Threads: the desktop output's thread calls every member function; each
// takes the main loop's lock, and those that wait for the server (connect,
// startStream) wait on the main loop's condition with a deadline. The main
// loop's own thread runs the stream's write callback, which is the audio
// thread: it renders straight into the buffer pa_stream_begin_write() lends
// it, with the main loop's lock held; it also runs the state callbacks,
// which report a lost connection or stream.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "output/output_driver.h"
#include "output_format.h"

namespace qep {
namespace {

constexpr std::size_t kFrameBytes = sizeof(float) * kOutputChannels;

// The server keeps about this much audio ahead of the speakers and asks for
// more in pieces of the request size, once that much has played: one wake-up
// per request, and a command reaches the ear after the next request plus the
// audio still queued in front of it (about one request more). PulseAudio
// grants at least two requests' worth; 12 ms pieces keep a command's way to
// the ear under 30 ms at about 85 wake-ups a second.
constexpr std::uint32_t kTargetFrames = 1024;  // 23 ms
constexpr std::uint32_t kRequestFrames = 529;  // 12 ms

struct MainLoopFree {
  void operator()(pa_threaded_mainloop* m) const {
    pa_threaded_mainloop_stop(m);
    pa_threaded_mainloop_free(m);
  }
};
struct ContextUnref {
  void operator()(pa_context* c) const {
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct StreamUnref {
  void operator()(pa_stream* s) const {
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
    pa_stream_unref(s);
  }
};
struct ProplistFree {
  void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};

// Holds the main loop's lock for its lifetime (never on the loop's thread).
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// Who the player is, for the sound server's lists and mixers.
std::unique_ptr<pa_proplist, ProplistFree> playerProperties() {
  std::unique_ptr<pa_proplist, ProplistFree> props(pa_proplist_new());
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, "RAVadave");
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, "qep98");
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ICON_NAME, "qep98");
  pa_proplist_sets(props.get(), PA_PROP_MEDIA_ROLE, "music");
  return props;
}

// The connection's properties: the player's, and audio sent over the socket
// rather than through shared memory. With shared memory the server hands
// back every block it has played, which wakes the audio thread a second time
// for every request; a few kilobytes copied per request cost less.
std::unique_ptr<pa_proplist, ProplistFree> connectionProperties() {
  auto props = playerProperties();
  pa_proplist_sets(props.get(), PA_PROP_CONTEXT_FORCE_DISABLE_SHM, "yes");
  return props;
}

class PulseDriver final : public OutputDriver {
 public:
  PulseDriver(const DriverEvents& events, PulseTiming timing)
      : events_(events), timing_(timing), loop_(pa_threaded_mainloop_new()) {}

  ~PulseDriver() override {
    disconnect();
    // Stopping the loop joins its thread.
    loop_.reset();
  }

  Outcome connect() override {
    if (loop_ == nullptr) return {Outcome::kFailed, "cannot start the sound server's connection"};
    if (!started_) {
      if (pa_threaded_mainloop_start(loop_.get()) < 0)
        return {Outcome::kFailed, "cannot start the sound server's connection"};
      started_ = true;
    }
    LoopLock lock(loop_.get());
    if (context_ != nullptr && pa_context_get_state(context_.get()) == PA_CONTEXT_READY) return {};
    dropAll();
    context_.reset(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_.get()), "RAVadave",
                                                connectionProperties().get()));
    if (context_ == nullptr) return {Outcome::kFailed, "cannot start the sound server's connection"};
    pa_context_set_state_callback(context_.get(), &PulseDriver::contextChanged, this);
    Outcome outcome;
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      outcome = serverProblem();
    } else {
      outcome = await([this] {
        const pa_context_state_t state = pa_context_get_state(context_.get());
        return state == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(state) ? 0 : -1;
      });
    }
    if (!outcome.done()) dropAll();
    return outcome;
  }

  Outcome startStream() override {
    LoopLock lock(loop_.get());
    if (context_ == nullptr || pa_context_get_state(context_.get()) != PA_CONTEXT_READY)
      return {Outcome::kFailed, "the sound server went away"};
    dropStream();
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kOutputRate, kOutputChannels};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream_.reset(pa_stream_new_with_proplist(context_.get(), "Playback", &spec, &map, playerProperties().get()));
    if (stream_ == nullptr) return serverProblem();
    pa_stream_set_state_callback(stream_.get(), &PulseDriver::streamChanged, this);
    pa_stream_set_write_callback(stream_.get(), &PulseDriver::write, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = kTargetFrames * kFrameBytes;
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = kRequestFrames * kFrameBytes;
    attr.fragsize = static_cast<std::uint32_t>(-1);
    Outcome outcome;
    if (pa_stream_connect_playback(stream_.get(), nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
      outcome = serverProblem();
    } else {
      outcome = await([this] {
        const pa_stream_state_t state = pa_stream_get_state(stream_.get());
        return state == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(state) ? 0 : -1;
      });
    }
    if (!outcome.done()) {
      dropStream();
      return outcome;
    }
    learnLatency();
    return outcome;
  }

  // A held stream plays the client's silence, so a quick resume needs no
  // new one.
  void holdStream() override {}

  Outcome resumeStream() override {
    LoopLock lock(loop_.get());
    if (stream_ == nullptr || pa_stream_get_state(stream_.get()) != PA_STREAM_READY)
      return {Outcome::kFailed, "the sound server went away"};
    return {};
  }

  void stopStream() override {
    if (!started_) return;
    LoopLock lock(loop_.get());
    dropStream();
  }

  void disconnect() override {
    if (!started_) return;
    LoopLock lock(loop_.get());
    dropAll();
  }

  bool keepsConnection() const override { return true; }
  bool rendersWhileHeld() const override { return true; }

  std::string lostReason() const override {
    LoopLock lock(loop_.get());
    return lostReason_;
  }

  // The audio in front of a buffer written when the server asks for it.
  std::size_t bufferFrames() const override { return queuedFrames_.load() + sinkFrames_.load(); }

  void interrupt() noexcept override {
    if (loop_ == nullptr) return;
    LoopLock lock(loop_.get());
    interrupted_ = true;
    pa_threaded_mainloop_signal(loop_.get(), 0);
  }

 private:
  // Requires the lock. Callbacks end with what goes, so nothing we let go
  // is reported lost.
  void dropStream() {
    stream_.reset();
    streamReady_ = false;
  }
  void dropAll() {
    dropStream();
    context_.reset();
    contextReady_ = false;
  }

  // Requires the lock.
  Outcome serverProblem() const {
    const int error = context_ != nullptr ? pa_context_errno(context_.get()) : PA_ERR_UNKNOWN;
    const std::string why = std::string("cannot reach the sound server (") + pa_strerror(error) + ")";
    return {error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_INVALIDSERVER ? Outcome::kNoServer : Outcome::kFailed,
            why};
  }

  // Requires the lock and a ready stream. What the server granted: it asks
  // for more when the audio it holds falls to the target minus the request,
  // so that much (and the sink's own latency, learnt from a timing update)
  // plays before a buffer written on request.
  void learnLatency() {
    if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_.get());
        attr != nullptr && attr->tlength >= attr->minreq)
      queuedFrames_.store((attr->tlength - attr->minreq) / kFrameBytes);
    if (pa_operation* op = pa_stream_update_timing_info(stream_.get(), &PulseDriver::timingKnown, this))
      pa_operation_unref(op);
  }

  static void timingKnown(pa_stream* stream, int success, void* self) {
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (timing == nullptr) return;
    static_cast<PulseDriver*>(self)->sinkFrames_.store(static_cast<std::size_t>(
        pa_usec_to_bytes(timing->configured_sink_usec, pa_stream_get_sample_spec(stream)) / kFrameBytes));
  }

  // Requires the lock. Waits until `state()` is 1 (done) or -1 (failed), the
  // timeout passes or interrupt() is called.
  template <typename State>
  Outcome await(State state) {
    bool timedOut = false;
    struct Deadline {
      pa_threaded_mainloop* loop;
      bool* timedOut;
    } deadline{loop_.get(), &timedOut};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_.get());
    pa_time_event* timer = pa_context_rttime_new(
        context_.get(), pa_rtclock_now() + static_cast<pa_usec_t>(timing_.connectMs) * 1000,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
          auto* d = static_cast<Deadline*>(data);
          *d->timedOut = true;
          pa_threaded_mainloop_signal(d->loop, 0);
        },
        &deadline);
    Outcome outcome;
    for (;;) {
      const int s = state();
      if (s > 0) break;
      if (s < 0) {
        outcome = serverProblem();
        break;
      }
      if (timedOut || interrupted_) {
        outcome = {Outcome::kNoAnswer, "the sound server does not answer"};
        break;
      }
      pa_threaded_mainloop_wait(loop_.get());
    }
    if (timer != nullptr) api->time_free(timer);
    return outcome;
  }

  // Main loop thread (the audio thread): renders what the server asks for
  // into the server's own memory.
  static void write(pa_stream* stream, std::size_t bytes, void* self) {
    const DriverEvents& events = static_cast<PulseDriver*>(self)->events_;
    while (bytes >= kFrameBytes) {
      void* data = nullptr;
      std::size_t size = bytes;
      if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
      const std::size_t frames = std::min(size, bytes) / kFrameBytes;
      if (frames == 0) {
        pa_stream_cancel_write(stream);
        return;
      }
      events.render(events.user, static_cast<float*>(data), frames);
      if (pa_stream_write(stream, data, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      bytes -= frames * kFrameBytes;
    }
  }

  // Main loop thread, with the lock. A connection or stream that was ready
  // and fails is lost; one still being made is the waiting call's to report.
  static void contextChanged(pa_context* context, void* self) {
    auto* driver = static_cast<PulseDriver*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) driver->contextReady_ = true;
    if (!PA_CONTEXT_IS_GOOD(state) && std::exchange(driver->contextReady_, false))
      driver->reportLost("the sound server went away", pa_context_errno(context));
    pa_threaded_mainloop_signal(driver->loop_.get(), 0);
  }

  static void streamChanged(pa_stream* stream, void* self) {
    auto* driver = static_cast<PulseDriver*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) driver->streamReady_ = true;
    if (!PA_STREAM_IS_GOOD(state) && std::exchange(driver->streamReady_, false)) {
      pa_context* context = pa_stream_get_context(stream);
      driver->reportLost(PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ? "the sound server ended the stream"
                                                                           : "the sound server went away",
                         pa_context_errno(context));
    }
    pa_threaded_mainloop_signal(driver->loop_.get(), 0);
  }

  // Main loop thread, with the lock.
  void reportLost(const char* what, int error) {
    lostReason_ = std::string(what) + " (" + pa_strerror(error) + ")";
    events_.lost(events_.user);
  }

  const DriverEvents events_;
  const PulseTiming timing_;
  // Declared in the order they go: the stream before the context before
  // the main loop.
  std::unique_ptr<pa_threaded_mainloop, MainLoopFree> loop_;
  bool started_ = false;  // the output's thread
  std::unique_ptr<pa_context, ContextUnref> context_;
  std::unique_ptr<pa_stream, StreamUnref> stream_;
  bool contextReady_ = false;                                              // under the lock
  bool streamReady_ = false;                                               // under the lock
  bool interrupted_ = false;                                               // under the lock
  std::string lostReason_;                                                 // under the lock
  std::atomic<std::size_t> queuedFrames_{kTargetFrames - kRequestFrames};  // as the server grants
  std::atomic<std::size_t> sinkFrames_{0};                                 // the sink's latency
};

}  // namespace

std::unique_ptr<OutputDriver> makePulseDriver(const DriverEvents& events, PulseTiming timing) {
  return std::make_unique<PulseDriver>(events, timing);
}

}  // namespace qep

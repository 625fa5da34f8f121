// Audio output to the desktop's sound server through libpulse's threaded
// main loop: PulseAudio itself, or PipeWire through pipewire-pulse.
//
// The connection stays open; a playback stream exists only while playing
// and for a few seconds after. Play makes one (or keeps the one still
// there), and a stream that has rested a few seconds goes, so a resting
// player asks the server for nothing and the server may suspend the sound
// card. A stream that goes at once, or is kept corked, lets the sink fall
// idle with every pause, and a sink's first buffer after idling can wait
// for its idle timer (most of a second on PulseAudio's null sink); the few
// seconds of silence keep a quick resume as quick as the first Play.
//
// Threads: the owner thread connects, starts and stops streams and
// disconnects, each under the main loop's lock. The main loop's own thread
// runs the stream's write callback, which is the audio thread: it renders
// straight into the buffer pa_stream_begin_write() lends it, with the main
// loop's lock held (the only lock it takes); it also runs the timer that
// lets a rested stream go and the state callbacks, which report a lost
// server to the client.

#include "output/pulse_sink.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "media_error.h"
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

// How long connecting may take before the server counts as missing: the
// owner (the window's thread) waits this long at most.
constexpr pa_usec_t kConnectTimeout = 1'500'000;

// A stream that has played nothing but silence for this long goes.
constexpr pa_usec_t kRestBeforeLettingGo = 3'000'000;

struct MainLoopFree {
  void operator()(pa_threaded_mainloop* m) const {
    pa_threaded_mainloop_stop(m);
    pa_threaded_mainloop_free(m);
  }
};
struct ContextUnref {
  void operator()(pa_context* c) const {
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

// Holds the main loop's lock for its lifetime (owner thread only).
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

class PulseSink final : public AudioSink {
 public:
  ~PulseSink() override { close(); }

  void open(const SinkClient& client) override {
    if (loop_ == nullptr || lost_.load()) client_ = client;  // no stream yet: nothing reads it
    connect();
  }

  void close() override {
    // The stream and the context go under the lock, the main loop after it:
    // stopping it joins its thread.
    if (loop_ == nullptr) return;
    {
      LoopLock lock(loop_.get());
      cancelTimer(restTimer_);
      cancelTimer(deadline_);
      stream_.reset();
      context_.reset();
      playing_ = false;
    }
    loop_.reset();
    lost_.store(false);
  }

  // Playing: a stream, made now unless the last one has not gone yet.
  // Resting: the stream plays silence for a few seconds, then goes.
  void setRunning(bool running) override {
    if (loop_ == nullptr) return;
    if (running) connect();  // the server may have gone while resting
    std::string problem;
    {
      LoopLock lock(loop_.get());
      if (!running) {
        if (stream_ != nullptr && restTimer_ == nullptr)
          restTimer_ = pa_context_rttime_new(context_.get(), pa_rtclock_now() + kRestBeforeLettingGo,
                                             &PulseSink::letStreamGo, this);
        return;
      }
      cancelTimer(restTimer_);
      if (stream_ == nullptr) problem = startStream();
      playing_ = problem.empty();
    }
    if (!problem.empty()) fail(problem);
  }

  void barrier() override {
    // The write callback runs with the lock held.
    if (loop_ != nullptr) LoopLock lock(loop_.get());
  }

  bool live() const override { return true; }
  // The audio in front of a buffer written when the server asks for it.
  std::size_t bufferFrames() const override { return queuedFrames_.load() + sinkFrames_.load(); }

 private:
  // Connects to the server, unless connected; a connection the server has
  // dropped is made anew. Throws MediaError.
  void connect() {
    if (loop_ != nullptr && !lost_.load()) return;
    close();
    if (!startLoop()) fail("cannot start the sound server's connection");
    std::string problem;
    {
      LoopLock lock(loop_.get());
      problem = awaitContext();
    }
    if (!problem.empty()) fail(problem);
  }

  [[noreturn]] void fail(const std::string& why) {
    close();
    throw MediaError("No audio output: " + why);
  }

  std::string serverProblem() const {
    return std::string("cannot reach the sound server (") + pa_strerror(pa_context_errno(context_.get())) + ")";
  }

  bool startLoop() {
    loop_.reset(pa_threaded_mainloop_new());
    if (loop_ == nullptr) return false;
    context_.reset(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_.get()), "RAVadave",
                                                connectionProperties().get()));
    if (context_ == nullptr) return false;
    pa_context_set_state_callback(context_.get(), &PulseSink::contextChanged, this);
    return pa_threaded_mainloop_start(loop_.get()) >= 0;
  }

  // Requires the lock. Connects within the timeout; returns why not ("" when
  // connected).
  std::string awaitContext() {
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return serverProblem();
    return await([this] {
      const pa_context_state_t state = pa_context_get_state(context_.get());
      return state == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(state) ? 0 : -1;
    });
  }

  // Requires the lock. A playback stream, running, ready within the timeout;
  // returns why not.
  std::string startStream() {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kOutputRate, kOutputChannels};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream_.reset(pa_stream_new_with_proplist(context_.get(), "Playback", &spec, &map, playerProperties().get()));
    if (stream_ == nullptr) return serverProblem();
    pa_stream_set_state_callback(stream_.get(), &PulseSink::streamChanged, this);
    pa_stream_set_write_callback(stream_.get(), &PulseSink::write, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = kTargetFrames * kFrameBytes;
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = kRequestFrames * kFrameBytes;
    attr.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(stream_.get(), nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
      return serverProblem();
    std::string problem = await([this] {
      const pa_stream_state_t state = pa_stream_get_state(stream_.get());
      return state == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(state) ? 0 : -1;
    });
    if (!problem.empty()) {
      stream_.reset();
      return problem;
    }
    learnLatency();
    return problem;
  }

  // Requires the lock and a ready stream. What the server granted: it asks
  // for more when the audio it holds falls to the target minus the request,
  // so that much (and the sink's own latency, learnt from a timing update)
  // plays before a buffer written on request.
  void learnLatency() {
    if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_.get());
        attr != nullptr && attr->tlength >= attr->minreq)
      queuedFrames_.store((attr->tlength - attr->minreq) / kFrameBytes);
    if (pa_operation* op = pa_stream_update_timing_info(stream_.get(), &PulseSink::timingKnown, this))
      pa_operation_unref(op);
  }

  static void timingKnown(pa_stream* stream, int success, void* self) {
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (timing == nullptr) return;
    static_cast<PulseSink*>(self)->sinkFrames_.store(static_cast<std::size_t>(
        pa_usec_to_bytes(timing->configured_sink_usec, pa_stream_get_sample_spec(stream)) / kFrameBytes));
  }

  // Requires the lock. Waits until `state()` is 1 (done) or -1 (failed), or
  // the timeout passes; returns why it is not done.
  template <typename State>
  std::string await(State state) {
    timedOut_ = false;
    deadline_ = pa_context_rttime_new(context_.get(), pa_rtclock_now() + kConnectTimeout, &PulseSink::timedOut, this);
    std::string problem;
    for (;;) {
      const int s = state();
      if (s > 0) break;
      if (s < 0) {
        problem = serverProblem();
        break;
      }
      if (timedOut_) {
        problem = "the sound server does not answer";
        break;
      }
      pa_threaded_mainloop_wait(loop_.get());
    }
    cancelTimer(deadline_);
    return problem;
  }

  // Requires the lock.
  void cancelTimer(pa_time_event*& timer) {
    if (timer == nullptr) return;
    pa_threaded_mainloop_get_api(loop_.get())->time_free(timer);
    timer = nullptr;
  }

  // Main loop thread (the audio thread): renders what the server asks for
  // into the server's own memory.
  static void write(pa_stream* stream, std::size_t bytes, void* self) {
    const SinkClient& client = static_cast<PulseSink*>(self)->client_;
    while (bytes >= kFrameBytes) {
      void* data = nullptr;
      std::size_t size = bytes;
      if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
      const std::size_t frames = std::min(size, bytes) / kFrameBytes;
      if (frames == 0) {
        pa_stream_cancel_write(stream);
        return;
      }
      client.render(client.user, static_cast<float*>(data), frames);
      if (pa_stream_write(stream, data, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      bytes -= frames * kFrameBytes;
    }
  }

  static void letStreamGo(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    api->time_free(event);
    sink->restTimer_ = nullptr;
    sink->playing_ = false;
    sink->stream_.reset();
  }

  static void timedOut(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    api->time_free(event);
    sink->deadline_ = nullptr;
    sink->timedOut_ = true;
    pa_threaded_mainloop_signal(sink->loop_.get(), 0);
  }

  static void contextChanged(pa_context* context, void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) sink->reportLost();
    pa_threaded_mainloop_signal(sink->loop_.get(), 0);
  }

  static void streamChanged(pa_stream* stream, void* self) {
    auto* sink = static_cast<PulseSink*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) sink->reportLost();
    pa_threaded_mainloop_signal(sink->loop_.get(), 0);
  }

  // Main loop thread, with the lock: the server is gone. The next open()
  // connects anew; a client that was playing hears of it at once.
  void reportLost() {
    if (lost_.exchange(true)) return;
    if (playing_ && client_.lost != nullptr) client_.lost(client_.user);
  }

  SinkClient client_{};
  // Declared in the order they go: the stream before the context before
  // the main loop (close() keeps that order too).
  std::unique_ptr<pa_threaded_mainloop, MainLoopFree> loop_;
  std::unique_ptr<pa_context, ContextUnref> context_;
  std::unique_ptr<pa_stream, StreamUnref> stream_;  // under the lock, while playing
  pa_time_event* deadline_ = nullptr;               // under the lock
  pa_time_event* restTimer_ = nullptr;              // under the lock
  bool timedOut_ = false;                           // under the lock
  bool playing_ = false;                            // under the lock: a stream made by Play is running
  std::atomic<bool> lost_{false};                   // set by the main loop thread
  std::atomic<std::size_t> queuedFrames_{kTargetFrames - kRequestFrames};  // as the server grants
  std::atomic<std::size_t> sinkFrames_{0};                                 // the sink's latency
};

}  // namespace

std::unique_ptr<AudioSink> makePulseSink() { return std::make_unique<PulseSink>(); }

}  // namespace qep

// The desktop's sound server through libpulse's threaded main loop:
// PulseAudio itself, or PipeWire through pipewire-pulse.
//
// The stream keeps a deep queue at the server (half a second), so a player
// on a busy machine has time to spare, and it answers commands at the ear
// all the same: the server lets a client write over audio it holds. A cut
// (pause, stop, seek) writes a short fade-out just ahead of what is heard,
// taken from a copy of what was queued, and silence over the rest; a resume
// writes fresh audio just ahead of what is heard. A seek's cut waits for its
// resume, and both go out together. Every write goes to an
// absolute place in the stream (next_), which is how the server knows where
// it belongs.
//
// Threads: the desktop output's thread calls the member functions, but for
// heardFrame(), cut() and resumeNow(), which any thread may call; each takes
// the main loop's lock, and those that wait for the server (connect,
// startStream) wait on the main loop's condition with a deadline. The main
// loop's own thread runs the stream's write callback and the deferred fill
// of a resume, which are the audio thread: they render straight into the
// buffers pa_stream_begin_write() lends, with the main loop's lock held. It
// also runs the state callbacks, which report a lost connection or stream.
// What is heard is published through heard_ (a sequence lock), so reading
// it takes no lock.

#include <pulse/pulseaudio.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "output/output_driver.h"
#include "output_format.h"

namespace qep {
namespace {

constexpr std::size_t kFrameBytes = sizeof(float) * kOutputChannels;

// Audio is rendered and written in pieces of this size: the first piece of
// a resume's fill reaches the server within a few milliseconds of rendering,
// and a request's fill takes a few writes.
constexpr std::int64_t kPieceFrames = 4096;  // 93 ms
// The first piece of a resume: rendered (a synthesizer takes its time)
// between reading where the ear is and writing just ahead of it.
constexpr std::int64_t kFirstPieceFrames = 1024;  // 23 ms
// The fade-out of a cut, as the engine's own.
constexpr std::int64_t kFadeFrames = 256;
// A copy of the last frames written, for the fade of a cut: more than the
// queue ever holds.
constexpr std::int64_t kCopyFrames = 1 << 17;  // 3 s
// A resume renders further pieces on the caller's thread until this much
// time has gone by since it began.
constexpr std::int64_t kCallerFillNs = 3'000'000;
// The most a cut's lead grows to: well inside the queue.
constexpr long kLongestLeadMs = 150;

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
// Answers the server sends after this (a timing report asked for by the
// last write, say) reach no callback: the stream lives on in libpulse until
// its disconnection is answered.
struct StreamUnref {
  void operator()(pa_stream* s) const {
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_latency_update_callback(s, nullptr, nullptr);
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
      : events_(events), timing_(timing), aheadFrames_(framesOf(timing.aheadMs)), loop_(pa_threaded_mainloop_new()) {}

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
    if (outcome.done()) outcome = learnServer();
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
    pa_stream_set_latency_update_callback(stream_.get(), &PulseDriver::timingUpdated, this);
    // Made with the stream, not once it is ready: waiting for that lets the
    // lock go, and a cut and a resume may come in between.
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_.get());
    refill_ = api->defer_new(api, &PulseDriver::refillNow, this);
    api->defer_enable(refill_, 0);
    streamBegan_ = false;
    next_ = 0;
    leadEnd_ = framesOf(timing_.startLeadMs);
    cutChecked_ = -1;
    checkedSilence_ = -1;
    cutHeardTo_ = kNotCut;
    cutEnd_ = 0;
    held_ = false;
    cutWaits_ = false;
    endFaded_ = false;
    spliceFrom_ = spliceEnd_ = 0;
    publishHeard(0, false);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(framesOf(timing_.queueMs) * kFrameBytes);
    // Playback starts once the server holds as much as its sink renders
    // ahead (its default, the queue less one request); with less, a timer-
    // driven sink such as PulseAudio's null sink rewinds to take each piece
    // as it comes, underruns at once, and rewinds again.
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(framesOf(timing_.requestMs) * kFrameBytes);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    Outcome outcome;
    if (pa_stream_connect_playback(stream_.get(), nullptr, &attr, flags, nullptr, nullptr) < 0) {
      outcome = serverProblem();
    } else {
      // A stream that became ready and failed before this thread looked
      // was lost, not refused, and has been reported so.
      outcome = await([this] {
        const pa_stream_state_t state = pa_stream_get_state(stream_.get());
        return state == PA_STREAM_READY || streamBegan_ ? 1 : PA_STREAM_IS_GOOD(state) ? 0 : -1;
      });
    }
    if (!outcome.done()) {
      dropStream();
      return outcome;
    }
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_.get()))
      queueFrames_.store(granted->tlength / kFrameBytes);
    return outcome;
  }

  // What the stream holds plays out; after it the stream plays silence
  // without asking the client for any.
  void holdStream() override {
    LoopLock lock(loop_.get());
    // A stream held by a cut holds only its fade and silence; otherwise
    // everything queued is the client's and plays out, and a resume goes on
    // after it.
    if (!held_) cutEnd_ = std::max(cutEnd_, next_);
    held_ = true;
  }

  Outcome resumeStream() override {
    LoopLock lock(loop_.get());
    if (stream_ == nullptr || pa_stream_get_state(stream_.get()) != PA_STREAM_READY)
      return {Outcome::kFailed, "the sound server went away"};
    resumeLocked();
    return {};
  }

  void resumeNow() noexcept override {
    LoopLock lock(loop_.get());
    if (stream_ != nullptr && pa_stream_get_state(stream_.get()) == PA_STREAM_READY) resumeLocked();
  }

  std::int64_t cut() noexcept override {
    LoopLock lock(loop_.get());
    if (stream_ == nullptr || pa_stream_get_state(stream_.get()) != PA_STREAM_READY) return kNotCut;
    if (held_ && !cutWaits_) return kNotCut;
    held_ = true;
    return cutLocked();
  }

  // The stream is held at once (no render call comes), and the cut waits
  // for the resume, which makes it in the same turn of the main loop as its
  // first piece: what the client does meanwhile (a seek's decoding, on a
  // busy machine tens of milliseconds) goes by with the old audio playing
  // on rather than as silence after the fade.
  std::int64_t cutBeforeResume() noexcept override {
    LoopLock lock(loop_.get());
    if (stream_ == nullptr || pa_stream_get_state(stream_.get()) != PA_STREAM_READY) return kNotCut;
    if (held_ && !cutWaits_) return kNotCut;
    held_ = true;
    cutWaits_ = true;
    cutHeardTo_ = kNotCut;
    return std::max(heardNow() + lead_, cutEnd_);
  }

  std::int64_t cutHeardTo() const noexcept override {
    LoopLock lock(loop_.get());
    return cutHeardTo_;
  }

  void awaitCut(std::chrono::milliseconds limit) noexcept override {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::int64_t left = 0;
      {
        LoopLock lock(loop_.get());
        if (stream_ == nullptr || pa_stream_get_state(stream_.get()) != PA_STREAM_READY) return;
        // The fade and as much again as the cut's lead after it: a busy
        // server's sink falls behind the clock it reports.
        left = cutEnd_ + lead_ - heardNow();
      }
      const auto now = std::chrono::steady_clock::now();
      if (left <= 0 || now >= until) return;
      // Until the server's clock should have got there, and a little more.
      const auto due = now + std::chrono::microseconds(left * 1'000'000 / kOutputRate + 500);
      std::this_thread::sleep_until(std::min(due, until));
    }
  }

  std::int64_t heardFrame() const noexcept override {
    std::int64_t frame = 0, at = 0, end = 0;
    bool running = false;
    for (;;) {
      // Acquire loads keep the second read of the count after the fields.
      const std::uint32_t before = heardSeq_.load(std::memory_order_acquire);
      frame = heardAt_.load(std::memory_order_acquire);
      at = heardNs_.load(std::memory_order_acquire);
      end = writtenEnd_.load(std::memory_order_acquire);
      running = heardRunning_.load(std::memory_order_acquire);
      if (before % 2 == 0 && heardSeq_.load(std::memory_order_relaxed) == before) break;
    }
    if (running) frame += (monotonicNs() - at) * kOutputRate / 1'000'000'000;
    return std::min(frame, end);
  }

  void stopStream() override {
    if (!started_) return;
    LoopLock lock(loop_.get());
    dropStream();
  }

  bool stopHeldStream() override {
    if (!started_) return true;
    LoopLock lock(loop_.get());
    if (stream_ != nullptr && !held_) return false;
    dropStream();
    return true;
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

  // The audio kept queued ahead of a buffer written when the server asks.
  std::size_t bufferFrames() const override { return queueFrames_.load(); }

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
    if (refill_ != nullptr) {
      pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_.get());
      api->defer_free(refill_);
      refill_ = nullptr;
    }
    stream_.reset();
    streamReady_ = false;
    publishHeard(next_, false);
  }
  void dropAll() {
    dropStream();
    context_.reset();
    contextReady_ = false;
  }

  // Requires the lock and a ready connection. PipeWire (through
  // pipewire-pulse) takes a stream's audio into its graph a quantum at a
  // time and, unlike PulseAudio, which rewinds its sink, cannot take back
  // what it took: a cut or a resume written less than a quantum ahead of
  // what it reports heard may come after the quantum that holds its place
  // was taken, and the sound neither fades nor starts there. Its lead
  // starts a quantum longer.
  Outcome learnServer() {
    struct Asked {
      PulseDriver* driver;
      bool answered;
      bool pipeWire;
    } asked{this, false, false};
    pa_operation* op = pa_context_get_server_info(
        context_.get(),
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* a = static_cast<Asked*>(data);
          a->pipeWire =
              info != nullptr && info->server_name != nullptr && std::strstr(info->server_name, "PipeWire") != nullptr;
          a->answered = true;
          pa_threaded_mainloop_signal(a->driver->loop_.get(), 0);
        },
        &asked);
    if (op == nullptr) return serverProblem();
    const Outcome outcome = await([&] {
      return asked.answered ? 1 : PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get())) ? 0 : -1;
    });
    // Unanswered, the reply must not reach `asked` once it is gone.
    if (!asked.answered) pa_operation_cancel(op);
    pa_operation_unref(op);
    baseLead_ = aheadFrames_ + (asked.pipeWire ? framesOf(timing_.quantumMs) : 0);
    lead_ = std::max(lead_, baseLead_);
    return outcome;
  }

  // Requires the lock.
  Outcome serverProblem() const {
    const int error = context_ != nullptr ? pa_context_errno(context_.get()) : PA_ERR_UNKNOWN;
    const std::string why = std::string("cannot reach the sound server (") + pa_strerror(error) + ")";
    return {error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_INVALIDSERVER ? Outcome::kNoServer : Outcome::kFailed,
            why};
  }

  static std::int64_t framesOf(long ms) { return ms * kOutputRate / 1000; }

  static std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  }

  // Requires the lock and a stream: the stream frame heard now, as the
  // server's timing (interpolated since its last report) tells it.
  std::int64_t heardNow() const {
    pa_usec_t played = 0;
    if (pa_stream_get_time(stream_.get(), &played) < 0) return heardFrame();
    return std::min(static_cast<std::int64_t>(played * kOutputRate / 1'000'000), next_);
  }

  // Requires the lock. What heardFrame() reads.
  void publishHeard(std::int64_t frame, bool running) {
    // Release stores: a reader that sees a new field sees the odd count
    // before it (no fence: ThreadSanitizer does not model fences).
    heardSeq_.fetch_add(1, std::memory_order_relaxed);
    heardAt_.store(frame, std::memory_order_release);
    heardNs_.store(monotonicNs(), std::memory_order_release);
    writtenEnd_.store(next_, std::memory_order_release);
    heardRunning_.store(running, std::memory_order_release);
    heardSeq_.fetch_add(1, std::memory_order_release);
  }
  void publishHeardNow() {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_.get());
    publishHeard(heardNow(), timing != nullptr && timing->playing != 0);
  }

  // Requires the lock. A cut that waited for the resume falls now, and the
  // next writes go just ahead of what is heard (or after the fade of the
  // last cut). The first piece is rendered and written here and now, on the
  // caller's thread, so it goes out with the cut's write in the main loop's
  // next turn, and more pieces after it while they come quickly (a WAV's are
  // copies from memory; a synthesizer's take longer, and would hold the cut
  // back); the rest of the queue follows on the main loop's thread. Left to
  // that thread alone, on a machine busy enough to keep it waiting, the ear
  // reached the cut's silence first (40-95 ms of it after 3 of 54 Prev
  // presses under the dropouts load; 50 ms after 1 of 61 with one piece
  // here).
  void resumeLocked() {
    if (!held_) return;
    const std::int64_t began = monotonicNs();
    held_ = false;
    const std::int64_t written = next_;
    next_ = std::max(heardNow() + lead_, cutEnd_);
    // A cut that waited: the fade goes at the head of the first piece, and
    // silence over what is left of the old audio only after the new, so no
    // state of the server's queue has silence between the two.
    std::int64_t oldEnd = 0;
    if (std::exchange(cutWaits_, false)) {
      endFaded_ = false;
      oldEnd = written;
      spliceFrom_ = next_;
      spliceEnd_ = std::min(oldEnd, next_ + kFadeFrames);
      cutEnd_ = spliceEnd_;
    }
    const std::int64_t queueEnd = next_ - lead_ + static_cast<std::int64_t>(queueFrames_.load());
    // A short first piece, so that little is rendered between reading the
    // ear's place and the write that must land ahead of it; the server is
    // asked how it took the splice once that write has gone.
    fill(std::min(kFirstPieceFrames, queueEnd - next_));
    if (oldEnd > 0 && spliceEnd_ > spliceFrom_) checkCut(spliceFrom_, -1);
    while (next_ < queueEnd && monotonicNs() - began < kCallerFillNs) fill(std::min(kPieceFrames, queueEnd - next_));
    if (oldEnd > next_) {
      cutBuffer_.assign(static_cast<std::size_t>(oldEnd - next_) * kOutputChannels, 0.0f);
      writeAt(next_, cutBuffer_.data(), oldEnd - next_);
    }
    pa_threaded_mainloop_get_api(loop_.get())->defer_enable(refill_, 1);
  }

  // Requires the lock and a held stream. A fade from the audio queued just
  // ahead of the ear, then silence to the end of the queue; returns where
  // the silence begins.
  std::int64_t cutLocked() {
    cutWaits_ = false;
    endFaded_ = false;
    cutHeardTo_ = kNotCut;
    const std::int64_t from = std::max(heardNow() + lead_, cutEnd_);
    if (from >= next_) {
      cutEnd_ = next_;
      return next_;
    }
    const std::int64_t frames = next_ - from;
    std::vector<float>& out = cutBuffer_;
    out.assign(static_cast<std::size_t>(frames) * kOutputChannels, 0.0f);
    const std::int64_t fade = std::min(frames, kFadeFrames);
    fadeFromCopy(from, fade, kFadeFrames, out.data());
    writeAt(from, out.data(), frames);
    cutEnd_ = from + fade;
    publishHeardNow();
    checkCut(from, cutEnd_);
    return cutEnd_;
  }

  // Requires the lock: `frames` frames of the copy from stream frame `at`,
  // into `out`, as part of a fade-out over `length` frames of which `done`
  // came before `at`.
  void fadeFromCopy(std::int64_t at, std::int64_t frames, std::int64_t length, float* out,
                    std::int64_t done = 0) const {
    for (std::int64_t i = 0; i < frames; ++i) {
      const float gain = 1.0f - static_cast<float>(done + i + 1) / static_cast<float>(length);
      const float* kept = copyAt(at + i);
      for (int c = 0; c < kOutputChannels; ++c) out[i * kOutputChannels + c] = kept[c] * gain;
    }
  }

  // Main loop thread (the audio thread), with the lock, and a cut waiting
  // for a resume that has not come by the time the queue needs more: the
  // queued audio fades out over its last frames (those the ear has not
  // nearly reached), once, so it never ends mid-wave; the cut can still fall
  // earlier. Written into the server's own buffer, as every fill is.
  void fadeQueueEnd() {
    if (endFaded_) return;
    endFaded_ = true;
    const std::int64_t from = std::max({next_ - kFadeFrames, heardNow() + lead_, cutEnd_});
    if (from >= next_) return;
    const std::int64_t frames = next_ - from;
    void* data = nullptr;
    std::size_t size = static_cast<std::size_t>(frames) * kFrameBytes;
    if (pa_stream_begin_write(stream_.get(), &data, &size) < 0 || data == nullptr) return;
    if (size < static_cast<std::size_t>(frames) * kFrameBytes) {
      pa_stream_cancel_write(stream_.get());
      return;
    }
    auto* out = static_cast<float*>(data);
    fadeFromCopy(from, frames, frames, out);
    keep(out, frames, from);
    pa_stream_write(stream_.get(), data, static_cast<std::size_t>(frames) * kFrameBytes, nullptr,
                    from * static_cast<std::int64_t>(kFrameBytes), PA_SEEK_ABSOLUTE);
  }

  // Requires the lock. Asks the server for its timing once the cut's write
  // has reached it: when the frame heard by then (its read index less its
  // sink's latency) is past the fade's start, the server took the cut late
  // (a busy machine, a server slow to answer) and the sound did not fade
  // there. The lead grows by as much and its base more, and shrinks back
  // by a thirty-second of what it grew with every cut that came in time: a
  // server slow to take one cut stays slow for a while (a busy machine, a
  // slow link), and a lead that shrank back within a few cuts met it late
  // again.
  // A plain cut's `silence` (where its silence begins; -1 for a seek's
  // splice) taken late was not where the sound stopped: the ear heard on
  // to where it was when the cut reached the server, and cutHeardTo() says
  // so, for a resume to go on after what was heard.
  void checkCut(std::int64_t from, std::int64_t silence) {
    cutChecked_ = from;
    checkedSilence_ = silence;
    pa_operation* op = pa_stream_update_timing_info(stream_.get(), &PulseDriver::cutTimed, this);
    if (op != nullptr) pa_operation_unref(op);
  }
  // Main loop thread, with the lock.
  static void cutTimed(pa_stream*, int success, void* self) {
    auto* driver = static_cast<PulseDriver*>(self);
    if (success == 0 || driver->stream_ == nullptr || driver->cutChecked_ < 0) return;
    const std::int64_t from = std::exchange(driver->cutChecked_, -1);
    const std::int64_t silence = std::exchange(driver->checkedSilence_, -1);
    // The ear as the server answered, right after it took the write, from
    // its own figures: not interpolated to now, which rests on a guess at
    // how long the answer took to come.
    const pa_timing_info* t = pa_stream_get_timing_info(driver->stream_.get());
    if (t == nullptr || t->read_index_corrupt != 0) return;
    const std::int64_t ear = t->read_index / static_cast<std::int64_t>(kFrameBytes) -
                             static_cast<std::int64_t>(t->sink_usec * kOutputRate / 1'000'000);
    const std::int64_t late = ear - from;
    if (silence >= 0 && ear > silence) driver->cutHeardTo_ = ear;
    const std::int64_t base = driver->baseLead_;
    std::int64_t& lead = driver->lead_;
    if (late > 0) {
      lead = std::min(lead + late + base, framesOf(kLongestLeadMs));
    } else if (lead > base) {
      lead -= std::max<std::int64_t>(1, (lead - base) / 32);
    }
  }

  // Main loop thread, with the lock: the fill of a resume, up to the queue.
  static void refillNow(pa_mainloop_api* api, pa_defer_event* event, void* self) {
    api->defer_enable(event, 0);
    auto* driver = static_cast<PulseDriver*>(self);
    const std::int64_t queued = driver->next_ - driver->heardNow();
    const std::int64_t missing = static_cast<std::int64_t>(driver->queueFrames_.load()) - queued;
    if (missing > 0) driver->fill(missing);
  }

  // Main loop thread (the audio thread), with the lock: the server asks for
  // more.
  static void write(pa_stream*, std::size_t bytes, void* self) {
    static_cast<PulseDriver*>(self)->fill(static_cast<std::int64_t>(bytes / kFrameBytes));
  }

  static void timingUpdated(pa_stream*, void* self) { static_cast<PulseDriver*>(self)->publishHeardNow(); }

  // Main loop thread, with the lock: renders `frames` frames at next_, a
  // piece at a time, straight into the server's buffers; a held stream
  // gets silence without asking the client.
  void fill(std::int64_t frames) {
    if (held_ && cutWaits_) fadeQueueEnd();
    while (frames > 0) {
      void* data = nullptr;
      std::size_t size = static_cast<std::size_t>(std::min(frames, kPieceFrames)) * kFrameBytes;
      if (pa_stream_begin_write(stream_.get(), &data, &size) < 0 || data == nullptr) break;
      const auto piece = static_cast<std::int64_t>(size / kFrameBytes);
      if (piece == 0) {
        pa_stream_cancel_write(stream_.get());
        break;
      }
      auto* out = static_cast<float*>(data);
      // A new stream's silence, then the client's audio after it in the
      // same piece.
      std::int64_t lead = std::clamp<std::int64_t>(leadEnd_ - next_, 0, piece);
      std::fill(out, out + lead * kOutputChannels, 0.0f);
      // A seek's fade of the old audio, then the client's audio after it in
      // the same piece.
      if (!held_ && spliceEnd_ > next_ + lead) {
        const std::int64_t end = std::min(spliceEnd_ - next_, piece);
        fadeFromCopy(next_ + lead, end - lead, kFadeFrames, out + lead * kOutputChannels, next_ + lead - spliceFrom_);
        lead = end;
      }
      if (held_) {
        std::fill(out + lead * kOutputChannels, out + piece * kOutputChannels, 0.0f);
      } else if (lead < piece) {
        events_.render(events_.user, out + lead * kOutputChannels, static_cast<std::size_t>(piece - lead),
                       next_ + lead);
      }
      keep(out, piece, next_);
      if (pa_stream_write(stream_.get(), data, static_cast<std::size_t>(piece) * kFrameBytes, nullptr,
                          next_ * static_cast<std::int64_t>(kFrameBytes), PA_SEEK_ABSOLUTE) < 0)
        break;
      next_ += piece;
      frames -= piece;
    }
    publishHeardNow();
  }

  // Requires the lock: the frames at stream frame `at`, into the copy.
  void keep(const float* frames, std::int64_t count, std::int64_t at) {
    for (std::int64_t i = 0; i < count; ++i) {
      float* kept = copy_.data() + ((at + i) % kCopyFrames) * kOutputChannels;
      for (int c = 0; c < kOutputChannels; ++c) kept[c] = frames[i * kOutputChannels + c];
    }
  }
  const float* copyAt(std::int64_t at) const { return copy_.data() + (at % kCopyFrames) * kOutputChannels; }

  // Requires the lock: writes over the queue from stream frame `at`.
  void writeAt(std::int64_t at, const float* frames, std::int64_t count) {
    keep(frames, count, at);
    pa_stream_write(stream_.get(), frames, static_cast<std::size_t>(count) * kFrameBytes, nullptr,
                    at * static_cast<std::int64_t>(kFrameBytes), PA_SEEK_ABSOLUTE);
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
    if (state == PA_STREAM_READY) driver->streamReady_ = driver->streamBegan_ = true;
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
  const std::int64_t aheadFrames_;
  // Declared in the order they go: the stream before the context before
  // the main loop.
  std::unique_ptr<pa_threaded_mainloop, MainLoopFree> loop_;
  bool started_ = false;  // the output's thread
  std::unique_ptr<pa_context, ContextUnref> context_;
  std::unique_ptr<pa_stream, StreamUnref> stream_;
  bool contextReady_ = false;         // under the lock
  bool streamReady_ = false;          // under the lock
  bool streamBegan_ = false;          // under the lock: the stream was ready once
  bool interrupted_ = false;          // under the lock
  std::string lostReason_;            // under the lock
  pa_defer_event* refill_ = nullptr;  // under the lock: the fill of a resume
  // The stream, under the lock: where the next write goes, whether the
  // client is asked for audio, where the last cut's fade ended, and a copy of
  // what was written.
  std::int64_t next_ = 0;
  bool held_ = false;
  bool cutWaits_ = false;  // held by cutBeforeResume(): the cut comes with the resume
  bool endFaded_ = false;  // meanwhile, the queue's end has faded out
  // The fade of a cut made with its resume: stream frames spliceFrom_ to
  // spliceEnd_, at the head of the resume's first piece.
  std::int64_t spliceFrom_ = 0;
  std::int64_t spliceEnd_ = 0;
  std::int64_t leadEnd_ = 0;  // the silence a new stream starts with ends here
  std::int64_t cutEnd_ = 0;
  // How far ahead of the ear a cut or a resume writes, grown when a cut
  // came late (kept for the next streams: the server is the same); the
  // start of the last cut's fade, until the server's timing after it has
  // come (-1: nothing to check).
  std::int64_t lead_ = aheadFrames_;
  std::int64_t baseLead_ = aheadFrames_;  // what it shrinks back to: longer for PipeWire
  std::int64_t cutChecked_ = -1;
  // Where the silence of the last plain cut begins while its check is out
  // (-1: a seek's splice, or none), and where its sound stopped when the
  // server took it late (kNotCut: in time, or not known yet).
  std::int64_t checkedSilence_ = -1;
  std::int64_t cutHeardTo_ = kNotCut;
  std::vector<float> copy_ = std::vector<float>(kCopyFrames * kOutputChannels);
  std::vector<float> cutBuffer_;
  std::atomic<std::size_t> queueFrames_{0};  // as the server granted
  // What is heard: written under the lock, read by anyone (heardFrame()).
  std::atomic<std::uint32_t> heardSeq_{0};
  std::atomic<std::int64_t> heardAt_{0};
  std::atomic<std::int64_t> heardNs_{0};
  std::atomic<std::int64_t> writtenEnd_{0};
  std::atomic<bool> heardRunning_{false};
};

}  // namespace

std::unique_ptr<OutputDriver> makePulseDriver(const DriverEvents& events, PulseTiming timing) {
  return std::make_unique<PulseDriver>(events, timing);
}

}  // namespace qep

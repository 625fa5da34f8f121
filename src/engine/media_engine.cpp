#include "media_engine.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "media_error.h"

namespace qep {
namespace {

// Pause, stop and seek fade out over this many frames (5.8 ms) instead of
// cutting the wave mid-cycle, which clicks; playback that resumes mid-media
// fades in over the same span.
constexpr std::size_t kFadeFrames = 256;

// The longest the owner waits for the audio thread to render a fade-out.
constexpr auto kFadeWait = std::chrono::milliseconds(250);

// A tail is over once it has stayed below -80 dBFS for 50 ms (longer than a
// period of any audible tone, so a zero crossing does not count), or at 3 s
// whatever it sounds like; either way it ends with a kFadeFrames fade.
constexpr float kTailFloor = 1e-4f;
constexpr std::int64_t kQuietFrames = kOutputRate / 20;
constexpr std::int64_t kTailLimit = 3 * std::int64_t{kOutputRate};

// Fades the first kFadeFrames of `buf` out and silences the rest.
void fadeOut(float* buf, std::size_t frames) noexcept {
  const std::size_t n = std::min(frames, kFadeFrames);
  for (std::size_t i = 0; i < n; ++i) {
    const float gain = 1.0f - static_cast<float>(i + 1) / static_cast<float>(kFadeFrames);
    for (int c = 0; c < kOutputChannels; ++c) buf[i * kOutputChannels + c] *= gain;
  }
  std::fill(buf + n * kOutputChannels, buf + frames * kOutputChannels, 0.0f);
}

// Ramps up the first frames of `buf`, a fade-in `done` frames along, so a
// fade-in goes on across render calls shorter than it; returns the frames
// ramped.
std::size_t continueFadeIn(float* buf, std::size_t frames, std::size_t done) noexcept {
  const std::size_t n = std::min(frames, kFadeFrames - std::min(done, kFadeFrames));
  for (std::size_t i = 0; i < n; ++i) {
    const float gain = static_cast<float>(done + i + 1) / static_cast<float>(kFadeFrames);
    for (int c = 0; c < kOutputChannels; ++c) buf[i * kOutputChannels + c] *= gain;
  }
  return n;
}

}  // namespace

const char* modeName(Mode mode) {
  switch (mode) {
    case Mode::NotOpen: return "not open";
    case Mode::Stopped: return "stopped";
    case Mode::Playing: return "playing";
    case Mode::Paused: return "paused";
  }
  return "unknown";
}

MediaEngine::MediaEngine(const Backends& backends) : MediaEngine(backends, backends.makeOutput()) {}

MediaEngine::MediaEngine(const Backends& backends, std::unique_ptr<AudioSink> sink)
    : backends_(backends), sink_(std::move(sink)), eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (eventFd_ < 0) throw MediaError("Cannot create the media event channel");
  sink_->bind(SinkClient{&MediaEngine::renderCallback, &MediaEngine::notifyCallback, this});
}

MediaEngine::~MediaEngine() {
  close();
  sink_.reset();
  ::close(eventFd_);
}

void MediaEngine::open(const std::string& path) {
  close();
  std::unique_ptr<Device> device = backends_.openDevice(path);
  position_.store(0);
  transport_.store(kIdle);
  active_.store(device.get(), std::memory_order_release);
  device_ = std::move(device);
  mode_ = Mode::Stopped;
  audioOutOfDevice_ = true;  // the audio thread has never seen this device
}

void MediaEngine::warmUpOutput() noexcept {
  if (sink_->live()) sink_->warmUp();
}

void MediaEngine::close() {
  if (!device_) return;
  haltTransport(Halt::kCut);
  active_.store(nullptr, std::memory_order_release);
  sink_->barrier();
  device_.reset();
  position_.store(0);
  pauseCut_ = {};
  mode_ = Mode::NotOpen;
  // A failure of the output that was not reported yet concerned this file.
  drainEvents();
  if (outputEvent_.exchange(false)) sink_->takeFailure();
  failure_.clear();
}

Device& MediaEngine::requireDevice() const {
  if (!device_) throw MediaError(kNoDeviceOpen);
  return *device_;
}

DeviceType MediaEngine::deviceType() const { return requireDevice().type(); }
bool MediaEngine::canEject() const { return requireDevice().canEject(); }
TimeMs MediaEngine::length() const { return requireDevice().lengthMs(); }

TimeMs MediaEngine::position() const {
  const Device& device = requireDevice();
  std::int64_t frame = position_.load(std::memory_order_acquire);
  // While playing, what is heard: the output may hold audio ahead of it.
  if (mode_ == Mode::Playing) {
    const std::int64_t heard = sink_->heardFrame();
    if (heard != kHeardAsHanded) frame = mediaFrameAt(heard);
  }
  if (frame >= device.lengthFrames()) return device.lengthMs();
  return std::min(framesToMs(frame, kOutputRate), device.lengthMs());
}

void MediaEngine::play() {
  Device& device = requireDevice();
  applyEvents();
  if (mode_ == Mode::Playing) return;
  if (mode_ == Mode::Stopped && position_.load() >= device.lengthFrames()) {
    if (!audioOutOfDevice_) haltTransport(Halt::kCut);  // the tail still playing fades out
    seekDevice(0);
  }
  startTransport();
}

void MediaEngine::pause() {
  requireDevice();
  applyEvents();
  if (mode_ != Mode::Playing) return;
  const Halted halted = haltTransport(Halt::kCut);
  if (halted.heard >= 0 && halted.heard < device_->lengthFrames()) {
    // The output took back what was not heard yet: resume goes on from
    // where the sound stopped.
    seekDevice(halted.heard);
    pauseCut_ = {halted.silentFrom, halted.rendered};
    mode_ = Mode::Paused;
  } else if (halted.ended) {
    position_.store(device_->lengthFrames());
    mode_ = Mode::Stopped;
  } else {
    mode_ = Mode::Paused;
  }
}

void MediaEngine::resume() {
  requireDevice();
  applyEvents();
  if (mode_ == Mode::Paused) startTransport();
}

void MediaEngine::stop() {
  requireDevice();
  applyEvents();
  haltTransport(Halt::kCut);
  seekDevice(0);
  mode_ = Mode::Stopped;
}

void MediaEngine::seek(TimeMs ms) {
  Device& device = requireDevice();
  applyEvents();
  const bool wasPlaying = mode_ == Mode::Playing;
  const std::int64_t end = device.lengthFrames();
  const std::int64_t target = ms >= device.lengthMs() ? end : std::min(msToFrames(ms, kOutputRate), end);
  const bool resumes = wasPlaying && target < end;
  // Playing, or playing the tail.
  if (!audioOutOfDevice_) haltTransport(resumes ? Halt::kCutBeforeResume : Halt::kCut);
  seekDevice(target);
  if (target >= end) {
    mode_ = Mode::Stopped;
  } else if (wasPlaying) {
    try {
      startTransport();
    } catch (...) {
      sink_->cut();  // the cut that waited for the resume falls now
      throw;
    }
  }
}

void MediaEngine::handleEvents() {
  drainEvents();
  if (device_) applyEvents();
  if (!failure_.empty()) throw MediaError(std::exchange(failure_, {}));
}

void MediaEngine::applyEvents() {
  applyOutputFailure();
  applyEndOfMedia();
}

// The output could not be had for a play(), or went away while playing:
// playback stops where it was and every device rests; handleEvents() says
// why. The output tries again from scratch with the next play(). A failure
// that comes once the owner has paused or stopped asked for nothing more.
void MediaEngine::applyOutputFailure() {
  if (!outputEvent_.exchange(false)) return;
  std::string why = sink_->takeFailure();
  if (why.empty()) return;  // the output's news is the heard end of the media
  if (!audioOutOfDevice_) haltTransport(Halt::kLetPlayOut);
  if (mode_ != Mode::Playing) return;
  mode_ = Mode::Stopped;
  failure_ = std::move(why);
}

void MediaEngine::drainEvents() {
  std::uint64_t count = 0;
  while (::read(eventFd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
  }
}

std::size_t MediaEngine::renderOffline(float* out, std::size_t frames) {
  const std::size_t rendered = render(out, frames, /*blocking=*/true, 0);
  if (device_) applyEndOfMedia();
  return rendered;
}

// Requires the audio thread out of the device, and hands the device to it.
// The output starts on its own thread; the sound follows once it is ready,
// and a failure comes back through the event descriptor.
void MediaEngine::startTransport() {
  assert(audioOutOfDevice_);
  goOnAfterLateCut();
  device_->prepare();
  segmentStart_.store(position_.load());
  endAt_.store(-1);
  fadeIn_.store(position_.load() > 0);
  fadeInDone_ = kFadeFrames;
  noteNext_ = true;
  firstNoteOfStart_ = offsetsNoted_.load();
  pastEnd_ = false;
  tailFrames_ = 0;
  quietFrames_ = 0;
  closingFrames_ = -1;
  audioOutOfDevice_ = false;
  // Playing before the output runs, so its first request gets sound.
  transport_.store(kPlaying);
  sink_->play();
  mode_ = Mode::Playing;
}

// Brings the audio thread to idle, with a fade-out when it is playing the
// media or its tail, and out of the device, with the device halted. For a
// command (Halt::kCut, kCutBeforeResume) an output that holds audio ahead
// of the ear fades out there itself and drops the rest; otherwise the audio
// thread renders
// the fade, and what the output holds plays out. Returns whether the
// device had reached the end of the media first, and where the output
// stopped the sound when it took audio back.
MediaEngine::Halted MediaEngine::haltTransport(Halt how) {
  Halted halted;
  if (how != Halt::kLetPlayOut && sink_->heardFrame() != kHeardAsHanded) {
    const std::uint8_t last = transport_.exchange(kIdle);
    sink_->barrier();
    audioOutOfDevice_ = true;
    halted.ended = last == kEnded || pastEnd_;
    // Where the sound stopped, also once the render has reached the end
    // while the output still holds the last of the media.
    const std::int64_t silentFrom = how == Halt::kCutBeforeResume ? sink_->cutBeforeResume() : sink_->cut();
    if (silentFrom != kNotCut && last != kIdle) {
      halted.heard = mediaFrameAt(silentFrom);
      halted.silentFrom = silentFrom;
      halted.rendered = position_.load();
    }
    device_->halt();
    device_->rest();
    sink_->rest();
    return halted;
  }
  std::uint8_t state = transport_.load();
  while ((state == kPlaying || state == kRinging) && !transport_.compare_exchange_weak(state, kStopping)) {
  }
  // Only an output that is calling render will render the fade.
  if (sink_->live() && sink_->rendering()) {
    const auto deadline = std::chrono::steady_clock::now() + kFadeWait;
    while (transport_.load() == kStopping && sink_->rendering() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::uint8_t last = transport_.exchange(kIdle);
  sink_->barrier();
  audioOutOfDevice_ = true;
  halted.ended = last == kEnded || pastEnd_;
  // The fade-out halts the device; when it did not run (an offline output,
  // or one too slow to render it in time), halt it here, or paused MIDI
  // notes and pedals would sound again on resume.
  if (last == kStopping) device_->halt();
  device_->rest();
  sink_->rest();
  return halted;
}

// The media frame heard at stream frame `stream`, by where the audio thread
// noted the media sits in the stream there; in a gap, the frame after it;
// never before where this playback began, nor past what was rendered.
std::int64_t MediaEngine::mediaFrameAt(std::int64_t stream) const {
  return mediaFrameAt(stream, position_.load(std::memory_order_acquire));
}

// As above, bounded by `rendered` rather than what the device is at now.
std::int64_t MediaEngine::mediaFrameAt(std::int64_t stream, std::int64_t rendered) const {
  // The newest offset noted at or before `stream` since this playback
  // began; none: the stream is still before its first frame. The slot the
  // audio thread may be writing (the oldest's) is not read.
  const std::uint64_t noted = offsetsNoted_.load(std::memory_order_acquire);
  std::int64_t frame = segmentStart_.load(std::memory_order_relaxed);
  for (std::uint64_t i = noted; i > firstNoteOfStart_ && noted - i < kOffsets - 1; --i) {
    const StreamOffset& entry = offsets_[(i - 1) % kOffsets];
    if (entry.from.load(std::memory_order_relaxed) <= stream) {
      frame = std::min(stream, entry.to.load(std::memory_order_relaxed)) - entry.offset.load(std::memory_order_relaxed);
      break;
    }
  }
  return std::clamp(frame, segmentStart_.load(std::memory_order_relaxed), rendered);
}

// The end of the media stops playback at the end at once; the output rests
// only once the tail after it is over.
void MediaEngine::applyEndOfMedia() {
  const std::uint8_t state = transport_.load(std::memory_order_acquire);
  if (state != kRinging && state != kEnded) return;
  if (mode_ == Mode::Playing) {
    // Where the output holds audio ahead of the ear, the end comes when its
    // last frame is heard; the output says when.
    const std::int64_t heard = sink_->heardFrame();
    const std::int64_t end = endAt_.load(std::memory_order_acquire);
    if (heard != kHeardAsHanded && end >= 0 && heard < end) {
      sink_->notifyWhenHeard(end);
      return;
    }
    position_.store(device_->lengthFrames());
    mode_ = Mode::Stopped;
  }
  if (state == kEnded && !audioOutOfDevice_ && mode_ == Mode::Stopped) haltTransport(Halt::kLetPlayOut);
}

// Requires the audio thread out of the device.
void MediaEngine::seekDevice(std::int64_t frame) {
  assert(audioOutOfDevice_);
  device_->seek(frame);
  position_.store(frame);
  pauseCut_ = {};
}

// Requires the audio thread out of the device. When the server took the
// pause's cut late, the ear heard the media on past where the pause left
// the device (a busy machine, a server slow to answer): the device moves
// on to where the sound stopped, so no frame is heard twice. The offsets
// noted while playing still map the stream, as nothing has rendered since.
void MediaEngine::goOnAfterLateCut() {
  const PauseCut cut = std::exchange(pauseCut_, {});
  if (cut.silentFrom == kNotCut) return;
  const std::int64_t heardTo = sink_->cutHeardTo();
  if (heardTo == kNotCut || heardTo <= cut.silentFrom) return;
  const std::int64_t frame = std::min(mediaFrameAt(heardTo, cut.rendered), device_->lengthFrames() - 1);
  if (frame > position_.load()) seekDevice(frame);
}

void MediaEngine::signalEnd() noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(eventFd_, &one, sizeof one);
}

void MediaEngine::notifyCallback(void* self) noexcept {
  auto* engine = static_cast<MediaEngine*>(self);
  engine->outputEvent_.store(true);
  engine->signalEnd();
}

void MediaEngine::setGain(float gain) noexcept {
  // Written so that NaN comes out as silence, never as NaN samples.
  gain_.store(gain >= 1.0f ? 1.0f : (gain > 0.0f ? gain : 0.0f), std::memory_order_relaxed);
}

void MediaEngine::renderCallback(void* self, float* out, std::size_t frames, std::int64_t at) noexcept {
  static_cast<MediaEngine*>(self)->render(out, frames, /*blocking=*/false, at);
}

// Audio thread (or the offline renderer): never allocates, locks or throws
// on the non-blocking path.
std::size_t MediaEngine::render(float* out, std::size_t frames, bool blocking, std::int64_t at) noexcept {
  // Sequentially consistent, as the owner's store of kIdle before an output's
  // barrier: either the barrier sees this call, or this call sees kIdle.
  const std::uint8_t state = transport_.load();
  Device* device = active_.load(std::memory_order_acquire);
  if (device == nullptr || (state != kPlaying && state != kStopping && state != kRinging)) {
    std::fill(out, out + frames * kOutputChannels, 0.0f);
    return 0;
  }
  const bool stopping = state == kStopping;
  const std::size_t wanted = stopping ? std::min(frames, kFadeFrames) : frames;
  if (stopping) device->halt();

  // The media up to its end, then its tail: in the same buffer for an
  // output, from the next call offline.
  std::size_t media = 0;
  bool reachedEnd = false;
  if (!pastEnd_) {
    RenderResult result;
    if (blocking) {
      try {
        result = device->renderBlocking(out, wanted);
      } catch (...) {
        result = RenderResult{0, true};
      }
    } else {
      result = device->render(out, wanted);
    }
    media = result.frames;
    reachedEnd = pastEnd_ = result.ended;
    if (media > 0 && fadeIn_.exchange(false)) fadeInDone_ = 0;
    if (media > 0) fadeInDone_ += continueFadeIn(out, media, fadeInDone_);
    const std::int64_t before = position_.load(std::memory_order_relaxed);
    if (media > 0) noteStreamOffset(at, at + static_cast<std::int64_t>(media), at - before);
    if (reachedEnd) endAt_.store(at + static_cast<std::int64_t>(media), std::memory_order_release);
    position_.store(before + static_cast<std::int64_t>(media), std::memory_order_release);
  }
  std::size_t produced = media;
  bool tailOver = false;
  if (pastEnd_ && (media == 0 || !blocking))
    produced += ringOut(*device, out + media * kOutputChannels, wanted - media, tailOver);
  std::fill(out + produced * kOutputChannels, out + frames * kOutputChannels, 0.0f);
  const float gain = gain_.load(std::memory_order_relaxed);
  if (gain != 1.0f)
    for (std::size_t i = 0; i < produced * kOutputChannels; ++i) out[i] *= gain;

  if (stopping) {
    fadeOut(out, produced);
    // A fade-out that reaches the end settles there, as any end does.
    std::uint8_t expected = kStopping;
    transport_.compare_exchange_strong(expected, pastEnd_ ? kEnded : kIdle);
    if (reachedEnd) signalEnd();
  } else if (reachedEnd || tailOver) {
    std::uint8_t expected = state;
    transport_.compare_exchange_strong(expected, tailOver ? kEnded : kRinging);
    signalEnd();
  }
  return produced;
}

// Audio thread: stream frames `from` to `to` hold media frames `offset`
// frames before them; a new entry only where the offset changes, else the
// newest one reaches further.
void MediaEngine::noteStreamOffset(std::int64_t from, std::int64_t to, std::int64_t offset) noexcept {
  const std::uint64_t noted = offsetsNoted_.load(std::memory_order_relaxed);
  if (!std::exchange(noteNext_, false) && noted > 0) {
    StreamOffset& newest = offsets_[(noted - 1) % kOffsets];
    if (newest.offset.load(std::memory_order_relaxed) == offset) {
      newest.to.store(to, std::memory_order_release);
      return;
    }
  }
  StreamOffset& entry = offsets_[noted % kOffsets];
  entry.from.store(from, std::memory_order_relaxed);
  entry.to.store(to, std::memory_order_relaxed);
  entry.offset.store(offset, std::memory_order_relaxed);
  offsetsNoted_.store(noted + 1, std::memory_order_release);
}

// Audio thread: up to `frames` frames of the device's tail; sets `over` once
// it is over. The closing fade is counted in frames of the tail, so the tail
// ends on the same frame however the output divides it into calls.
std::size_t MediaEngine::ringOut(Device& device, float* out, std::size_t frames, bool& over) noexcept {
  const auto fade = static_cast<std::int64_t>(kFadeFrames);
  if (frames == 0) return 0;
  if (closingFrames_ >= fade) {
    over = true;
    return 0;
  }
  const std::size_t room =
      static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(frames), kTailLimit - tailFrames_));
  const std::size_t got = device.renderTail(out, room);
  if (got == 0) {
    over = true;
    return 0;
  }
  for (std::size_t i = 0; i < got; ++i) {
    float* frame = out + i * kOutputChannels;
    if (closingFrames_ < 0) {
      float level = 0.0f;
      for (int c = 0; c < kOutputChannels; ++c) level = std::max(level, std::abs(frame[c]));
      quietFrames_ = level < kTailFloor ? quietFrames_ + 1 : 0;
      if (quietFrames_ >= kQuietFrames || tailFrames_ + static_cast<std::int64_t>(i) >= kTailLimit - fade)
        closingFrames_ = 0;
    }
    if (closingFrames_ >= 0) {
      ++closingFrames_;
      const float gain = static_cast<float>(fade - closingFrames_) / static_cast<float>(fade);
      for (int c = 0; c < kOutputChannels; ++c) frame[c] *= gain;
      if (closingFrames_ == fade) {
        tailFrames_ += static_cast<std::int64_t>(i + 1);
        over = true;
        return i + 1;
      }
    }
  }
  tailFrames_ += static_cast<std::int64_t>(got);
  return got;
}

}  // namespace qep

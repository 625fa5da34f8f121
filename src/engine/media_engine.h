#pragma once

// The media engine: one open device at a time, a transport (play, pause,
// stop, seek) and the audio output it feeds.
//
// Threads: every public member function belongs to the owner thread (the
// thread that created the engine). The audio sink calls render on its own
// thread; that path never allocates, locks, logs or throws. Commands reach it
// through the atomic transport_ state; position and end of media come back
// through position_ and transport_. When the audio thread reaches the end of
// the media, or the output's thread reports that no output could be had or
// that it went away, it makes eventFd() readable, so the owner can notice
// without either thread ever calling into owner code; the change takes
// effect (the mode becomes Stopped) when the owner handles that event, or
// with its next command. No command waits for the output: play() returns at
// once and the sound starts when the output is ready. Queries (mode,
// position, length, ...) only read.
//
// An output may hold audio ahead of the ear (the sound server's holds half a
// second). While playing, the position is then what is heard: the output's
// stream frame heard now, less where the media sits in the stream (which the
// audio thread notes as it renders). A command takes back what the output
// holds (AudioSink::cut), and the device goes on from where the sound
// stopped; the end of the media comes when its last frame is heard, and
// what the output holds then plays out.
//
// The end of the media: the owner hears of it, and the position reaches the
// length, when the device's last frame goes out. A device may sound on past
// its end (a synthesizer's released notes and reverb); the output plays that
// tail, stopped at the end as far as the owner is concerned, until it has
// died away below -80 dBFS or for 3 s at most, and the output rests only
// after it. The audio thread makes eventFd() readable again when the tail is
// over. Any command that moves the device (play, stop, seek, open, close)
// fades the tail out first.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "backends.h"
#include "device.h"
#include "output/audio_sink.h"
#include "time_units.h"

namespace qep {

enum class Mode { NotOpen, Stopped, Playing, Paused };

const char* modeName(Mode mode);

class MediaEngine {
 public:
  // Opens devices through `backends` and plays through their desktop
  // output, which opens once play() (or warmUpOutput()) asks for it.
  explicit MediaEngine(const Backends& backends);
  // Plays through the given sink instead: an offline sink for rendering.
  MediaEngine(const Backends& backends, std::unique_ptr<AudioSink> sink);
  ~MediaEngine();
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  // Closes any open device, then opens the one that suits the file's
  // extension. On failure no device is open and MediaError is thrown.
  void open(const std::string& path);
  void close();

  bool isOpen() const { return device_ != nullptr; }
  Mode mode() const { return mode_; }

  // These throw MediaError(kNoDeviceOpen) when no device is open.
  DeviceType deviceType() const;
  bool canEject() const;
  TimeMs length() const;
  TimeMs position() const;
  void play();           // from the current position; from the start when at the end
  void pause();          // playing -> paused; otherwise nothing
  void resume();         // paused -> playing; otherwise nothing
  void stop();           // halts and returns to the start
  void seek(TimeMs ms);  // keeps playing or paused; the end stops playback

  // Has the output prepare its way to the sound server (on its own thread),
  // so the first Play after opening a file starts sooner; a failure stays
  // quiet until a play() meets it.
  void warmUpOutput() noexcept;

  // The level everything rendered from now on is scaled by, 0 to 1 (1, the
  // device's own level, at first). Takes effect with the next frames
  // rendered, so after what the output already holds.
  void setGain(float gain) noexcept;
  float gain() const noexcept { return gain_.load(std::memory_order_relaxed); }

  // Readable once the audio thread has reached the end of the media, once
  // the tail after it is over, or once the output has failed.
  int eventFd() const { return eventFd_; }
  // Stopped at the end, with the tail still playing: the owner has not yet
  // handled the tail's end.
  bool ringingOut() const { return mode_ == Mode::Stopped && !audioOutOfDevice_; }
  // Applies what was reported (the end of the media: stopped at the end;
  // the end of its tail: the output rests; a failed output: stopped where
  // it was, every device resting, the next play() trying again) and empties
  // the event descriptor. Then throws MediaError ("No audio output: ...")
  // once for an output that failed while playing, whichever call applied
  // it.
  void handleEvents();

  // Offline rendering with an offline sink: renders the next frames of the
  // playing device, waiting for decoding where needed, then its tail.
  // Returns the frames produced, the rest of the buffer being silence; 0 once
  // the tail is over. A call stops at the end of the media, so the tail
  // starts with the next one. The renderer is the owner, so an end it
  // reaches applies at once (the event descriptor is still made readable).
  std::size_t renderOffline(float* out, std::size_t frames);

  // The output's buffer in frames (0 before the output is open or offline).
  std::size_t outputBufferFrames() const { return sink_->bufferFrames(); }

 private:
  // The audio thread's view of the transport.
  enum Transport : std::uint8_t {
    kIdle,      // silent; the device is left alone
    kPlaying,   // render the device
    kStopping,  // render one short fade-out (of the media or its tail), then go idle
    kRinging,   // the device reached its end; render its tail
    kEnded,     // the device reached its end and its tail is over; silent
  };

  static void renderCallback(void* self, float* out, std::size_t frames, std::int64_t at) noexcept;
  static void notifyCallback(void* self) noexcept;
  std::size_t render(float* out, std::size_t frames, bool blocking, std::int64_t at) noexcept;
  std::size_t ringOut(Device& device, float* out, std::size_t frames, bool& over) noexcept;

  Device& requireDevice() const;
  void applyEvents();
  void applyOutputFailure();
  void applyEndOfMedia();
  void drainEvents();

  // The transport's helpers rest on one invariant, "the audio thread is out
  // of the device": the transport is idle and a barrier has passed since it
  // last rendered, so the owner may touch the device. haltTransport() (and
  // open()) establish it; seekDevice() and startTransport() require it, and
  // startTransport() ends it. Debug builds assert it.
  // kCutBeforeResume: a cut that the output may make with the resume that
  // follows at once (a seek while playing).
  enum class Halt { kCut, kCutBeforeResume, kLetPlayOut };
  struct Halted {
    bool ended = false;                 // the device had reached the end of the media
    std::int64_t heard = -1;            // the media frame where the output stopped the sound, when it took audio back
    std::int64_t silentFrom = kNotCut;  // and the stream frame of it
    std::int64_t rendered = 0;          // the media frame after the last one rendered
  };
  Halted haltTransport(Halt how);
  std::int64_t mediaFrameAt(std::int64_t stream) const;
  std::int64_t mediaFrameAt(std::int64_t stream, std::int64_t rendered) const;
  void goOnAfterLateCut();
  void seekDevice(std::int64_t frame);
  void startTransport();
  void signalEnd() noexcept;

  const Backends& backends_;
  std::unique_ptr<AudioSink> sink_;
  std::unique_ptr<Device> device_;  // owner thread
  Mode mode_ = Mode::NotOpen;       // owner thread
  bool audioOutOfDevice_ = true;    // owner thread; the invariant above
  std::string failure_;             // owner thread: the output's failure, not yet reported
  int eventFd_ = -1;

  std::atomic<Device*> active_{nullptr};  // the device the audio thread renders
  std::atomic<std::uint8_t> transport_{kIdle};
  std::atomic<std::int64_t> position_{0};  // output frames; audio thread while playing
  std::atomic<bool> fadeIn_{false};        // ramp the next rendered frames up
  std::atomic<bool> outputEvent_{false};   // set by the output's thread
  std::atomic<float> gain_{1.0f};          // set by the owner, read by render
  // Where the media sits in the output's stream, for what is heard: the
  // stream frame minus the media frame, from stream frame `from` on up to
  // `to`, where its media ran out (audio thread), the media frame this
  // playback began at, and the stream frame after the media's last (-1
  // before the end; audio thread). The offset changes with each start, and
  // after each render call the device came up short in (silence until the
  // next call); the last kOffsets changes are kept, more than the output
  // holds ahead of the ear, so what is heard maps to the frame rendered
  // there, and a gap to the frame after it.
  struct StreamOffset {
    std::atomic<std::int64_t> from{0};
    std::atomic<std::int64_t> to{0};
    std::atomic<std::int64_t> offset{0};
  };
  static constexpr std::size_t kOffsets = 512;
  void noteStreamOffset(std::int64_t from, std::int64_t to, std::int64_t offset) noexcept;
  std::array<StreamOffset, kOffsets> offsets_;
  std::atomic<std::uint64_t> offsetsNoted_{0};
  std::uint64_t firstNoteOfStart_ = 0;  // owner thread: the first change noted since this playback began
  bool noteNext_ = false;               // audio thread: note the next offset, changed or not (a start)
  std::atomic<std::int64_t> segmentStart_{0};
  std::atomic<std::int64_t> endAt_{-1};
  // The pause's cut, while paused at it (owner thread): the output may
  // learn later that its server took the cut late and the ear heard on.
  struct PauseCut {
    std::int64_t silentFrom = kNotCut;  // stream frame
    std::int64_t rendered = 0;          // media frame
  };
  PauseCut pauseCut_;

  // Frames of the fade-in rendered, at least its length once it is over;
  // the audio thread's own while the transport runs, as the tail's below.
  std::size_t fadeInDone_ = ~std::size_t{0};

  // The tail, the audio thread's own while the transport runs;
  // startTransport() resets it with the audio thread out of the device.
  bool pastEnd_ = false;             // the device has reported its end
  std::int64_t tailFrames_ = 0;      // frames of tail rendered
  std::int64_t quietFrames_ = 0;     // consecutive tail frames below kTailFloor
  std::int64_t closingFrames_ = -1;  // frames of the tail's closing fade rendered; -1 before it
};

}  // namespace qep

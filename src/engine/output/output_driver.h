#pragma once

// A way to the sound card for the desktop output (desktop_sink.cpp), whose
// thread alone calls these, but for the few marked "any thread"; they may
// block, each for a bounded time. A driver calls back from its own threads:
// render (the audio thread) while its stream runs, lost once the connection
// or stream fails.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "output/audio_sink.h"

namespace qep {

struct DriverEvents {
  RenderFn render;  // frames that play from stream frame `at`
  void (*lost)(void* user) noexcept;
  void* user;
};

// How an attempt ended.
struct Outcome {
  enum Kind {
    kDone,
    kNoServer,  // nothing to talk to (no socket, refused): another way may work
    kNoAnswer,  // a server is there but does not answer in time
    kFailed,    // it answered and refused, or broke
  } kind = kDone;
  std::string why;  // for the user, after "No audio output: "

  bool done() const { return kind == kDone; }
};

class OutputDriver {
 public:
  virtual ~OutputDriver() = default;

  // Connects to the server, unless connected.
  virtual Outcome connect() = 0;
  // Starts a stream that calls render; requires connect().
  virtual Outcome startStream() = 0;
  // While the client rests: what the stream holds plays out, then it plays
  // silence (a held stream of the sound server asks render for none) or
  // pauses. Nothing the stream holds is dropped, so a play() that came in
  // the meantime (resumeNow()) keeps what it had rendered: the stream goes
  // on after it.
  virtual void holdStream() = 0;
  // Back to playing from holdStream(); the first render call is for audio
  // that plays at once. Does nothing to a stream that plays.
  virtual Outcome resumeStream() = 0;
  // The stream goes; no render call is in progress once this returns.
  virtual void stopStream() = 0;
  // The stream goes if it is still held, and stays if resumeNow() has made
  // it play again; returns whether it went.
  virtual bool stopHeldStream() {
    stopStream();
    return true;
  }
  // The stream and the connection go; lost is not called for them after.
  virtual void disconnect() = 0;

  // Whether a connection outlives the stream (a sound server's does).
  virtual bool keepsConnection() const = 0;
  // Whether a held stream still calls render.
  virtual bool rendersWhileHeld() const = 0;
  // Whether the driver cannot report a lost stream itself, so the owner
  // should ask alive() now and then while playing.
  virtual bool needsWatching() const { return false; }
  virtual bool alive() const { return true; }
  // Why the connection or stream was lost, after lost.
  virtual std::string lostReason() const = 0;

  // The audio queued in front of a render call, in frames.
  virtual std::size_t bufferFrames() const = 0;

  // Any thread: ends a blocking call in progress early (it fails).
  virtual void interrupt() noexcept {}

  // The desktop output's thread, as it ends: what the driver's library keeps
  // for that thread goes.
  virtual void threadEnds() noexcept {}

  // Any thread, for a driver whose stream queues audio ahead of the ear (as
  // AudioSink's): the stream frame heard now, cut() and cutBeforeResume()
  // (require no render call in progress, and leave the stream held), where
  // the last cut's sound stopped, and resumeStream() at once.
  virtual std::int64_t heardFrame() const noexcept { return kHeardAsHanded; }
  virtual std::int64_t cut() noexcept { return kNotCut; }
  virtual std::int64_t cutBeforeResume() noexcept { return cut(); }
  virtual std::int64_t cutHeardTo() const noexcept { return kNotCut; }
  virtual void resumeNow() noexcept {}
  // Any thread: returns once the fade of the last cut has been heard, or
  // after `limit`, so a stream that goes next does not take the fade with it.
  virtual void awaitCut(std::chrono::milliseconds limit) noexcept { (void)limit; }
};

// Timeouts and the queue for the sound server (tests and benchmarks change
// them).
struct PulseTiming {
  long connectMs = 1500;  // connecting, and making a stream, each at most
  long queueMs = 500;     // audio kept queued at the server while playing
  long requestMs = 200;   // topped up once this much has played
  // A cut or a resume writes this far ahead of what is heard: the time the
  // write takes to reach the server and the server's clock to be read, with
  // room to spare on a busy machine.
  long aheadMs = 20;
  // PipeWire's lead is longer by the most its graph takes from a stream at
  // once: its largest quantum by default, 2048 frames.
  long quantumMs = 47;
  // A new stream starts with this much silence before the client's audio:
  // the first milliseconds of a new stream are not all heard (up to 18 ms
  // were seen lost at the sink), and without it the media's first frames
  // would go and the sound start mid-wave, with a click.
  long startLeadMs = 40;
};

std::unique_ptr<OutputDriver> makePulseDriver(const DriverEvents& events, PulseTiming timing);

// SDL2: on the driver SDL_AUDIODRIVER names, else ALSA, keeping about
// `queueFrames` frames queued ahead of the ear.
std::unique_ptr<OutputDriver> makeSdlDriver(const DriverEvents& events, int queueFrames);

}  // namespace qep

#pragma once

// A media device: one open file that can render itself as output frames
// (interleaved float, kOutputChannels at kOutputRate).
//
// Threads: the engine's owner thread constructs, seeks, prepares and destroys
// a device; the audio thread calls render(), renderTail() and halt(). The
// engine guarantees the audio thread is not inside the device while the
// owner calls seek(), halt() or prepare(), or destroys it.

#include <cstddef>
#include <cstdint>

#include "device_type.h"
#include "output_format.h"
#include "time_units.h"

namespace qep {

struct RenderResult {
  std::size_t frames = 0;  // frames written to the start of the buffer
  bool ended = false;      // the device has nothing more to play
};

class Device {
 public:
  virtual ~Device() = default;

  virtual DeviceType type() const noexcept = 0;
  virtual bool canEject() const noexcept { return false; }

  // Length of the media, exact to the millisecond, and in output frames.
  virtual TimeMs lengthMs() const noexcept = 0;
  virtual std::int64_t lengthFrames() const noexcept = 0;

  // Owner thread: moves to an output frame (clamped to the length).
  virtual void seek(std::int64_t frame) = 0;

  // Owner thread, before playback starts: may block (loading instruments)
  // and may throw MediaError.
  virtual void prepare() {}

  // Audio thread: renders up to `frames` frames without blocking. Fewer
  // frames without `ended` means the device could not keep up (underrun).
  virtual RenderResult render(float* out, std::size_t frames) noexcept = 0;

  // Offline rendering thread: like render(), but waits for data instead of
  // running short.
  virtual RenderResult renderBlocking(float* out, std::size_t frames) { return render(out, frames); }

  // Audio thread, once render() has reported the end: what still sounds
  // after it (a synthesizer's released notes and its reverb), with nothing
  // new starting. Returns the frames written, all of `frames`, or 0 when
  // nothing follows the end. The engine decides when the tail is over.
  virtual std::size_t renderTail(float* out, std::size_t frames) noexcept {
    (void)out;
    (void)frames;
    return 0;
  }

  // Owner thread, with the audio thread out of the device: playback has
  // paused or stopped, and nothing renders until the next prepare(). A
  // device with a thread of its own lets it sleep.
  virtual void rest() noexcept {}

  // Playback is about to pause or stop; let sounding notes go. The audio
  // thread calls it as it fades out, or the owner does, with the audio
  // thread out of the device, when no fade-out ran; it may come twice.
  virtual void halt() noexcept {}
};

}  // namespace qep

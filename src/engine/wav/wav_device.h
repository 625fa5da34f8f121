#pragma once

// The wave audio device: plays a WAV file.
//
// Threads: a reader thread decodes ahead into a ring of output frames; the
// audio thread only copies out of the ring. The decoder belongs to whoever
// holds mutex_ (the reader thread, or the owner while seeking or preparing).
// The audio thread never takes mutex_, so it cannot wake the reader as it
// empties the ring: while playing, the reader looks every 100 ms; otherwise
// it sleeps until the owner wakes it. prepare() decodes the start of what
// plays itself, so the first buffers after Play do not wait for the reader,
// which a busy machine may not run for a while.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device.h"
#include "ring_buffer.h"
#include "wav/wav_decoder.h"

namespace qep {

// The reader thread's name.
inline constexpr const char* kReaderThreadName = "qep-wav-reader";

// Output frames (0.74 s) decoded before playback starts, whatever the reader
// thread has done by then: the sound server's first fill after a Play, a
// seek or Prev (its half-second queue) and its next request.
inline constexpr std::size_t kFramesDecodedBeforePlay = 32768;

class WavDevice final : public Device {
 public:
  explicit WavDevice(const std::string& path);
  ~WavDevice() override;

  DeviceType type() const noexcept override { return DeviceType::WaveAudio; }
  TimeMs lengthMs() const noexcept override { return lengthMs_; }
  std::int64_t lengthFrames() const noexcept override { return lengthFrames_; }

  void seek(std::int64_t frame) override;
  void prepare() override;
  void rest() noexcept override;
  RenderResult render(float* out, std::size_t frames) noexcept override;
  RenderResult renderBlocking(float* out, std::size_t frames) override;

 private:
  void readerLoop();
  void fillLocked(std::size_t maxFrames);
  void wakeReader();

  WavDecoder decoder_;
  const TimeMs lengthMs_;
  const std::int64_t lengthFrames_;
  FrameRing ring_;
  std::vector<float> chunk_;  // guarded by mutex_

  std::mutex mutex_;
  std::condition_variable wakeReader_;
  std::condition_variable dataReady_;
  bool quit_ = false;                 // guarded by mutex_
  bool wake_ = false;                 // guarded by mutex_: the reader has work
  bool playing_ = false;              // guarded by mutex_: between prepare() and rest()
  std::atomic<bool> decoded_{false};  // everything up to the end is in the ring
  std::thread reader_;
};

}  // namespace qep

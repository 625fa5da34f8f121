#pragma once

// Where the engine's frames go. A sink calls the engine's render function on
// its own thread (the audio thread) once started.

#include <cstddef>
#include <memory>

namespace qep {

using RenderFn = void (*)(void* user, float* out, std::size_t frames) noexcept;
using LostFn = void (*)(void* user) noexcept;

// What a sink calls on its client (the engine).
struct SinkClient {
  RenderFn render;  // audio thread: fill `frames` frames
  LostFn lost;      // the sink's own thread, once: the output went away
  void* user;
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;

  // Owner thread. Opens the output if it is not open yet and binds the
  // client. Throws MediaError ("No audio output: ...") when no output can
  // be opened.
  virtual void open(const SinkClient& client) = 0;

  // Owner thread: lets the output go, after a loss or to rest; the next
  // open() opens it anew.
  virtual void close() {}

  // Owner thread: starts or stops calls to the render function.
  virtual void setRunning(bool running) = 0;

  // Owner thread: returns once no call to the render function is in
  // progress.
  virtual void barrier() = 0;

  // Whether render calls arrive on their own (false for offline rendering,
  // where the owner pulls frames itself).
  virtual bool live() const = 0;

  // The output's own buffer, in frames.
  virtual std::size_t bufferFrames() const = 0;
};

// A sink that never calls back: the owner renders frames itself.
std::unique_ptr<AudioSink> makeOfflineSink();

}  // namespace qep

#pragma once

// Where the engine's frames go. A live sink calls the engine's render
// function on its own thread (the audio thread) while playback is asked for
// and its output is ready; an offline sink never calls it, and the owner
// pulls frames itself.
//
// Every member function belongs to the owner thread (the engine's) unless it
// says otherwise, and none of them waits on a sound server: connecting and
// making a stream happen on the sink's own thread, and a failure comes back
// through SinkClient::failed.

#include <cstddef>
#include <memory>
#include <string>

namespace qep {

using RenderFn = void (*)(void* user, float* out, std::size_t frames) noexcept;
using FailedFn = void (*)(void* user) noexcept;

// What a sink calls on its client (the engine).
struct SinkClient {
  RenderFn render;  // audio thread: fill `frames` frames
  // The sink's own thread: playback was asked for and no output could be
  // had, or the output went away while playing; takeFailure() says why.
  // Once per failure; never while the client rests.
  FailedFn failed;
  void* user;
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;

  // Binds the client, once, before anything else.
  virtual void bind(const SinkClient& client) = 0;

  // Asks for render calls: the sink connects and starts its output if it
  // has to, and the calls begin once it is ready. Returns at once. After a
  // failure the next call tries again from scratch.
  virtual void play() noexcept = 0;

  // The client rests: render calls may go on for a while (producing the
  // client's silence), and the output is let go after a rest.
  virtual void rest() noexcept = 0;

  // Prepares the way to the output without starting it (connects to the
  // sound server), so a Play soon after starts sooner; failures stay quiet.
  virtual void warmUp() noexcept {}

  // Returns once no call to the render function that began before it is in
  // progress. Never waits on anything but a render call.
  virtual void barrier() noexcept = 0;

  // Whether render calls are arriving now, so a fade-out the client asks
  // for will be rendered soon.
  virtual bool rendering() const noexcept = 0;

  // Whether render calls arrive on their own (false for offline rendering).
  virtual bool live() const = 0;

  // The output's own buffer ahead of the render calls, in frames (0 while
  // no output is open).
  virtual std::size_t bufferFrames() const = 0;

  // Why the output failed ("No audio output: ..."), once, after
  // SinkClient::failed; empty otherwise.
  virtual std::string takeFailure() { return {}; }
};

// A sink that never calls back: the owner renders frames itself.
std::unique_ptr<AudioSink> makeOfflineSink();

}  // namespace qep

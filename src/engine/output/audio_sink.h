#pragma once

// Where the engine's frames go. A live sink calls the engine's render
// function on its own thread (the audio thread) while playback is asked for
// and its output is ready; an offline sink never calls it, and the owner
// pulls frames itself.
//
// Every member function belongs to the owner thread (the engine's) unless it
// says otherwise, and none of them waits on a sound server: connecting and
// making a stream happen on the sink's own thread, and a failure comes back
// through SinkClient::notify.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qep {

// Frames of an output's stream are counted from its start; each render call
// says where its first frame will play.
using RenderFn = void (*)(void* user, float* out, std::size_t frames, std::int64_t at) noexcept;
using NotifyFn = void (*)(void* user) noexcept;

// What a sink calls on its client (the engine).
struct SinkClient {
  RenderFn render;  // audio thread: fill `frames` frames, which play from stream frame `at`
  // The sink's own thread: something for the client to look at. Playback
  // was asked for and no output could be had, or the output went away while
  // playing (takeFailure() says why); or a frame it asked about has been
  // heard (notifyWhenHeard()).
  NotifyFn notify;
  void* user;
};

// heardFrame() of an output that holds no more than it has just been handed:
// what was handed over counts as heard.
inline constexpr std::int64_t kHeardAsHanded = -1;
// cut() of an output that cannot take back what it holds.
inline constexpr std::int64_t kNotCut = -1;

class AudioSink {
 public:
  virtual ~AudioSink() = default;

  // Binds the client, once, before anything else.
  virtual void bind(const SinkClient& client) = 0;

  // Asks for render calls: the sink connects and starts its output if it
  // has to, and the calls begin once it is ready, the first of them for
  // audio that plays at once. Returns at once. After a failure the next call
  // tries again from scratch.
  virtual void play() noexcept = 0;

  // The client rests: what the output holds plays out, render calls may go
  // on for a while (producing the client's silence), and the output is let
  // go after a rest.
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

  // Why the output failed ("No audio output: ..."), once, after a
  // notification; empty otherwise.
  virtual std::string takeFailure() { return {}; }

  // The stream frame the listener hears now, for an output that keeps audio
  // queued ahead of the ear; kHeardAsHanded otherwise. Any thread.
  virtual std::int64_t heardFrame() const noexcept { return kHeardAsHanded; }

  // Requires no render call in progress (after barrier()). Fades out what
  // the output holds, at the ear, and silences everything queued after the
  // fade; no render call comes until play(). Returns the stream frame where
  // the silence begins, or kNotCut when the output cannot take back what it
  // holds (the client then fades out itself).
  virtual std::int64_t cut() noexcept { return kNotCut; }

  // As cut(), for a seek: play() follows as soon as the client has moved.
  // The output may keep playing what it holds until then and write the fade
  // and the new start together, so the time the client takes to move is
  // not heard as silence; until the play() (or a cut()), what it holds
  // fades out at its end at the latest. Returns where the silence would
  // begin if the cut fell now.
  virtual std::int64_t cutBeforeResume() noexcept { return cut(); }

  // Where the sound of the last cut() stopped, once the output has learnt
  // how its server took the cut: past what cut() returned when the server
  // took the cut late (the ear had passed the fade's start, and heard the
  // audio on until the cut reached it). kNotCut while that is not known,
  // when the cut came in time, or when the output cannot tell. Any thread.
  virtual std::int64_t cutHeardTo() const noexcept { return kNotCut; }

  // Notifies the client once stream frame `frame` has been heard.
  virtual void notifyWhenHeard(std::int64_t frame) noexcept { (void)frame; }
};

// A sink that never calls back: the owner renders frames itself.
std::unique_ptr<AudioSink> makeOfflineSink();

}  // namespace qep

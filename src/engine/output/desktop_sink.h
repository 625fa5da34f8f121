#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "output/audio_sink.h"
#include "output/output_driver.h"

namespace qep {

// What the output's thread does to a stream of its own accord.
enum class OutputStep { kHold, kLetGo };

struct DesktopOutputOptions {
  bool soundServer = true;  // try the sound server (libpulse) first
  bool sdl = true;          // SDL2 where no sound server is there
  // How long a resting client keeps its stream before it goes.
  std::chrono::milliseconds rest{3000};
  PulseTiming pulse;
  // The audio SDL2 keeps queued ahead of the ear: enough to ride out the
  // stalls of a busy machine (with 93 ms queued, a tone under load fell
  // silent hundreds of times a minute), and SDL cannot take it back, so a
  // command reaches the ear once it has played out.
  int sdlQueueFrames = 16384;  // 372 ms
  // Tests only: called on the output's thread once it has decided to hold
  // or to let go of the stream, just before it does, so a test can put a
  // play() in between.
  std::function<void(OutputStep)> beforeStep;
};

// The desktop's audio output: the sound server through libpulse when one
// answers, else SDL2 (its ALSA driver, or whichever SDL_AUDIODRIVER names).
// The choice is made anew each time the output starts from nothing.
std::unique_ptr<AudioSink> makeDesktopSink(const DesktopOutputOptions& options);
std::unique_ptr<AudioSink> makeDesktopSink();

// SDL2 alone, for benchmarks that measure it.
std::unique_ptr<AudioSink> makeSdlSink();

}  // namespace qep

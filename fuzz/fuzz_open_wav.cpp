// libFuzzer target: the whole open path of a .wav file through the engine
// and the wave audio device, then a little playback, a seek, a pause and more.

#include "exercise_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qep::fuzz::exerciseEngine(data, size, ".wav");
}

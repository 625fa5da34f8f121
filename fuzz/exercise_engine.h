#pragma once

// What both open-path fuzz targets do with an input: write it to a file of
// the given extension, open it through the engine, then play a little,
// seek, pause, resume and stop. Traps when the position leaves the media or
// stop does not return to the start.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "backends/linked_backends.h"
#include "media_engine.h"
#include "media_error.h"

namespace qep::fuzz {

inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

inline void playBriefly(MediaEngine& engine, std::vector<float>& block) {
  for (int i = 0; i < 2 && engine.mode() == Mode::Playing; ++i) {
    const std::size_t frames = engine.renderOffline(block.data(), block.size() / kOutputChannels);
    check(frames <= block.size() / kOutputChannels);
    check(engine.position() <= engine.length());
  }
}

inline int exerciseEngine(const std::uint8_t* data, std::size_t size, const char* extension) {
  static const std::string path = "/tmp/qep-fuzz-" + std::to_string(::getpid()) + extension;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  try {
    engine.open(path);
    check(engine.length() >= 0);
    std::vector<float> block(2048 * kOutputChannels);
    engine.play();
    playBriefly(engine, block);
    engine.seek(engine.length() / 2);
    engine.play();
    playBriefly(engine, block);
    engine.pause();
    engine.resume();
    playBriefly(engine, block);
    engine.stop();
    check(engine.position() == 0);
  } catch (const MediaError&) {
  }
  return 0;
}

}  // namespace qep::fuzz

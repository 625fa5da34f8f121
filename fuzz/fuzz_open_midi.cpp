// libFuzzer target: the whole open path of a .mid file through the engine
// and the sequencer, then a little playback, a seek, a pause and more
// playback. Traps when the engine's position leaves the media.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media_engine.h"
#include "media_error.h"

namespace {

const std::string& scratchPath() {
  static const std::string path = "/tmp/qep-fuzz-" + std::to_string(::getpid()) + ".mid";
  return path;
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void play(qep::MediaEngine& engine, std::vector<float>& block) {
  for (int i = 0; i < 2 && engine.mode() == qep::Mode::Playing; ++i) {
    const std::size_t frames = engine.renderOffline(block.data(), block.size() / qep::kOutputChannels);
    check(frames <= block.size() / qep::kOutputChannels);
    check(engine.position() <= engine.length());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratchPath();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  qep::MediaEngine engine(qep::makeOfflineSink());
  try {
    engine.open(path);
    check(engine.length() >= 0);
    std::vector<float> block(2048 * qep::kOutputChannels);
    engine.play();
    play(engine, block);
    engine.seek(engine.length() / 2);
    engine.play();
    play(engine, block);
    engine.pause();
    engine.resume();
    play(engine, block);
    engine.stop();
    check(engine.position() == 0);
  } catch (const qep::MediaError&) {
  }
  return 0;
}

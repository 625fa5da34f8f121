// libFuzzer target: the whole open path of a .wav file through the engine,
// then a little playback, a seek and more playback.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media_engine.h"
#include "media_error.h"

namespace {

const std::string& scratchPath() {
  static const std::string path = "/tmp/qep-fuzz-" + std::to_string(::getpid()) + ".wav";
  return path;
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
    std::vector<float> block(4096 * qep::kOutputChannels);
    engine.play();
    for (int i = 0; i < 4 && engine.mode() == qep::Mode::Playing; ++i) engine.renderOffline(block.data(), 4096);
    engine.seek(engine.length() / 2);
    engine.play();
    for (int i = 0; i < 4 && engine.mode() == qep::Mode::Playing; ++i) engine.renderOffline(block.data(), 4096);
    engine.stop();
  } catch (const qep::MediaError&) {
  }
  return 0;
}

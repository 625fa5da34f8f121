// qep-media: the player's media engine on the command line, for diagnostics,
// benchmarks and tests.
//   qep-media info FILE            device type and length
//   qep-media render FILE OUT.wav  renders offline to a 16-bit WAV, the tail
//                                  after the end included
//   qep-media play FILE [FROM_MS]  plays through the audio output to the end
//                                  of the tail, from FROM_MS (default 0)

#include <poll.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "backends/linked_backends.h"
#include "media_engine.h"
#include "wav_writer.h"

namespace {

constexpr std::size_t kBlockFrames = 4096;

int usage() {
  std::fputs(
      "usage: qep-media info FILE\n"
      "       qep-media render FILE OUT.wav\n"
      "       qep-media play FILE [FROM_MS]\n",
      stderr);
  return 1;
}

void info(const std::string& path) {
  qep::MediaEngine engine(qep::linkedBackends(), qep::makeOfflineSink());
  engine.open(path);
  std::printf("device: %s\nlength_ms: %d\n", qep::deviceTypeName(engine.deviceType()), engine.length());
}

void render(const std::string& path, const std::string& out) {
  qep::MediaEngine engine(qep::linkedBackends(), qep::makeOfflineSink());
  engine.open(path);
  qep::WavWriter writer(out, qep::kOutputRate, qep::kOutputChannels);
  std::vector<float> block(kBlockFrames * qep::kOutputChannels);
  engine.play();
  // After the length comes what still sounds (released notes, reverb), as
  // other renderers write it too.
  for (;;) {
    const std::size_t frames = engine.renderOffline(block.data(), kBlockFrames);
    if (frames == 0) break;
    writer.write(block.data(), frames);
  }
}

void play(const std::string& path, qep::TimeMs fromMs) {
  qep::MediaEngine engine(qep::linkedBackends());
  engine.open(path);
  if (fromMs > 0) engine.seek(fromMs);
  engine.play();
  pollfd end{engine.eventFd(), POLLIN, 0};
  while (engine.mode() == qep::Mode::Playing || engine.ringingOut()) {
    ::poll(&end, 1, 500);
    engine.handleEvents();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "info") {
      info(args[1]);
    } else if (args.size() == 3 && args[0] == "render") {
      render(args[1], args[2]);
    } else if ((args.size() == 2 || args.size() == 3) && args[0] == "play") {
      play(args[1], args.size() == 3 ? static_cast<qep::TimeMs>(std::stol(args[2])) : 0);
    } else {
      return usage();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qep-media: %s\n", e.what());
    return 1;
  }
  return 0;
}

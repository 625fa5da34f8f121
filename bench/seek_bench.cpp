// What a seek costs the owner thread while a file plays: the engine's seek
// halts playback, moves the device and starts it again, and for a MIDI file
// the sequencer brings every channel to its state at the new position then.
//
//   seek_bench [--seeks N] [--at FRACTION] [--think-ms MS] FILE
// Opens FILE with the offline output, waits MS (default 0: a person takes
// a moment to press Play, while the sequencer prepares), plays a little,
// then seeks N times (default 9) to FRACTION of its length (default 0.5),
// rendering a block after each, then pauses and resumes, and prints
// "median_ms max_ms first_play_ms open_ms first_sound_ms resume_sound_ms":
// the seek calls' median and longest, the first play (which takes what the
// sequencer prepared, waiting for it if need be, and brings the channels to
// the start), the open, and from the first play and from the resume after
// the pause to the end of the render that brought the first sound. A file
// the engine refuses exits with 3, its reason on stderr.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "backends/linked_backends.h"
#include "media_engine.h"
#include "media_error.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Renders small blocks until one holds sound (or about 10 s have gone by
// without any).
void renderUntilSound(qep::MediaEngine& engine) {
  constexpr std::size_t kBlock = 256;
  std::vector<float> block(kBlock * qep::kOutputChannels);
  for (int i = 0; i < 2000; ++i) {
    const std::size_t frames = engine.renderOffline(block.data(), kBlock);
    for (std::size_t k = 0; k < frames * qep::kOutputChannels; ++k)
      if (block[k] > 1e-4f || block[k] < -1e-4f) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int seeks = 9;
  double at = 0.5;
  int thinkMs = 0;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seeks" && i + 1 < argc) {
      seeks = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--think-ms" && i + 1 < argc) {
      thinkMs = std::atoi(argv[++i]);
    } else if (arg == "--at" && i + 1 < argc) {
      at = std::atof(argv[++i]);
    } else {
      path = arg;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: seek_bench [--seeks N] [--at FRACTION] [--think-ms MS] FILE\n");
    return 2;
  }
  qep::MediaEngine engine(qep::linkedBackends(), qep::makeOfflineSink());
  const auto opening = Clock::now();
  try {
    engine.open(path);
  } catch (const qep::MediaError& e) {
    std::fprintf(stderr, "refused: %s\n", e.what());
    return 3;
  }
  const double openMs = std::chrono::duration<double, std::milli>(Clock::now() - opening).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(thinkMs));
  std::vector<float> block(4096 * qep::kOutputChannels);
  const auto played = Clock::now();
  engine.play();
  const double firstPlay = msSince(played);
  renderUntilSound(engine);
  const double firstSound = msSince(played);
  engine.renderOffline(block.data(), 4096);
  const auto target = static_cast<qep::TimeMs>(engine.length() * at);
  std::vector<double> ms;
  for (int i = 0; i < seeks; ++i) {
    const auto start = Clock::now();
    engine.seek(target);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    engine.renderOffline(block.data(), 4096);
  }
  engine.pause();
  engine.renderOffline(block.data(), 4096);
  const auto resumed = Clock::now();
  engine.resume();
  renderUntilSound(engine);
  const double resumeSound = msSince(resumed);
  std::sort(ms.begin(), ms.end());
  std::printf("%.3f %.3f %.3f %.3f %.3f %.3f\n", ms[ms.size() / 2], ms.back(), firstPlay, openMs, firstSound,
              resumeSound);
  return 0;
}

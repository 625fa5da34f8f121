// Times MediaEngine::open for files: the first open in this process (cold:
// no SoundFont loaded yet) and the median of repeated opens (warm), next to
// the time to read the file's bytes. Prints one line per file:
//   FILE cold_ms warm_ms read_ms output_ms
//
//   open_bench [--output] [--settle-ms MS] FILE...
// --output: play through the desktop's audio output and open it just after
// the first open, as the player does (output_ms: how long that takes; 0
// offline); otherwise offline.
// --settle-ms: wait this long after the cold open before the warm ones, so
// the SoundFont that the first MIDI open starts loading in the background is
// loaded by then (default 1000).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "backends/linked_backends.h"
#include "media_engine.h"
#include "output/desktop_sink.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double readBytesMs(const std::string& path) {
  const auto start = Clock::now();
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
  }
  return msSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  bool outputSink = false;
  int settleMs = 1000;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--output") {
      outputSink = true;
    } else if (arg == "--settle-ms" && i + 1 < argc) {
      settleMs = std::atoi(argv[++i]);
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: open_bench [--output] [--settle-ms MS] FILE...\n");
    return 1;
  }
  qep::MediaEngine engine(qep::linkedBackends(), outputSink ? qep::makeSdlSink() : qep::makeOfflineSink());
  for (const std::string& path : paths) {
    auto start = Clock::now();
    engine.open(path);
    const double cold = msSince(start);
    double output = 0.0;
    if (outputSink) {
      start = Clock::now();
      engine.warmUpOutput();
      output = msSince(start);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    std::vector<double> warm;
    for (int run = 0; run < 9; ++run) {
      start = Clock::now();
      engine.open(path);
      warm.push_back(msSince(start));
    }
    std::vector<double> reads;
    for (int run = 0; run < 5; ++run) reads.push_back(readBytesMs(path));
    std::printf("%s %.3f %.3f %.3f %.3f\n", path.c_str(), cold, median(warm), median(reads), output);
  }
  return 0;
}

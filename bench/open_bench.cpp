// Times MediaEngine::open for files: the first open in this process (cold:
// no SoundFont loaded yet) and the median of repeated opens (warm), next to
// the time to read the file's bytes. Prints one line per file:
//   FILE cold_ms warm_ms read_ms

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "media_engine.h"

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
  if (argc < 2) {
    std::fprintf(stderr, "usage: open_bench FILE...\n");
    return 1;
  }
  qep::MediaEngine engine(qep::makeOfflineSink());
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    auto start = Clock::now();
    engine.open(path);
    const double cold = msSince(start);
    std::vector<double> warm;
    for (int run = 0; run < 9; ++run) {
      start = Clock::now();
      engine.open(path);
      warm.push_back(msSince(start));
    }
    std::vector<double> reads;
    for (int run = 0; run < 5; ++run) reads.push_back(readBytesMs(path));
    std::printf("%s %.3f %.3f %.3f\n", path.c_str(), cold, median(warm), median(reads));
  }
  return 0;
}

// Counts the dropouts in a recording of a steady tone: the 5 ms blocks,
// between the first and the last sound, in which the tone fell silent.
//
//   silent_blocks FILE.raw   (interleaved stereo float32, 44.1 kHz, as parec --raw records)
//
// Prints: blocks_silent seconds_sounding.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: silent_blocks FILE.raw\n");
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t frames = bytes.size() / (2 * sizeof(float));
  std::vector<float> left(frames);
  for (std::size_t i = 0; i < frames; ++i)
    std::copy_n(bytes.data() + i * 2 * sizeof(float), sizeof(float), reinterpret_cast<char*>(&left[i]));
  constexpr std::size_t kBlock = 220;  // 5 ms
  constexpr float kSilent = 0.01f;     // a tone at 0.5 never falls this low for 5 ms
  std::vector<float> peaks;
  for (std::size_t at = 0; at + kBlock <= frames; at += kBlock) {
    float peak = 0;
    for (std::size_t i = at; i < at + kBlock; ++i) peak = std::max(peak, std::fabs(left[i]));
    peaks.push_back(peak);
  }
  const auto loud = [](float p) { return p >= kSilent; };
  const auto first = std::find_if(peaks.begin(), peaks.end(), loud);
  const auto last = std::find_if(peaks.rbegin(), peaks.rend(), loud).base();
  if (first >= last) {
    std::printf("-1 0\n");
    return 0;
  }
  const long silent = std::count_if(first, last, [&](float p) { return !loud(p); });
  std::printf("%ld %.1f\n", silent, static_cast<double>(last - first) * kBlock / 44100.0);
  return 0;
}

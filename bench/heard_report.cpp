// What a recording of the sink's monitor heard of a file of edge signal
// (tests/support/heard_audio.h), for checks of the player by hand:
//   heard_report write PATH FRAMES   writes FRAMES frames of edge signal as a WAV
//   heard_report hear RAW FRAMES     reads a recording (interleaved float32
//                                    stereo at 44.1 kHz, as `parec
//                                    --format=float32le --channels=2` writes
//                                    it) and prints each run of the file's
//                                    frames it holds, where it was heard, how
//                                    long its fades were, the largest step
//                                    between samples, any stray sound, and
//                                    every silence of 5 ms or more after
//                                    which the file goes on.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "heard_audio.h"

namespace {

constexpr double kRate = 44100;
constexpr std::int64_t kBlockFrames = 220;  // 5 ms

int usage() {
  std::cerr << "usage: heard_report write PATH FRAMES | heard_report hear RAW FRAMES\n";
  return 2;
}

std::vector<float> readRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float) / 2 * 2);
  std::copy_n(bytes.data(), samples.size() * sizeof(float), reinterpret_cast<char*>(samples.data()));
  return samples;
}

double ms(double frames) { return frames * 1000.0 / kRate; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return usage();
  const std::string verb = argv[1];
  const std::int64_t fileFrames = std::atoll(argv[3]);
  if (verb == "write") {
    qep::test::writeEdgeWav(argv[2], fileFrames);
    return 0;
  }
  if (verb != "hear") return usage();
  const std::vector<float> recording = readRaw(argv[2]);
  const qep::test::Heard heard = qep::test::hearEdges(recording, fileFrames);
  std::printf("recorded %zu frames (%.1f s), %lld sounding, %zu stray\n", recording.size() / 2,
              ms(static_cast<double>(recording.size() / 2)) / 1000.0, static_cast<long long>(heard.sounding),
              heard.stray);
  for (const qep::test::HeardRun& r : heard.runs) {
    std::printf("run: file frames %lld-%lld heard from %.1f ms; fade in %zu frames, fade out %zu frames\n",
                static_cast<long long>(r.from), static_cast<long long>(r.to), ms(static_cast<double>(r.at)),
                r.exactFrom - r.at, static_cast<std::size_t>(r.to - r.from) - (r.exactTo - r.at));
  }
  // Silence between two runs where the second goes on from where the first
  // ended (or later): a pause, or a dropout; not a command taking the file
  // back.
  int gaps = 0;
  for (std::size_t i = 1; i < heard.runs.size(); ++i) {
    const qep::test::HeardRun& a = heard.runs[i - 1];
    const qep::test::HeardRun& b = heard.runs[i];
    const auto aEnd = static_cast<std::int64_t>(a.at) + (a.to - a.from);
    const std::int64_t silent = static_cast<std::int64_t>(b.at) - aEnd;
    if (b.from >= a.to && silent >= kBlockFrames) {
      ++gaps;
      std::printf("gap: %.1f ms of silence at %.1f ms, file frames %lld then %lld\n", ms(static_cast<double>(silent)),
                  ms(static_cast<double>(aEnd)), static_cast<long long>(a.to), static_cast<long long>(b.from));
    }
  }
  std::printf("silences of 5 ms or more where the file goes on (pauses and dropouts): %d\n", gaps);
  std::printf("largest step %.4f at %.1f ms; in order (no jump back): %s\n", heard.step,
              ms(static_cast<double>(heard.stepAt)), heard.inOrder() ? "yes" : "no");
  return 0;
}

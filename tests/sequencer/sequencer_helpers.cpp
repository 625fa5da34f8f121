/*
 * Renders MIDI files offline for the sequencer tests and measures the audio that comes out. A test
 * writes a file, plays it through a fresh engine into a vector of interleaved samples, and passes
 * that vector to the measuring functions, which take positions in frames and scale them by
 * kOutputChannels. Loading this code also registers a GoogleTest environment that picks the
 * SoundFont before the first test runs.
 */
#include "sequencer_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "output_format.h"

namespace qep::test {
namespace {

class SoundFontEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("QEP_SOUNDFONT", kTestSoundFont, /*overwrite=*/0); }
};

// Registration happens during static initialisation, ahead of RUN_ALL_TESTS; GoogleTest owns the
// object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SoundFontEnvironment);

}  // namespace

EnvOverride::EnvOverride(const char* name, const char* value) : name_(name) {
  // Copied at once, since setenv may invalidate getenv's pointer. An empty optional means the
  // variable was unset, which differs from set but empty.
  if (const char* old = std::getenv(name)) saved_ = old;
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

EnvOverride::~EnvOverride() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::string writeMidi(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  writeBytes(path, bytes);
  return path;
}

std::vector<float> playFrom(const std::string& path, std::int32_t fromMs, std::size_t frames) {
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(path);
  if (fromMs > 0) engine.seek(fromMs);
  engine.play();
  return renderFrames(engine, frames);
}

std::size_t firstSoundingFrame(const std::vector<float>& frames, std::size_t from, float threshold) {
  // Counts samples, so either channel can trigger; with two channels, sample 7 is frame 3.
  for (std::size_t i = from * kOutputChannels; i < frames.size(); ++i)
    if (std::fabs(frames[i]) > threshold) return i / kOutputChannels;
  return kNone;
}

float peak(const std::vector<float>& frames, std::size_t from, std::size_t to) {
  // kNone is tested before multiplying, which would wrap it around.
  to = std::min(to == kNone ? frames.size() : to * kOutputChannels, frames.size());
  float p = 0.0f;
  for (std::size_t i = from * kOutputChannels; i < to; ++i) p = std::max(p, std::fabs(frames[i]));
  return p;
}

double pitchCents(const std::vector<float>& frames, std::size_t from, std::size_t count) {
  const auto at = [&](std::size_t i) { return static_cast<double>(frames[(from + i) * kOutputChannels]); };
  // Dividing by the number of products keeps long lags comparable with short ones; count must
  // exceed longest + 1.
  const auto correlation = [&](std::size_t lag) {
    double sum = 0;
    for (std::size_t i = 0; i + lag < count; ++i) sum += at(i) * at(i + lag);
    return sum / static_cast<double>(count - lag);
  };
  const std::size_t shortest = kOutputRate / 2000, longest = kOutputRate / 100;
  // One extra lag at each end gives every candidate peak two neighbours.
  std::vector<double> r(longest + 2);
  for (std::size_t lag = shortest - 1; lag <= longest + 1; ++lag) r[lag] = correlation(lag);
  // The period is the first peak nearly as high as the highest; its
  // multiples come later and no higher.
  const double highest = *std::max_element(r.begin() + shortest, r.begin() + longest + 1);
  std::size_t best = shortest;
  while (best < longest && !(r[best] >= 0.9 * highest && r[best] >= r[best - 1] && r[best] >= r[best + 1])) ++best;
  // A parabola through the peak and its neighbours places it between samples.
  const double shift = 0.5 * (r[best - 1] - r[best + 1]) / (r[best - 1] - 2 * r[best] + r[best + 1]);
  const double hz = kOutputRate / (static_cast<double>(best) + shift);
  // Each doubling adds 1200 cents: 880 Hz gives 8100.
  return 6900.0 + 1200.0 * std::log2(hz / 440.0);
}

float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
  float d = 0.0f;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

}  // namespace qep::test

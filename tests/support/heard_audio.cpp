/*
 * Synthesizes a reference tone, writes it out as a WAV fixture, and later tells from a recording
 * which parts of that tone were heard, where, and in what order. Fixture and reference both come
 * from edgeSignal, so hearEdges must get the same frame count the WAV was written with, or the
 * faded end will differ. hearRuns looks for an exact stretch, grows it both ways over matching
 * frames and then over fades, and marks its frames as covered. Sounding frames left uncovered
 * count as stray. Samples are interleaved stereo throughout, so frame k of channel c sits at k * 2
 * + c.
 */
#include "heard_audio.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace qep::test {
namespace {

constexpr double kRate = 44100;
constexpr std::int64_t kEndFade = 256;
// A frame matches the file when both samples are this close: the file's and
// the sink's 16-bit rounding, with room.
constexpr float kTolerance = 2e-4f;
// Five times kTolerance, so a frame that counts as sounding can't pass for silence within rounding
// error.
constexpr float kSounding = 1e-3f;
// Frames compared to find where a stretch of sound comes from.
constexpr std::int64_t kWindow = 64;

struct File {
  std::int64_t frames;
  std::vector<float> samples;
  // No bounds check: callers keep frame within 0 to frames - 1.
  float at(std::int64_t frame, int c) const { return samples[static_cast<std::size_t>(frame * 2 + c)]; }
};

bool matches(const float* rec, const File& file, std::int64_t k) {
  return std::fabs(rec[0] - file.at(k, 0)) < kTolerance && std::fabs(rec[1] - file.at(k, 1)) < kTolerance;
}

// Heard at a gain of at most one: a fade of the file's frame.
bool fadeOf(const float* rec, const File& file, std::int64_t k) {
  // Near silence would pass as a fade of anything, so it ends the fade instead of extending it.
  if (std::fabs(rec[0]) < kTolerance && std::fabs(rec[1]) < kTolerance) return false;
  for (int c = 0; c < 2; ++c) {
    const float f = file.at(k, c);
    if (std::fabs(rec[c]) > std::fabs(f) + kTolerance) return false;
    // A gain never flips the sign. With 0.3 in the file, 0.12 passes, while -0.12 and 0.31 fail.
    // Samples below the tolerance skip the sign test, as rounding may flip them.
    if (std::fabs(rec[c]) >= kTolerance && (rec[c] > 0) != (f > 0)) return false;
  }
  return true;
}

// The file frame whose kWindow frames the recording holds at `rec`, or -1.
std::int64_t align(const float* rec, const File& file) {
  // Reads kWindow frames from rec, which the caller must have. The first match wins, so a passage
  // that repeats in the reference resolves to its earliest place.
  for (std::int64_t k = 0; k + kWindow <= file.frames; ++k) {
    std::int64_t i = 0;
    while (i < kWindow && matches(rec + i * 2, file, k + i)) ++i;
    if (i == kWindow) return k;
  }
  return -1;
}

bool sounds(const float* rec) { return std::fabs(rec[0]) >= kSounding || std::fabs(rec[1]) >= kSounding; }

}  // namespace

float edgeSignal(std::int64_t frame, int c, std::int64_t fileFrames) {
  const double t = static_cast<double>(frame) / kRate;
  // The chirp's phase is the integral of its frequency, 50 + 100t Hz: it passes 150 Hz after one
  // second.
  const double phase = c == 0 ? 443.0 * t : 50.0 * t + 50.0 * t * t;
  const double left = static_cast<double>(fileFrames - frame);
  // With 256 frames left the gain is still 1, with 255 it is 254/256, and the last frame (left =
  // 1) gets exactly 0.
  const double gain = left < kEndFade ? std::max(0.0, left - 1) / kEndFade : 1.0;
  return static_cast<float>(0.4 * gain * std::sin(2.0 * M_PI * phase));
}

std::string writeEdgeWav(const std::string& path, std::int64_t frames) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(kRate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error(std::string("cannot write fixture: ") + sf_strerror(nullptr));
  std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
  for (std::int64_t k = 0; k < frames; ++k)
    for (int c = 0; c < 2; ++c) samples[static_cast<std::size_t>(k * 2 + c)] = edgeSignal(k, c, frames);
  // Counts in frames, not samples, hence frames and not samples.size().
  sf_writef_float(file, samples.data(), frames);
  sf_close(file);
  return path;
}

Heard hearEdges(const std::vector<float>& recording, std::int64_t fileFrames) {
  std::vector<float> reference(static_cast<std::size_t>(fileFrames) * 2);
  for (std::int64_t k = 0; k < fileFrames; ++k)
    for (int c = 0; c < 2; ++c) reference[static_cast<std::size_t>(k * 2 + c)] = edgeSignal(k, c, fileFrames);
  return hearRuns(recording, reference);
}

Heard hearRuns(const std::vector<float>& recording, const std::vector<float>& reference) {
  const File file{static_cast<std::int64_t>(reference.size() / 2), reference};
  const std::int64_t fileFrames = file.frames;
  const float* rec = recording.data();
  const auto frames = static_cast<std::int64_t>(recording.size() / 2);

  Heard heard;
  std::vector<bool> covered(static_cast<std::size_t>(frames), false);
  for (std::int64_t i = 0; i + kWindow <= frames; ++i) {
    // Only sounding frames start a search. Quiet frames at a run's edge are picked up by the walks
    // below.
    if (covered[static_cast<std::size_t>(i)] || !sounds(rec + i * 2)) continue;
    const std::int64_t k = align(rec + i * 2, file);
    // Inside a fade-in no window matches exactly, so the scan moves on until the exact part begins
    // and reaches the fade by walking back.
    if (k < 0) continue;
    // Back to where it matches no longer, then over its fade-in.
    std::int64_t first = i, from = k;
    while (first > 0 && from > 0 && !covered[static_cast<std::size_t>(first - 1)] &&
           matches(rec + (first - 1) * 2, file, from - 1))
      --first, --from;
    // The exact part has to be walked first: fadeOf also accepts most matching frames, so the
    // border would be lost.
    const std::int64_t exactFrom = first;
    while (first > 0 && from > 0 && !covered[static_cast<std::size_t>(first - 1)] &&
           fadeOf(rec + (first - 1) * 2, file, from - 1))
      --first, --from;
    // On to where it matches no longer, then over its fade-out.
    std::int64_t end = i, to = k;
    while (end < frames && to < fileFrames && matches(rec + end * 2, file, to)) ++end, ++to;
    const std::int64_t exactTo = end;
    while (end < frames && to < fileFrames && fadeOf(rec + end * 2, file, to)) ++end, ++to;
    // Later runs stop their backward walk at covered frames, so no recorded frame belongs to two
    // runs.
    for (std::int64_t j = first; j < end; ++j) covered[static_cast<std::size_t>(j)] = true;
    heard.runs.push_back(HeardRun{static_cast<std::size_t>(first), from, to, static_cast<std::size_t>(exactFrom),
                                  static_cast<std::size_t>(exactTo)});
    // The loop's increment then lands on end. As align matched kWindow frames from i, end is past
    // i and the scan advances.
    i = end - 1;
  }
  std::sort(heard.runs.begin(), heard.runs.end(), [](const HeardRun& a, const HeardRun& b) { return a.at < b.at; });
  for (std::int64_t i = 0; i < frames; ++i) {
    if (!sounds(rec + i * 2)) continue;
    ++heard.sounding;
    if (!covered[static_cast<std::size_t>(i)]) ++heard.stray;
  }
  // Compares neighbouring frames within one channel, over the whole recording and not just its
  // runs. Of equal steps the earliest is kept.
  for (std::int64_t i = 1; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const float step = std::fabs(rec[i * 2 + c] - rec[(i - 1) * 2 + c]);
      if (step > heard.step) {
        heard.step = step;
        heard.stepAt = static_cast<std::size_t>(i);
      }
    }
  }
  return heard;
}

// The restarts are indices into runs, each naming a run that may start anywhere. As to is
// exclusive, a run up to 1000 may be followed by one from 1000, but not by one from 990.
bool Heard::inOrder(const std::vector<std::size_t>& restarts) const {
  for (std::size_t r = 1; r < runs.size(); ++r) {
    if (std::find(restarts.begin(), restarts.end(), r) != restarts.end()) continue;
    if (runs[r].from < runs[r - 1].to) return false;
  }
  return true;
}

std::string Heard::describe() const {
  std::ostringstream out;
  out << runs.size() << " runs:";
  for (const HeardRun& r : runs) out << " [file " << r.from << "-" << r.to << " at " << r.at << "]";
  out << "; stray " << stray << " of " << sounding << " sounding frames; largest step " << step << " at " << stepAt;
  return out.str();
}

}  // namespace qep::test

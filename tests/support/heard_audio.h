#pragma once

// What a recording of the sound server's monitor heard of a file, frame by
// frame. The file is an "edge signal": a 443 Hz sine on the left and a
// chirp rising from 50 Hz on the right, both from 0 at frame 0, so any 256
// frames of it show exactly where in the file they come from. A recording is
// cut into runs of frames that match the file one for one (as the server's
// 16-bit sink gives them back), each with the fades at its edges, which
// follow the file at a gain below one.

#include <cstdint>
#include <string>
#include <vector>

namespace qep::test {

// Sample `frame`, channel `c` of a file of `fileFrames` frames of edge
// signal (44.1 kHz stereo); its last 256 frames fade to nothing, so its own
// end does not click.
float edgeSignal(std::int64_t frame, int c, std::int64_t fileFrames);

// Writes `frames` frames of it as a 16-bit stereo WAV; returns the path.
std::string writeEdgeWav(const std::string& path, std::int64_t frames);

// One stretch of sound in a recording, and where in the file it came from.
struct HeardRun {
  std::size_t at = 0;         // its first recorded frame (its fade-in's, if any)
  std::int64_t from = 0;      // the file frame heard there
  std::int64_t to = 0;        // one past the last file frame heard
  std::size_t exactFrom = 0;  // where the frames start to match the file one for one
  std::size_t exactTo = 0;    // and where they stop matching
};

// The largest step between samples of edge signal heard without a click:
// the file's steepest is under 0.03; a cut without a fade at its amplitude
// (0.4) steps far beyond this.
inline constexpr float kLargestStep = 0.05f;

// Where a run that goes on may start past where the one before fell
// silent: the last steps of a fade are below what a match can tell.
inline constexpr std::int64_t kFadeSlack = 16;

struct Heard {
  std::vector<HeardRun> runs;
  // Recorded frames that sound (above -60 dBFS) and belong to no run: what
  // was heard that is not the file.
  std::size_t stray = 0;
  // The largest step from one sample to the next, and the recorded frame of
  // it: at the file's own pace (its steepest is under 0.03 per sample, a
  // fade adds under 0.002) unless something clicked.
  float step = 0;
  std::size_t stepAt = 0;
  std::int64_t sounding = 0;  // recorded frames above -60 dBFS

  // Every frame heard at most once and in order: each run starts past where
  // the one before ended, unless `restarts` allows a jump back there (a
  // seek, Prev, a Play from the top).
  bool inOrder(const std::vector<std::size_t>& restarts = {}) const;
  std::string describe() const;
};

// Cuts an interleaved stereo recording into runs of the file's
// `fileFrames` frames of edge signal.
Heard hearEdges(const std::vector<float>& recording, std::int64_t fileFrames);

// The same against any interleaved stereo reference (a file rendered
// offline, say) whose every 64 frames are its own.
Heard hearRuns(const std::vector<float>& recording, const std::vector<float>& reference);

}  // namespace qep::test

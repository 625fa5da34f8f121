#pragma once

// Listens to what the oracle's output plays, frame by frame as the ear
// reaches it, and checks it against what the commands asked for. Each
// stretch of playback (a segment: from a start, resume or seek to the next
// command that takes the sound back) must play the file's frames in order
// from where the model says it starts, each once, and the sound may only
// change by fade steps: at most a fade's step (1/256 of full scale, more
// where fades overlap) from one frame to the next.
// Full steps are allowed only where the file itself starts or ends, where
// the device fell behind (a gap), and where the output went away.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qep::test {

// One frame of the output's stream: both channels, and the segment it was
// rendered for.
struct StreamFrame {
  float left = 0.0f;
  float right = 0.0f;
  int segment = -1;
};

class HeardChecker {
 public:
  explicit HeardChecker(const std::set<std::int64_t>& gapsAt) : gapsAt_(gapsAt) {}

  // A new segment: its frames start at file frame `start` of a file of
  // `length` frames. Returns its number, for the frames rendered for it.
  int startSegment(std::int64_t start, std::int64_t length);

  // The ear reaches `frame` (stream frame `at`).
  void hear(const StreamFrame& frame, std::int64_t at);
  // The output went away: the sound stopped wherever it was, at once.
  void lost() {
    prevGain_ = 0.0f;
    prevIndex_ = -1;
  }

  // The first fault heard, "" while there is none.
  const std::string& fault() const { return fault_; }

  // The segment heard last, and the last file frame heard in it (-1: none).
  int segment() const { return segment_; }
  std::int64_t lastHeard() const { return last_; }
  std::int64_t segmentStart(int segment) const { return segments_.at(static_cast<std::size_t>(segment)).start; }
  std::int64_t segmentLength(int segment) const { return segments_.at(static_cast<std::size_t>(segment)).length; }
  int segments() const { return static_cast<int>(segments_.size()); }
  std::int64_t framesHeard() const { return framesHeard_; }

  // A frame's index (-1 for silence) and gain; false when it is not a frame
  // of the file at any gain.
  static bool decode(const StreamFrame& frame, std::int64_t& index, float& gain);

 private:
  struct Segment {
    std::int64_t start;
    std::int64_t length;
  };
  void fail(std::int64_t at, const std::string& what);

  const std::set<std::int64_t>& gapsAt_;
  std::vector<Segment> segments_;
  std::string fault_;
  int segment_ = -1;
  std::int64_t last_ = -1;  // in segment_
  // The frame heard before: its gain (0 for silence), index and length.
  float prevGain_ = 0.0f;
  std::int64_t prevIndex_ = -1;
  std::int64_t prevLength_ = 0;
  std::int64_t framesHeard_ = 0;
};

}  // namespace qep::test

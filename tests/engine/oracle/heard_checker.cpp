#include "heard_checker.h"

#include <cmath>
#include <sstream>

namespace qep::test {
namespace {

constexpr float kFadeStep = 1.0f / 256.0f;
// Where fades overlap (a fade-out over a fade-in that has not finished, or
// over the fade-out of a command just before) the sound moves by the steps
// of each.
constexpr float kLargestStep = 3.0f * kFadeStep + 1e-4f;

}  // namespace

int HeardChecker::startSegment(std::int64_t start, std::int64_t length) {
  segments_.push_back({start, length});
  return static_cast<int>(segments_.size()) - 1;
}

bool HeardChecker::decode(const StreamFrame& frame, std::int64_t& index, float& gain) {
  gain = frame.right;
  if (frame.right == 0.0f) {
    index = -1;
    return frame.left == 0.0f;
  }
  if (!(frame.right > 0.0f && frame.right <= 1.0f + 1e-6f)) return false;
  const double exact = static_cast<double>(frame.left) / static_cast<double>(frame.right);
  index = std::llround(exact) - 1;
  return index >= 0 && std::abs(exact - static_cast<double>(index + 1)) < 0.05;
}

void HeardChecker::fail(std::int64_t at, const std::string& what) {
  if (!fault_.empty()) return;
  std::ostringstream text;
  text << "at stream frame " << at << ", segment " << segment_ << ": " << what;
  fault_ = text.str();
}

void HeardChecker::hear(const StreamFrame& frame, std::int64_t at) {
  std::int64_t index = -1;
  float gain = 0.0f;
  if (!decode(frame, index, gain)) {
    std::ostringstream what;
    what << "heard " << frame.left << "/" << frame.right << ", not a frame of the file";
    fail(at, what.str());
    return;
  }
  ++framesHeard_;
  if (index >= 0 && frame.segment != segment_) {
    segment_ = frame.segment;
    last_ = -1;
  }
  std::int64_t length = prevLength_;
  if (index >= 0) {
    if (segment_ < 0 || segment_ >= segments()) {
      fail(at, "a frame of no segment");
      return;
    }
    const Segment& s = segments_[static_cast<std::size_t>(segment_)];
    length = s.length;
    const std::int64_t expected = last_ < 0 ? s.start : last_ + 1;
    if (index != expected) {
      std::ostringstream what;
      what << "heard file frame " << index << " where " << expected << (last_ < 0 ? " starts the segment" : " follows")
           << " (" << s.length << " frames)";
      fail(at, what.str());
    }
    if (index >= s.length) fail(at, "a frame past the end of the file");
    last_ = index;
  }
  // Steps: a fade moves at most a fade step each frame. Sound may start at
  // full scale where the file starts or after a gap, and stop at full scale
  // where it ends or before a gap.
  const float step = std::abs(gain - prevGain_);
  if (step > kLargestStep) {
    bool allowed = false;
    if (prevGain_ <= kLargestStep) allowed = index == 0 || gapsAt_.count(index) != 0;
    if (gain <= kLargestStep) allowed = prevIndex_ == prevLength_ - 1 || gapsAt_.count(prevIndex_ + 1) != 0;
    if (!allowed) {
      std::ostringstream what;
      what << "a step from gain " << prevGain_ << " (file frame " << prevIndex_ << ") to " << gain << " (file frame "
           << index << ")";
      fail(at, what.str());
    }
  }
  prevGain_ = gain;
  prevIndex_ = index;
  prevLength_ = length;
}

}  // namespace qep::test

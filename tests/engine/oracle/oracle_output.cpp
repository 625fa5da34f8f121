#include "oracle_output.h"

#include <algorithm>
#include <utility>

#include "output_format.h"

namespace qep::test {

OracleOutput::~OracleOutput() {
  if (stream_ != Stream::kLive) return;
  while (!queue_.empty()) hearOne();
}

void OracleOutput::play() noexcept {
  asked_ = true;
  if (stream_ != Stream::kNone) return;
  stream_ = Stream::kConnecting;
  connecting_ = std::exchange(connectNext_, Connect::kAtOnce);
  switch (connecting_) {
    case Connect::kAtOnce:
    case Connect::kRefused: connectLeft_ = 0; break;
    case Connect::kSlowly: connectLeft_ = 1 + static_cast<std::int64_t>(random_() % 44100); break;
    case Connect::kMute: connectLeft_ = kNoAnswer; break;
  }
}

void OracleOutput::rest() noexcept {
  asked_ = false;
  restLeft_ = kRest;
}

bool OracleOutput::live() const {
  if (std::exchange(fadeOnWait_, false) && rendering()) const_cast<OracleOutput*>(this)->renderBlock(512);
  return true;
}

std::string OracleOutput::takeFailure() { return std::exchange(failure_, {}); }

std::int64_t OracleOutput::cut() noexcept {
  if (stream_ != Stream::kLive) return kNotCut;
  const std::int64_t silence = std::min(heard_ + kCutAhead, at_);
  // Where the sound of the segment playing stops: after its last file frame
  // before the silence.
  resumeAfterCut_ = -1;
  for (std::int64_t s = silence - 1; s >= heard_; --s) {
    const StreamFrame& f = queue_[static_cast<std::size_t>(s - heard_)];
    std::int64_t index = -1;
    float gain = 0.0f;
    if (f.segment == segment && HeardChecker::decode(f, index, gain) && index >= 0) {
      resumeAfterCut_ = index + 1;
      break;
    }
  }
  if (resumeAfterCut_ < 0 && checker_.segment() == segment && checker_.lastHeard() >= 0)
    resumeAfterCut_ = checker_.lastHeard() + 1;
  cutHeardTo_ = kNotCut;
  heardOnAfterCut_ = -1;
  // Nothing rendered since the last cut: the stream is silent from there
  // already, and its fade stays as it was.
  if (std::exchange(cutSinceRender_, true)) return at_;
  if (takeLate(silence)) return silence;
  for (std::int64_t s = std::max(heard_, silence - kFade); s < silence; ++s) {
    StreamFrame& f = queue_[static_cast<std::size_t>(s - heard_)];
    const float gain = static_cast<float>(silence - s) / static_cast<float>(kFade + 1);
    f.left *= gain;
    f.right *= gain;
  }
  queue_.resize(static_cast<std::size_t>(silence - heard_));
  at_ = silence;
  asked_ = false;
  restLeft_ = kRest;
  return silence;
}

// Requires a live stream. Whether the server takes this cut late: then the
// ear hears on, unfaded, past `silence` (the engine's belief) to where the
// cut reaches the server, where the sound stops at once and the queue goes
// silent. A late cut whose frames would reach the file's last is taken in
// time: the engine, paused, cannot know yet that the file was heard out.
bool OracleOutput::takeLate(std::int64_t silence) {
  if (lateCutsPerMille_ <= 0 || static_cast<int>(random_() % 1000) >= lateCutsPerMille_) return false;
  const std::int64_t late =
      std::min<std::int64_t>(silence - heard_ + 1 + static_cast<std::int64_t>(random_() % (kQueue / 2)), at_ - heard_);
  if (late <= silence - heard_) return false;
  std::int64_t last = -1;
  for (std::int64_t s = 0; s < late; ++s) {
    const StreamFrame& f = queue_[static_cast<std::size_t>(s)];
    std::int64_t index = -1;
    float gain = 0.0f;
    if (segment < 0 || f.segment != segment || !HeardChecker::decode(f, index, gain) || index < 0) continue;
    if (index + 1 >= checker_.segmentLength(segment)) return false;
    last = index;
  }
  for (std::int64_t s = 0; s < late; ++s) hearOne();
  checker_.lost();  // the sound stops without a fade
  if (last >= 0) heardOnAfterCut_ = last + 1;
  cutHeardTo_ = heard_;
  queue_.clear();
  at_ = heard_;
  asked_ = false;
  restLeft_ = kRest;
  return true;
}

void OracleOutput::lose() {
  if (stream_ != Stream::kLive) return;
  stream_ = Stream::kNone;
  queue_.clear();
  at_ = heard_ = 0;
  checker_.lost();
  if (asked_) fail(kWentAway);
}

void OracleOutput::fail(const char* why) {
  failure_ = why;
  ++failures_;
  client_.notify(client_.user);
}

std::int64_t OracleOutput::indexAtEar(int segment) const {
  if (stream_ != Stream::kLive || queue_.empty() || queue_.front().segment != segment) return -1;
  std::int64_t index = -1;
  float gain = 0.0f;
  return HeardChecker::decode(queue_.front(), index, gain) ? index : -1;
}

std::int64_t OracleOutput::lastRendered(int segment) const {
  if (segment < 0 || segment >= static_cast<int>(lastRendered_.size())) return -1;
  return lastRendered_[static_cast<std::size_t>(segment)];
}

void OracleOutput::renderBlock(std::size_t frames) {
  buffer_.assign(frames * kOutputChannels, 0.0f);
  client_.render(client_.user, buffer_.data(), frames, at_);
  if (segment >= static_cast<int>(lastRendered_.size()))
    lastRendered_.resize(static_cast<std::size_t>(segment) + 1, -1);
  for (std::size_t i = 0; i < frames; ++i) {
    const StreamFrame f{buffer_[i * kOutputChannels], buffer_[i * kOutputChannels + 1], segment};
    std::int64_t index = -1;
    float gain = 0.0f;
    if (segment >= 0 && HeardChecker::decode(f, index, gain) && index >= 0)
      lastRendered_[static_cast<std::size_t>(segment)] = index;
    queue_.push_back(f);
  }
  at_ += static_cast<std::int64_t>(frames);
  drainNoted_ = false;
  cutSinceRender_ = false;
}

void OracleOutput::hearOne() {
  checker_.hear(queue_.front(), heard_);
  queue_.pop_front();
  ++heard_;
}

void OracleOutput::advance(std::int64_t frames) {
  while (true) {
    if (stream_ == Stream::kConnecting && connectLeft_ == 0) {
      if (connecting_ == Connect::kRefused || connecting_ == Connect::kMute) {
        stream_ = Stream::kNone;
        if (asked_) fail(connecting_ == Connect::kRefused ? kRefused : kMute);
      } else {
        stream_ = Stream::kLive;
        queue_.clear();
        at_ = heard_ = 0;
        cutSinceRender_ = false;
        restLeft_ = kRest;
      }
    }
    // With no stream nothing can be heard: the output answers at once.
    if (heardTarget_ >= 0 && (stream_ != Stream::kLive || heard_ >= heardTarget_)) {
      heardTarget_ = -1;
      client_.notify(client_.user);
    }
    if (frames <= 0) return;
    std::int64_t step = std::min<std::int64_t>(frames, 1024);
    switch (stream_) {
      case Stream::kNone: break;
      case Stream::kConnecting:
        step = std::min(step, connectLeft_);
        connectLeft_ -= step;
        break;
      case Stream::kLive:
        if (asked_) {
          while (at_ < heard_ + kQueue) renderBlock(64 + random_() % 4347);
        } else {
          step = std::min(step, restLeft_);
          restLeft_ -= step;
        }
        for (std::int64_t i = 0; i < step; ++i) {
          if (queue_.empty()) {
            // The queue ran dry: the ear meets silence.
            if (!std::exchange(drainNoted_, true)) checker_.hear(StreamFrame{}, heard_);
            break;
          }
          hearOne();
        }
        if (!asked_ && restLeft_ == 0) {
          stream_ = Stream::kNone;
          queue_.clear();
          at_ = heard_ = 0;
        }
        break;
    }
    frames -= step;
  }
}

}  // namespace qep::test

#pragma once

#include <cstdint>
#include <limits>

namespace qep {

// Lengths and positions as the player sees them: milliseconds in 32 bits.
using TimeMs = std::int32_t;

// Every device renders interleaved 32-bit float stereo at this rate; the
// engine's time line is counted in frames of this format.
inline constexpr int kOutputRate = 44100;
inline constexpr int kOutputChannels = 2;

// Clamps a millisecond count into TimeMs instead of wrapping.
constexpr TimeMs saturateMs(std::int64_t ms) {
  if (ms > std::numeric_limits<TimeMs>::max()) return std::numeric_limits<TimeMs>::max();
  if (ms < 0) return 0;
  return static_cast<TimeMs>(ms);
}

// floor(frames * 1000 / rate), without overflow for any non-negative frame count.
constexpr TimeMs framesToMs(std::int64_t frames, int rate) {
  if (frames <= 0 || rate <= 0) return 0;
  const std::int64_t seconds = frames / rate;
  const std::int64_t rest = frames % rate;
  if (seconds > std::numeric_limits<TimeMs>::max() / 1000) return std::numeric_limits<TimeMs>::max();
  return saturateMs(seconds * 1000 + rest * 1000 / rate);
}

// The first frame at or after the given millisecond.
constexpr std::int64_t msToFrames(std::int64_t ms, int rate) {
  if (ms <= 0) return 0;
  return (ms * rate + 999) / 1000;
}

// Frame count converted between two rates, rounded down.
constexpr std::int64_t convertFrames(std::int64_t frames, int fromRate, int toRate) {
  if (frames <= 0 || fromRate <= 0) return 0;
  return static_cast<std::int64_t>(static_cast<__int128>(frames) * toRate / fromRate);
}

}  // namespace qep

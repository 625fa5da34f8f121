#pragma once

// Time as the player counts it: milliseconds for lengths and positions,
// frames at a sample rate inside the engine, and exact conversions between
// them.

#include <cstdint>
#include <limits>

namespace qep {

// Lengths and positions as the player sees them: milliseconds in 32 bits.
using TimeMs = std::int32_t;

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

// A count of units at one rate (frames, microseconds, ...) in units of
// another, rounded down or up; exact for any non-negative count (0 for a
// negative one).
constexpr std::int64_t convertFrames(std::int64_t frames, std::int64_t fromRate, std::int64_t toRate) {
  if (frames <= 0 || fromRate <= 0) return 0;
  // 64-bit arithmetic where the product fits: a 128-bit division is slow.
  if (toRate >= 0 && frames <= std::numeric_limits<std::int64_t>::max() / (toRate + 1))
    return frames * toRate / fromRate;
  return static_cast<std::int64_t>(static_cast<__int128>(frames) * toRate / fromRate);
}
constexpr std::int64_t convertFramesUp(std::int64_t frames, std::int64_t fromRate, std::int64_t toRate) {
  if (frames <= 0 || fromRate <= 0) return 0;
  return static_cast<std::int64_t>((static_cast<__int128>(frames) * toRate + fromRate - 1) / fromRate);
}

// The first frame at or after the given millisecond.
constexpr std::int64_t msToFrames(std::int64_t ms, int rate) { return convertFramesUp(ms, 1000, rate); }

}  // namespace qep

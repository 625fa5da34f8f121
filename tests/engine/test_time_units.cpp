/*
 * Pins the rounding of the conversions between frames, milliseconds and microseconds with tables
 * of exact values, and with a round trip from milliseconds to a frame and back.
 */
#include <gtest/gtest.h>

#include <limits>

#include "time_units.h"

namespace qep {
namespace {

TEST(TimeUnits, FramesToMsFloorsAndSaturates) {
  struct Case {
    std::int64_t frames;
    int rate;
    TimeMs ms;
  };
  // 44099 frames last 999.98 ms and give 999, a negative count gives 0, and 2^45 frames, about
  // 8e11 ms, are held at the largest TimeMs instead of wrapping.
  const Case cases[] = {
      {0, 44100, 0},
      {44099, 44100, 999},
      {44100, 44100, 1000},
      {44145, 44100, 1001},
      {8000, 8000, 1000},
      {7999, 8000, 999},
      {-5, 44100, 0},
      {std::int64_t{1} << 45, 44100, std::numeric_limits<TimeMs>::max()},
      {std::numeric_limits<std::int64_t>::max(), 1000, std::numeric_limits<TimeMs>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(framesToMs(c.frames, c.rate), c.ms) << c.frames << " @ " << c.rate;
}

TEST(TimeUnits, MsToFramesIsTheFirstFrameOfThatMillisecond) {
  for (TimeMs ms : {0, 1, 999, 1000, 123456}) {
    // The start of a millisecond rounds up to a whole frame: 1 ms is 44.1 frames, so frame 45
    // (1.02 ms) is expected, as frame 44 (0.998 ms) still floors to 0.
    const std::int64_t frame = msToFrames(ms, 44100);
    EXPECT_EQ(framesToMs(frame, 44100), ms);
    // Frame 0 has no frame before it, and a negative count converts to 0, which is not below 0 ms.
    if (frame > 0) {
      EXPECT_LT(framesToMs(frame - 1, 44100), ms);
    }
  }
}

// An event's frame is floor(us * 44100 / 1e6), exactly, even where a double
// would round the wrong way; a length is the ceiling.
TEST(TimeUnits, ConvertFramesFloorsAndConvertFramesUpCeils) {
  struct Case {
    std::int64_t us;
    std::int64_t floorFrame;
    std::int64_t ceilFrame;
  };
  // Floor and ceiling agree only on a whole frame or a clamped negative: 1000001 us is 44100.04
  // frames, hence 44100 and 44101.
  const Case cases[] = {
      {0, 0, 0},
      {-5, 0, 0},
      {22, 0, 1},
      {23, 1, 2},  // 1.0143 frames
      {1000000, 44100, 44100},
      {1000001, 44100, 44101},
      {999999, 44099, 44100},
      // 2^62 us: the product needs more than 64 bits
      {INT64_C(4611686018427387904), INT64_C(203375353412647806), INT64_C(203375353412647807)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convertFrames(c.us, 1000000, 44100), c.floorFrame) << c.us << " us";
    EXPECT_EQ(convertFramesUp(c.us, 1000000, 44100), c.ceilFrame) << c.us << " us";
  }
}

}  // namespace
}  // namespace qep

#pragma once

namespace qep {

// Every device renders interleaved 32-bit float stereo at this rate; the
// engine's time line is counted in frames of this format.
inline constexpr int kOutputRate = 44100;
inline constexpr int kOutputChannels = 2;

}  // namespace qep

#pragma once

// Helpers shared by the sequencer tests: MIDI files on disk, environment
// overrides and measurements of rendered audio.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "midi_bytes.h"

namespace qep::test {

// The small SoundFont the tests play with (QEP_SOUNDFONT unless the
// environment already names one).
inline constexpr const char* kTestSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// 480 ticks per quarter note at the default 120 bpm: 1 ms = 0.96 ticks.
inline constexpr std::uint16_t kPpqn = 480;
inline constexpr std::uint32_t kTicksPerSecond = 960;

// Sets an environment variable for the object's lifetime (unset when
// `value` is null), then puts back what was there.
class EnvOverride {
 public:
  EnvOverride(const char* name, const char* value);
  ~EnvOverride();
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

std::string writeMidi(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Opens a file in an offline engine, plays it from `fromMs` and renders
// `frames` frames.
std::vector<float> playFrom(const std::string& path, std::int32_t fromMs, std::size_t frames);

// Interleaved stereo frames: the first frame with any sample louder than
// `threshold` at or after `from`, or kNone.
inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);
std::size_t firstSoundingFrame(const std::vector<float>& frames, std::size_t from = 0, float threshold = 0.0f);

// Largest absolute sample in frames [from, to).
float peak(const std::vector<float>& frames, std::size_t from = 0, std::size_t to = kNone);

// The fundamental of the left channel over frames [from, from + count), in
// cents from MIDI key 0 (A4 = 6900), by autocorrelation between 100 Hz and
// 2 kHz.
double pitchCents(const std::vector<float>& frames, std::size_t from, std::size_t count);

// Largest absolute difference between two renders over their common frames.
float maxDifference(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace qep::test

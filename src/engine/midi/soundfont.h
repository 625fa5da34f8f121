#pragma once

// Which General MIDI SoundFont the sequencer plays with, and how its samples
// are loaded. Both come from the environment each time a MIDI file is opened.

#include <string>
#include <vector>

namespace qep::midi {

// When set (and not empty), the only SoundFont used; a missing file is an
// error rather than a reason to look elsewhere.
inline constexpr const char* kSoundFontEnv = "QEP_SOUNDFONT";

// "full" loads every sample with the SoundFont; anything else (or unset)
// loads a preset's samples when a file first needs it.
inline constexpr const char* kSampleLoadingEnv = "QEP_SAMPLE_LOADING";

// The installed General MIDI SoundFonts, best first.
const std::vector<std::string>& standardSoundFonts();

struct SoundFontLookup {
  std::string path;     // the SoundFont to load; empty when there is none
  std::string problem;  // why there is none, for the person using the player
};

// The override when given (nullptr or "" for none), else the first readable
// file among the candidates.
SoundFontLookup locateSoundFont(const char* override, const std::vector<std::string>& candidates);

// The same, from QEP_SOUNDFONT and the standard SoundFonts.
SoundFontLookup locateSoundFont();

// What a synthesizer is built from; synthesizers built from equal configs are
// interchangeable.
struct SynthConfig {
  std::string soundFont;
  bool dynamicSamples = true;

  bool operator==(const SynthConfig& other) const {
    return soundFont == other.soundFont && dynamicSamples == other.dynamicSamples;
  }
  bool operator!=(const SynthConfig& other) const { return !(*this == other); }
};

// Whether QEP_SAMPLE_LOADING asks for dynamic loading (the default).
bool dynamicSamplesFromEnvironment();

}  // namespace qep::midi

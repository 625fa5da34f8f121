#pragma once

// Which General MIDI SoundFont the sequencer plays with, and how its samples
// are loaded. Both come from the environment each time a MIDI file is opened.

#include <string>
#include <vector>

namespace qep::midi {

// When set (and not empty), the only SoundFont used; a missing file is an
// error rather than a reason to look elsewhere.
inline constexpr const char* kSoundFontEnv = "QEP_SOUNDFONT";

// "dynamic" loads a preset's samples only when a file needs it; "full"
// loads every sample with the SoundFont. Unset, a large SoundFont loads
// dynamically and a small one fully (see dynamicSamples()).
inline constexpr const char* kSampleLoadingEnv = "QEP_SAMPLE_LOADING";

// SoundFonts this size and up load dynamically when QEP_SAMPLE_LOADING is
// unset.
inline constexpr long long kDynamicLoadingBytes = 32LL << 20;

// The installed General MIDI SoundFonts, best first.
const std::vector<std::string>& standardSoundFonts();

struct SoundFontLookup {
  std::string path;     // the SoundFont to load; empty when there is none
  std::string problem;  // why there is none, for the person using the player
  long long bytes = 0;  // the file's size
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

// Whether to load the SoundFont's samples on demand: as QEP_SAMPLE_LOADING
// says, else for large and for compressed (.sf3) SoundFonts. Loading on
// demand keeps a 148 MB General MIDI set to the instruments a file uses,
// but FluidSynth before 2.4.4 then plays a few frames of stray data after
// samples that lack the SoundFont format's zero padding, which clicks in
// some instruments of small sets; those are cheap to load whole.
bool dynamicSamples(const SoundFontLookup& soundFont);

}  // namespace qep::midi

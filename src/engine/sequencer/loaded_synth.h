#pragma once

// A FluidSynth synthesizer with its SoundFont loaded, and the settings it is
// made with.

#include <fluidsynth.h>

#include <cstdint>
#include <memory>

#include "sequencer/soundfont.h"

namespace qep::midi {

struct FluidSettingsDelete {
  void operator()(fluid_settings_t* settings) const noexcept { delete_fluid_settings(settings); }
};
struct FluidSynthDelete {
  void operator()(fluid_synth_t* synth) const noexcept { delete_fluid_synth(synth); }
};
using FluidSettingsPtr = std::unique_ptr<fluid_settings_t, FluidSettingsDelete>;
using FluidSynthPtr = std::unique_ptr<fluid_synth_t, FluidSynthDelete>;

// The settings every synthesizer gets beyond FluidSynth's defaults (reverb,
// chorus, gain, polyphony and 16 MIDI channels stay at the defaults), plus
// synth.dynamic-sample-loading as midi::dynamicSamples() decides. A
// FluidSynth command line that renders with the same settings:
//   fluidsynth -ni -r 44100 -o synth.device-id=16 -o synth.lock-memory=0
//              -o synth.dynamic-sample-loading=1 -F out.raw SOUNDFONT FILE
struct IntSetting {
  const char* name;
  int value;
};
inline constexpr IntSetting kSynthIntSettings[] = {
    {"synth.device-id", 16},      // GS and XG messages in files address device 16
    {"synth.threadsafe-api", 0},  // one thread at a time calls the synth (see sequencer_device.h)
    {"synth.lock-memory", 0},     // no mlock: a desktop's limit is far below a GM SoundFont
};
inline constexpr const char* kSampleRateSetting = "synth.sample-rate";  // kOutputRate
inline constexpr const char* kDynamicSamplesSetting = "synth.dynamic-sample-loading";

struct LoadedSynth {
  SynthConfig config;
  FluidSettingsPtr settings;  // outlives synth
  FluidSynthPtr synth;
  int soundFontId = -1;
  std::int64_t framesRendered = 0;  // where the synth stands in its 64-frame blocks

  fluid_synth_t* get() const noexcept { return synth.get(); }
};

// Creates a synthesizer and loads the SoundFont. Throws MediaError.
std::unique_ptr<LoadedSynth> loadSynth(const SynthConfig& config);

}  // namespace qep::midi

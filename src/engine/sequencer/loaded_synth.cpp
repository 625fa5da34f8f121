#include "sequencer/loaded_synth.h"

#include <mutex>
#include <string>

#include "media_error.h"
#include "output_format.h"

namespace qep::midi {
namespace {

// FluidSynth formats every message it logs, on whichever thread it is, the
// audio thread included, before any log function could drop it; with no log
// function for a level it formats nothing. Its messages are not for the
// person using the player, whose failures come as MediaError, so none are
// logged.
void silenceFluidSynth() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, nullptr, nullptr);
  });
}

void setInt(fluid_settings_t* settings, const char* name, int value) {
  if (fluid_settings_setint(settings, name, value) != FLUID_OK)
    throw MediaError(std::string("Cannot set the MIDI synthesizer's ") + name);
}

}  // namespace

std::unique_ptr<LoadedSynth> loadSynth(const SynthConfig& config) {
  silenceFluidSynth();
  auto loaded = std::make_unique<LoadedSynth>();
  loaded->config = config;
  loaded->settings.reset(new_fluid_settings());
  if (!loaded->settings) throw MediaError("Cannot create the MIDI synthesizer");
  fluid_settings_t* settings = loaded->settings.get();
  if (fluid_settings_setnum(settings, kSampleRateSetting, kOutputRate) != FLUID_OK)
    throw MediaError(std::string("Cannot set the MIDI synthesizer's ") + kSampleRateSetting);
  for (const IntSetting& s : kSynthIntSettings) setInt(settings, s.name, s.value);
  setInt(settings, kDynamicSamplesSetting, config.dynamicSamples ? 1 : 0);
  loaded->synth.reset(new_fluid_synth(settings));
  if (!loaded->synth) throw MediaError("Cannot create the MIDI synthesizer");
  loaded->soundFontId = fluid_synth_sfload(loaded->get(), config.soundFont.c_str(), 1);
  if (loaded->soundFontId == FLUID_FAILED) throw MediaError("Cannot load the SoundFont " + config.soundFont);
  return loaded;
}

}  // namespace qep::midi

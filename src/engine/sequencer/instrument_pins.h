#pragma once

// The presets a file can select, found ahead of playback and pinned in
// memory, so that playback never waits for the disk.

#include <fluidsynth.h>

#include <atomic>
#include <vector>

#include "sequencer/sequence_events.h"

namespace qep::midi {

struct PinnedPreset {
  int soundFont;
  int bank;
  int program;
  bool operator==(const PinnedPreset& o) const {
    return soundFont == o.soundFont && bank == o.bank && program == o.program;
  }
};

// Plays the sequence's instrument changes through `synth` once, from a GM
// reset, and pins each preset a channel ends up with. FluidSynth's own
// bank-select rules, fallbacks and GS/XG handling decide the presets, so the
// pins match what playback selects from any starting point: playback also
// starts from a GM reset and sees the same messages in the same order.
// Returns early, with what it pinned so far, once `cancel` is set.
std::vector<PinnedPreset> pinInstruments(fluid_synth_t* synth, const Sequence& seq, const std::atomic<bool>& cancel);

void unpinInstruments(fluid_synth_t* synth, const std::vector<PinnedPreset>& pinned);

}  // namespace qep::midi

#pragma once

// A sequence's events as FluidSynth calls: what the sequencer plays, and
// what it replays to bring the channels to a position.

#include <fluidsynth.h>

#include "sequencer/sequence.h"

namespace qep::midi {

// GM System On, then all sounds off: FluidSynth 2.3 lets voices that were
// sounding play on after a reset unless they are stopped after it.
void resetSynthChannels(fluid_synth_t* synth) noexcept;

// Sends one event (of `seq`) to the synthesizer.
void sendEvent(fluid_synth_t* synth, const Sequence& seq, const SeqEvent& e) noexcept;

}  // namespace qep::midi

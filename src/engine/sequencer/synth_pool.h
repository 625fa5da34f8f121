#pragma once

// Process-wide FluidSynth synthesizers with the SoundFont loaded, so a
// SoundFont is read once per process rather than once per file.
//
// Threads: the first MIDI open starts loading on a loader thread of the
// pool; owner threads acquire a synthesizer (waiting for that load) and give
// it back by dropping the lease. The pool's lists are guarded by its mutex; a
// leased synthesizer belongs to its holder alone.

#include <memory>

#include "sequencer/soundfont.h"

namespace qep::midi {

struct LoadedSynth;  // sequencer/loaded_synth.h

// Hands the synthesizer back to the pool, reset.
struct SynthReturn {
  void operator()(LoadedSynth* synth) const noexcept;
};
using SynthLease = std::unique_ptr<LoadedSynth, SynthReturn>;

// Starts loading a synthesizer for `config` in the background unless one is
// idle or already loading. Returns at once.
void preloadSynth(const SynthConfig& config);

// A synthesizer for `config`: an idle one, the one loading (waiting for it),
// or a new one loaded now. Throws MediaError when the SoundFont cannot be
// loaded.
SynthLease acquireSynth(const SynthConfig& config);

}  // namespace qep::midi

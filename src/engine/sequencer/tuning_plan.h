#pragma once

// MIDI Tuning Standard messages and tuning program selects, worked out ahead
// of playback. FluidSynth makes a new tuning object, and frees the one it
// replaces, for every tuning message it is given; on the audio thread that
// is an allocation per message. So before playback the file's tuning
// messages are played through a model of what FluidSynth 2.3 does with
// them: every tuning they make becomes one of Sequence::tunings, which the
// sequencer creates in the synthesizer ahead of time, and each message
// becomes the channel moves it causes (a SeqEvent::kTuningStatus event in
// its place, its moves in Sequence::tuningMoves), which FluidSynth carries
// out without allocating.
//
// What is modelled, as FluidSynth 2.3 does it:
// - single note tuning changes (real-time and non-real-time, with and without
//   a bank) change the keys of a tuning slot, starting from equal
//   temperament when the slot is empty; scale/octave tunings (1 and 2 bytes)
//   replace slot (0, 0) and put the channels they name on it. Channels on a
//   slot that changes follow it. Bulk dumps and requests do nothing.
// - RPN 4 (tuning bank) and RPN 3 (tuning program, through data entry MSB)
//   put the channel on a slot, an equal-tempered one if it is empty.
// - GM, GS and XG resets take every channel back to equal temperament.

#include <cstddef>
#include <cstdint>

#include "sequencer/sequence_events.h"

namespace qep::midi {

// More distinct tunings than this in one file are not made; the messages
// that would make them are dropped.
inline constexpr std::size_t kMaxTunings = 1024;

// Rewrites the sequence's tuning messages in place as described above,
// filling seq.tunings and seq.tuningMoves. A sequence without any stays as
// it is.
void planTunings(Sequence& seq);

// The synthesizer's tuning slot for one of Sequence::tunings.
inline int tuningBank(std::uint32_t index) { return static_cast<int>(index / 128); }
inline int tuningProgram(std::uint32_t index) { return static_cast<int>(index % 128); }

}  // namespace qep::midi

#pragma once

// MIDI files shaped to make a reader work as hard as it can within its
// limits: many tracks against many tempo changes, a tempo change at every
// tick, every event at one tick, huge delta times, running status over
// millions of events, format 2 with many sequences, SMPTE timing. Each is
// written straight into its bytes, as a file of tens of megabytes would take
// too long to put together from the pieces in midi_bytes.h.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi_bytes.h"

namespace qep::test {

// Format 1: a first track of `tempoChanges` tempo changes one tick apart,
// then `noteTracks` tracks of one note each, due after the last change (and
// no end-of-track event, which the reader does without).
Bytes tracksAfterTempoChanges(int noteTracks, int tempoChanges);

// Format 1: a tempo change at every tick for `ticks` ticks in the first
// track, and `noteTracks` tracks with a note-on (running status) at every
// tick.
Bytes tempoAtEveryTick(int ticks, int noteTracks);

// Format 1: `tracks` tracks of `eventsPerTrack` note-ons (running status),
// all at tick 0.
Bytes everyEventAtOneTick(int tracks, int eventsPerTrack);

// Format 1: `tracks` tracks whose events are each the largest delta time
// (0x0FFFFFFF ticks) after the last, 4096 of them to reach the reader's
// 2^40 ticks; the first track's events are tempo changes.
Bytes hugeDeltas(int tracks);

// Format 0: a program change, then `events` - 1 more with running status
// (two bytes each).
Bytes runningStatus(int events);

// Format 2: `sequences` tracks, each with `tempoChangesPerTrack` tempo
// changes and a note.
Bytes format2Sequences(int sequences, int tempoChangesPerTrack);

// SMPTE timing (25 fps, 40 ticks a frame) in the given format: `tracks`
// tracks of `eventsPerTrack` notes a tick apart, each with a tempo change
// the clock must ignore.
Bytes smpteTracks(int format, int tracks, int eventsPerTrack);

// Format 0: `events` events of one kind, a tick apart, then a note: GS
// resets ("resets"), GS part parameters that may change instruments
// ("sysex"), or controller changes over every channel ("controllers").
Bytes storm(const char* kind, int events);

// The shapes above at the largest size the player opens, and as large as
// the reader's limits allow where the player refuses them, by name: what the
// tests and the benchmarks open.
struct MidiShape {
  const char* name;
  Bytes (*make)();
  const char* refusal;  // why the player refuses it, or nullptr when it opens
};
const std::vector<MidiShape>& worstMidiShapes();

}  // namespace qep::test

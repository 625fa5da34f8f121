#pragma once

// Reads a MIDI file into what the synthesizer plays (sequence_events.h):
// channel messages and the SysEx messages a synthesizer acts on, each at its
// output frame.

#include <cstddef>
#include <cstdint>

#include "output_format.h"
#include "sequencer/sequence_events.h"
#include "smf/smf.h"

namespace qep::midi {

// Opening a MIDI file holds at once its bytes, the reader's tempo maps (16
// bytes a change) and the events kept for playing (16 bytes each, and the
// bytes of the SysEx messages kept): a file that would need more than this
// for them is refused.
// Dense files of 15 MB hold some 4 million events, 62 MB of them; a file of
// up to 64 MiB whose bytes hold fewer events (long SysEx dumps, text) opens.
inline constexpr std::size_t kMaxOpenBytes = std::size_t{96} << 20;

// The checksum a Roland DT1 message carries after its address and data.
std::uint8_t rolandChecksum(const std::uint8_t* data, std::size_t length) noexcept;

// Whether a SysEx message (without F0) is one a GM/GS/XG synthesizer acts
// on: universal real-time and non-real-time, Roland and Yamaha.
bool isSynthSysEx(const std::uint8_t* data, std::size_t length) noexcept;

// Whether a SysEx message can change which instruments channels play
// (GM system messages, the GS reset, mode set and rhythm part messages, XG
// messages).
bool mayChangeInstruments(const std::uint8_t* data, std::size_t length) noexcept;

// Whether a SysEx message resets a synthesizer on device 16 (or all
// devices) as FluidSynth takes it: GM or GM2 system on (whatever follows),
// GS reset or mode set with a right checksum, XG system on.
bool resetsSynth(const std::uint8_t* data, std::size_t length) noexcept;

// Reads a .mid or .rmi image into a Sequence: 16 bytes for each channel
// event and synthesizer SysEx, nothing for the rest. Throws MidiError, also
// for files that pass kMaxOpenBytes. `cost`, when given, gets the reader's
// steps (smf.h).
Sequence readSequence(const std::uint8_t* data, std::size_t size, ReadCost* cost = nullptr);

}  // namespace qep::midi

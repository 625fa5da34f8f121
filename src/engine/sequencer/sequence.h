#pragma once

// A MIDI file reduced to what the synthesizer plays: channel messages and the
// SysEx messages a synthesizer acts on, each at its output frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "output_format.h"
#include "smf/smf.h"
#include "time_units.h"

namespace qep::midi {

// 16 bytes per event.
struct SeqEvent {
  std::int64_t frame = 0;    // output frame the event is due at
  std::uint32_t offset = 0;  // SysEx: first byte in Sequence::sysex; tuning: its index in Sequence::tunings
  std::uint8_t status = 0;   // channel status 0x80..0xEF, 0xF0 for SysEx, kTuningStatus
  std::uint8_t data1 = 0;    // channel: data bytes; SysEx: length, low and high byte; tuning: channel
  std::uint8_t data2 = 0;
  std::uint8_t flags = 0;  // SysEx: kResetsSynth, kMayChangeInstruments; tuning: kRetuneSounding

  // A channel moves to one of the file's tunings (tuning_plan.h); no MIDI
  // message has this status byte.
  static constexpr std::uint8_t kTuningStatus = 0xF4;

  static constexpr std::uint8_t kResetsSynth = 1;           // GM system on, GS reset, XG reset
  static constexpr std::uint8_t kMayChangeInstruments = 2;  // resets and GS/XG messages
  static constexpr std::uint8_t kRetuneSounding = 4;        // tuning: held notes take the new tuning

  bool isSysEx() const noexcept { return status == 0xF0; }
  bool isTuning() const noexcept { return status == kTuningStatus; }
  int channel() const noexcept { return status & 0x0F; }
  int kind() const noexcept { return status & 0xF0; }  // 0x80 note off ... 0xE0 pitch bend
  bool isNote() const noexcept { return kind() == 0x80 || kind() == 0x90; }
  std::size_t sysexLength() const noexcept { return data1 | static_cast<std::size_t>(data2) << 8; }
};

// SysEx messages longer than this (sample and bulk dumps) are dropped.
inline constexpr std::size_t kMaxSysExBytes = 0xFFFF;

// A tuning: the pitch of each MIDI key, in cents from key 0.
using KeyPitches = std::array<double, 128>;

struct Sequence {
  std::vector<SeqEvent> events;     // in playing order
  std::vector<char> sysex;          // SysEx payloads without F0 and F7
  std::vector<KeyPitches> tunings;  // every tuning the file's tuning messages make, in order
  std::int64_t lengthFrames = 0;
  TimeMs lengthMs = 0;

  const char* sysexData(const SeqEvent& e) const noexcept { return sysex.data() + e.offset; }
};

// Whether a SysEx message (without F0) is one a GM/GS/XG synthesizer acts
// on: universal real-time and non-real-time, Roland and Yamaha.
bool isSynthSysEx(const std::uint8_t* data, std::size_t length) noexcept;

// Whether a SysEx message can change which instruments channels play
// (GM system messages, GS and XG messages).
bool mayChangeInstruments(const std::uint8_t* data, std::size_t length) noexcept;

// Whether a SysEx message resets a synthesizer on device 16 (or all
// devices): GM or GM2 system on, GS reset or mode set, XG system on.
bool resetsSynth(const std::uint8_t* data, std::size_t length) noexcept;

// Reads a .mid or .rmi image into a Sequence: 16 bytes for each channel
// event and synthesizer SysEx, nothing for the rest. Throws MidiError.
Sequence readSequence(const std::uint8_t* data, std::size_t size);

}  // namespace qep::midi

#pragma once

// A MIDI file as the synthesizer plays it: its events, each at its output
// frame, and the SysEx bytes and tunings they refer to. The reader
// (sequence.h) fills it and the tuning plan (tuning_plan.h) rewrites its
// tuning messages; both build on these types alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "time_units.h"

namespace qep::midi {

// 16 bytes per event.
struct SeqEvent {
  std::int64_t frame = 0;    // output frame the event is due at
  std::uint32_t offset = 0;  // SysEx: first byte in Sequence::sysex; tuning: first in Sequence::tuningMoves
  std::uint8_t status = 0;   // channel status 0x80..0xEF, 0xF0 for SysEx, kTuningStatus
  std::uint8_t data1 = 0;    // channel: data bytes; SysEx: length, low and high byte; tuning: moves
  std::uint8_t data2 = 0;
  std::uint8_t flags = 0;  // SysEx: kResetsSynth, kMayChangeInstruments

  // A tuning message, or a tuning program or bank select, as the moves of
  // channels between the file's tunings it causes (tuning_plan.h), maybe
  // none; no MIDI message has this status byte.
  static constexpr std::uint8_t kTuningStatus = 0xF4;

  static constexpr std::uint8_t kResetsSynth = 1;           // GM system on, GS reset, XG reset
  static constexpr std::uint8_t kMayChangeInstruments = 2;  // see mayChangeInstruments()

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

// A channel moves to one of Sequence::tunings.
struct TuningMove {
  std::uint32_t tuning = 0;
  std::uint8_t channel = 0;
  bool retuneSounding = false;  // held notes take the new tuning
};

struct Sequence {
  std::vector<SeqEvent> events;         // in playing order
  std::vector<char> sysex;              // SysEx payloads without F0 and F7
  std::vector<KeyPitches> tunings;      // every tuning the file's tuning messages make, in order
  std::vector<TuningMove> tuningMoves;  // what the kTuningStatus events do, in order
  std::int64_t lengthFrames = 0;
  TimeMs lengthMs = 0;

  const char* sysexData(const SeqEvent& e) const noexcept { return sysex.data() + e.offset; }
  const TuningMove* movesBegin(const SeqEvent& e) const noexcept { return tuningMoves.data() + e.offset; }
  const TuningMove* movesEnd(const SeqEvent& e) const noexcept { return movesBegin(e) + e.data1; }
};

}  // namespace qep::midi

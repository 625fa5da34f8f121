// Standard MIDI File (and RIFF RMID) reader with an exact tempo map.
//
// The reader turns a .mid/.rmi image into one flat, time-sorted list of
// events that the sequencer can play without further parsing. Every event
// carries its absolute time in microseconds, computed exactly from the tempo
// map (no rounding drift however long the song is).
//
// Damaged files are played as far as they are valid: a truncated or corrupt
// track simply ends at its last good event. Only files that cannot be a
// MIDI file at all (no header, bad division, no tracks, ...) are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qep::midi {

struct MidiError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class EventKind : std::uint8_t { Channel, SysEx, Tempo, Meta };

struct Event {
  std::int64_t timeUs = 0;  // absolute time in microseconds (floor of the exact value)
  std::int64_t tick = 0;    // absolute tick within its track; format 2: within the whole sequence
  std::uint16_t track = 0;  // index of the MTrk chunk it came from
  EventKind kind = EventKind::Channel;
  // Channel: full status byte 0x80..0xEF. SysEx: 0xF0 or 0xF7. Meta and Tempo: 0xFF.
  std::uint8_t status = 0;
  // Channel: data bytes (data2 = 0 for program change / channel pressure).
  // Meta: data1 = meta type. Tempo: data1 = 0x51.
  std::uint8_t data1 = 0, data2 = 0;
  // SysEx / Meta: payload location in Song::blob.
  //   F0 SysEx: the bytes between F0 and the closing F7 (both excluded).
  //   F7 SysEx: the packet bytes verbatim (continuation or escaped data).
  // Tempo: dataOffset = microseconds per quarter note, dataLength = 0.
  std::uint32_t dataOffset = 0, dataLength = 0;
};

struct Song {
  int format = 0;                  // 0, 1 or 2
  int division = 0;                // raw header division as a signed 16-bit value
  std::vector<Event> events;       // all tracks merged, sorted by time (stable)
  std::vector<std::uint8_t> blob;  // SysEx and meta payloads
  std::int64_t lengthUs = 0;       // time of the last end-of-track (or last event)
  bool hasNotes = false;           // any note-on with velocity > 0

  std::int32_t lengthMs() const;  // lengthUs / 1000, saturated to the largest 32-bit value
};

// Parses an in-memory .mid or .rmi image. Throws MidiError on files that
// cannot be played at all.
Song readMidiFile(const std::uint8_t* data, std::size_t size);

// Reads a file from disk (at most 64 MiB) and parses it. Throws MidiError,
// including the operating system's reason when the file cannot be read.
Song readMidiFile(const std::string& path);

}  // namespace qep::midi

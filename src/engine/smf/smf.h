// Standard MIDI File (and RIFF RMID) reader with an exact tempo map.
//
// The reader hands a .mid/.rmi image's events to a sink, merged across
// tracks into playing order, without an event list of its own: the image is
// the compact form. It walks the image twice, once for the tempo map, the
// length and the counts, once to hand the events out, so what a file costs
// is what the sink keeps. Every event carries its absolute time in
// microseconds, computed exactly from the tempo map (no rounding drift
// however long the song is).
//
// Damaged files are played as far as they are valid: a truncated or corrupt
// track simply ends at its last good event. Only files that cannot be a
// MIDI file at all (no header, bad division, no tracks, ...) are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace qep::midi {

// The message is the reason, for "Cannot open <path>: <reason>".
struct MidiError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Larger images are refused before they are read.
inline constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
// Files with more events (of any kind), or more tempo changes, are refused.
inline constexpr std::size_t kMaxEvents = 8'000'000;
inline constexpr std::size_t kMaxTempoChanges = std::size_t{1} << 20;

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
  // SysEx and Meta: the payload, inside the image.
  //   F0 SysEx: the bytes between F0 and the closing F7 (both excluded).
  //   F7 SysEx: the packet bytes verbatim (continuation or escaped data).
  const std::uint8_t* payload = nullptr;
  std::uint32_t length = 0;
  std::uint32_t tempo = 0;  // Tempo: microseconds per quarter note
};

// What the reader knows of a file before it hands out the first event.
struct FileInfo {
  int format = 0;             // 0, 1 or 2
  int division = 0;           // raw header division as a signed 16-bit value
  std::int64_t lengthUs = 0;  // time of the last end-of-track (or last event)
  bool hasNotes = false;      // any note-on with velocity > 0
  std::size_t events = 0;     // events the sink will get, of every kind
  std::size_t channelEvents = 0;
  std::size_t sysexEvents = 0;  // F0 packets
  std::size_t sysexBytes = 0;   // in F0 packets
  std::size_t tempoChanges = 0;

  std::int32_t lengthMs() const;  // lengthUs / 1000, saturated to the largest 32-bit value
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Once, before the first event.
  virtual void begin(const FileInfo& info) = 0;
  // Each event in playing order: by time, then by track, then as it stands
  // in its track.
  virtual void event(const Event& e) = 0;
};

// What reading a file took, counted in the reader's own steps rather than
// in time: every event (or skipped event) and chunk decoded, every probe of
// a tempo map, every level of the merge's heap, every comparison of the
// tempo sort. It grows as n log n in the file's events, tracks and tempo
// changes, never as a product of two of them.
struct ReadCost {
  std::uint64_t decoded = 0;
  std::uint64_t tempoProbes = 0;
  std::uint64_t heapLevels = 0;
  std::uint64_t sortComparisons = 0;

  std::uint64_t total() const { return decoded + tempoProbes + heapLevels + sortComparisons; }
};

// Reads an in-memory .mid or .rmi image into `sink`; the payloads point into
// the image. Throws MidiError, before any call to the sink, on files that
// cannot be played at all or that pass the limits above (and whatever the
// sink throws, from begin() or from an event). `cost`, when given, gets the
// steps taken, also when the file is refused.
FileInfo readMidiFile(const std::uint8_t* data, std::size_t size, EventSink& sink, ReadCost* cost = nullptr);

}  // namespace qep::midi

#pragma once

// A MIDI file as the structure-aware fuzzer edits it: an optional RIFF RMID
// wrapper, the header's fields, the chunks, and each track as its events
// (delta time, status byte or running status, data), so that an edit
// changes one of these and the file is written out again around it, with
// lengths that match or that lie on purpose.
//
// Reading is lenient: whatever does not parse as an event stays as raw
// bytes at the end of its track, and whatever does not parse as a file at
// all becomes a file of one track holding those bytes. Writing never fails.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qep::fuzz {

using Bytes = std::vector<std::uint8_t>;

struct TrackEvent {
  std::uint32_t delta = 0;
  int deltaPad = 0;         // extra leading 0x80 bytes in the delta (over-long VLQs past 4 bytes break it)
  bool running = false;     // written without its status byte
  std::uint8_t status = 0;  // 0x80..0xEF, 0xF0, 0xF7, 0xFF
  std::uint8_t metaType = 0;
  Bytes data;          // channel: the data bytes; SysEx and meta: the payload
  int lengthSkew = 0;  // SysEx and meta: written length minus the payload's
};

struct Chunk {
  std::string type = "MTrk";  // four characters
  bool parsed = true;         // events below; else `raw` is the whole body
  std::vector<TrackEvent> events;
  Bytes raw;           // parsed: unparsed bytes after the events; else the body
  int lengthSkew = 0;  // written length minus the body's
};

struct RiffChunk {
  std::string type;
  Bytes body;
};

struct MidiStructure {
  bool riff = false;
  std::vector<RiffChunk> riffBefore;  // chunks before "data" (LIST, DISP, ...)
  int riffSizeSkew = 0;
  std::uint16_t format = 1;
  int trackCountSkew = 0;  // written count minus the MTrk chunks
  std::uint16_t division = 480;
  std::uint32_t headerExtra = 0;  // bytes past the header's usual 6
  std::vector<Chunk> chunks;
  std::size_t cut = 0;  // when not 0: the written file is cut to this many bytes
};

MidiStructure parseStructure(const std::uint8_t* data, std::size_t size);
Bytes writeStructure(const MidiStructure& s);

// A source of choices; the mutator's own, seeded by libFuzzer.
class Choices {
 public:
  explicit Choices(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : next() % n; }
  bool oneIn(std::uint32_t n) { return below(n) == 0; }

 private:
  std::uint32_t state_;
};

// Makes one to a few structural edits.
void mutateStructure(MidiStructure& s, Choices& dice);

// Takes chunks or events of `other` into `s`.
void crossStructures(MidiStructure& s, const MidiStructure& other, Choices& dice);

}  // namespace qep::fuzz

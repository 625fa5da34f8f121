#pragma once

// Standard MIDI Files (and RIFF RMID wrappers) built byte by byte for the
// tests: raw pieces that may be put together wrongly on purpose, and a Track
// builder for well-formed files.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace qep::test {

using Bytes = std::vector<std::uint8_t>;

// Raw pieces.
Bytes cat(std::initializer_list<Bytes> parts);
Bytes id(const char* four);  // a four-character chunk type
Bytes be16(std::uint16_t v);
Bytes be32(std::uint32_t v);
Bytes le32(std::uint32_t v);
Bytes vlq(std::uint32_t v);                   // variable-length quantity
void appendVlq(Bytes& out, std::uint32_t v);  // the same, at the end of `out`
Bytes repeat(const Bytes& b, int n);

// Track events: a delta time followed by the message bytes.
Bytes at(std::uint32_t delta, Bytes msg);
Bytes on(std::uint8_t key, std::uint8_t vel = 100);  // channel 1
Bytes off(std::uint8_t key);                         // channel 1, release velocity 64
Bytes tempo(std::uint32_t usPerQuarter);
Bytes text();  // an empty text meta event
Bytes eot();   // end of track

// Chunks and whole files.
Bytes header(std::uint16_t format, std::uint16_t ntracks, std::uint16_t division);
Bytes chunk(const char* type, const Bytes& body);
Bytes mtrk(const Bytes& body);
// A whole file; the header's track count matches the number of tracks given.
Bytes smf(std::uint16_t format, std::uint16_t division, const std::vector<Bytes>& trackBodies);
// A RIFF chunk (little-endian size) with the pad byte for odd sizes.
Bytes riffChunk(const char* type, const Bytes& body);
Bytes rmid(std::initializer_list<Bytes> chunks);
Bytes listInfo();  // a LIST INFO chunk that names the song

// One MTrk chunk's events. Each call adds an event `delta` ticks after the
// previous one.
class Track {
 public:
  Track& event(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes);
  Track& noteOn(std::uint32_t delta, int channel, int key, int velocity);
  Track& noteOff(std::uint32_t delta, int channel, int key);
  Track& program(std::uint32_t delta, int channel, int program);
  Track& control(std::uint32_t delta, int channel, int controller, int value);
  Track& tempo(std::uint32_t delta, std::uint32_t usPerQuarter);
  Track& sysex(std::uint32_t delta, const Bytes& payload);  // without F0 and F7
  Track& end(std::uint32_t delta);                          // end of track

  const Bytes& bytes() const { return bytes_; }

 private:
  Track& add(std::uint32_t delta, const Bytes& message);
  Bytes bytes_;
};

// A complete file of the given tracks, with the given format and raw division.
Bytes smfFile(int format, std::uint16_t division, const std::vector<Track>& tracks);

// The same file wrapped in RIFF RMID.
Bytes rmiFile(const Bytes& smf);

// SMPTE division bytes: frames per second (24, 25, 29, 30) and ticks per frame.
std::uint16_t smpteDivision(int fps, int ticksPerFrame);

// The GS reset and "use for rhythm part" messages, checksum included.
Bytes gsReset();
Bytes gsRhythmPart(int channel, bool drums);

}  // namespace qep::test

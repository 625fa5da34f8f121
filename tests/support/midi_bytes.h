#pragma once

// Standard MIDI Files built byte by byte for the sequencer tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qep::test {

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
  Track& sysex(std::uint32_t delta, const std::vector<std::uint8_t>& payload);  // without F0 and F7
  Track& end(std::uint32_t delta);                                              // end of track

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  void delta(std::uint32_t ticks);
  std::vector<std::uint8_t> bytes_;
};

// A complete file: MThd with the given format and raw division, then the tracks.
std::vector<std::uint8_t> smfFile(int format, std::uint16_t division, const std::vector<Track>& tracks);

// The same file wrapped in RIFF RMID.
std::vector<std::uint8_t> rmiFile(const std::vector<std::uint8_t>& smf);

// SMPTE division bytes: frames per second (24, 25, 29, 30) and ticks per frame.
std::uint16_t smpteDivision(int fps, int ticksPerFrame);

// The GS reset and "use for rhythm part" messages, checksum included.
std::vector<std::uint8_t> gsReset();
std::vector<std::uint8_t> gsRhythmPart(int channel, bool drums);

}  // namespace qep::test

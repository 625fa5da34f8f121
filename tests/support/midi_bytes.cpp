/*
 * Builds MIDI and RIFF data as plain byte vectors, from integers and chunk types up to whole
 * files. Small functions return fragments, cat joins them, and the chunk functions measure a
 * finished body to write its size, so files are put together from the inside out. Track gathers
 * one track's events through add, which puts the delta time before each message; smfFile then
 * wraps each track in its own chunk. Nothing checks that the events make sense or closes a track
 * by itself: callers add the end-of-track event.
 */
#include "midi_bytes.h"

namespace qep::test {
namespace {

std::uint8_t u8(std::uint32_t v) { return static_cast<std::uint8_t>(v); }

// Returns the message without F0 and F7, which Track::sysex adds. The checksum brings address and
// value bytes to a multiple of 128: for 0x40007F and 0 the sum is 0xBF, its low seven bits 0x3F,
// and the checksum 0x41. The outer mask turns 0x80 into 0 when the sum is already a multiple.
Bytes gsDt1(std::uint32_t address, std::uint8_t value) {
  Bytes msg = {0x41, 0x10, 0x42, 0x12, u8(address >> 16), u8(address >> 8), u8(address), value};
  int sum = 0;
  for (std::size_t i = 4; i < msg.size(); ++i) sum += msg[i];
  msg.push_back(u8((0x80 - (sum & 0x7F)) & 0x7F));
  return msg;
}

}  // namespace

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Copies exactly four characters and no terminator, so the string must have at least four.
Bytes id(const char* four) { return Bytes(four, four + 4); }
Bytes be16(std::uint16_t v) { return {u8(v >> 8), u8(v)}; }
Bytes be32(std::uint32_t v) { return {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)}; }
Bytes le32(std::uint32_t v) { return {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)}; }
Bytes vlq(std::uint32_t v) {
  Bytes out;
  appendVlq(out, v);
  return out;
}
// Splits off seven bits at a time, lowest first, then writes the groups in reverse with the top
// bit set on all but the last: 480 becomes 0x83 0x60. The do loop gives zero its one byte, and
// five groups hold any 32-bit value.
void appendVlq(Bytes& out, std::uint32_t v) {
  std::uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = u8(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(groups[--n] | 0x80);
  out.push_back(groups[0]);
}
Bytes repeat(const Bytes& b, int n) {
  Bytes out;
  out.reserve(b.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.insert(out.end(), b.begin(), b.end());
  return out;
}

Bytes at(std::uint32_t delta, Bytes msg) { return cat({vlq(delta), msg}); }
Bytes on(std::uint8_t key, std::uint8_t vel) { return {0x90, key, vel}; }
Bytes off(std::uint8_t key) { return {0x80, key, 0x40}; }
// The value is cut to 24 bits: 500000 (120 bpm) gives 07 A1 20.
Bytes tempo(std::uint32_t us) { return {0xFF, 0x51, 0x03, u8(us >> 16), u8(us >> 8), u8(us)}; }
Bytes text() { return {0xFF, 0x01, 0x00}; }
Bytes eot() { return {0xFF, 0x2F, 0x00}; }

Bytes header(std::uint16_t format, std::uint16_t ntracks, std::uint16_t division) {
  return cat({id("MThd"), be32(6), be16(format), be16(ntracks), be16(division)});
}
Bytes chunk(const char* type, const Bytes& body) {
  return cat({id(type), be32(static_cast<std::uint32_t>(body.size())), body});
}
Bytes mtrk(const Bytes& body) { return chunk("MTrk", body); }
Bytes smf(std::uint16_t format, std::uint16_t division, const std::vector<Bytes>& trackBodies) {
  Bytes out = header(format, static_cast<std::uint16_t>(trackBodies.size()), division);
  for (const Bytes& b : trackBodies) out = cat({out, mtrk(b)});
  return out;
}
Bytes riffChunk(const char* type, const Bytes& body) {
  Bytes out = cat({id(type), le32(static_cast<std::uint32_t>(body.size())), body});
  // The pad byte follows the body but isn't counted in the size: the five bytes of "Song" and its
  // terminator are stored with size 5 and take six.
  if (body.size() & 1) out.push_back(0);
  return out;
}
Bytes rmid(std::initializer_list<Bytes> chunks) {
  Bytes inner = id("RMID");
  for (const Bytes& c : chunks) inner = cat({inner, c});
  // The RIFF size covers the form type and the chunks, not the eight bytes of "RIFF" and the size
  // itself.
  return cat({id("RIFF"), le32(static_cast<std::uint32_t>(inner.size())), inner});
}
Bytes listInfo() { return riffChunk("LIST", cat({id("INFO"), riffChunk("INAM", {'S', 'o', 'n', 'g', 0})})); }

Track& Track::add(std::uint32_t delta, const Bytes& message) {
  const Bytes event = at(delta, message);
  bytes_.insert(bytes_.end(), event.begin(), event.end());
  return *this;
}
// The bytes go in as given, so a message may leave out its status byte to use running status.
Track& Track::event(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) { return add(delta, bytes); }
// Channels count from 0 here and must stay below 16, or they would spill into the status bits.
Track& Track::noteOn(std::uint32_t delta, int channel, int key, int velocity) {
  return add(delta, {u8(0x90 | channel), u8(key), u8(velocity)});
}
Track& Track::noteOff(std::uint32_t delta, int channel, int key) {
  return add(delta, {u8(0x80 | channel), u8(key), 0});
}
Track& Track::program(std::uint32_t delta, int channel, int program) {
  return add(delta, {u8(0xC0 | channel), u8(program)});
}
Track& Track::control(std::uint32_t delta, int channel, int controller, int value) {
  return add(delta, {u8(0xB0 | channel), u8(controller), u8(value)});
}
// Needs the qualifier: inside the class, plain tempo finds this member, not the free function.
Track& Track::tempo(std::uint32_t delta, std::uint32_t usPerQuarter) { return add(delta, test::tempo(usPerQuarter)); }
Track& Track::sysex(std::uint32_t delta, const Bytes& payload) {
  // The length counts the closing F7 as well: the nine bytes of gsReset get length 10.
  return add(delta, cat({{0xF0}, vlq(static_cast<std::uint32_t>(payload.size() + 1)), payload, {0xF7}}));
}
Track& Track::end(std::uint32_t delta) { return add(delta, eot()); }

Bytes smfFile(int format, std::uint16_t division, const std::vector<Track>& tracks) {
  std::vector<Bytes> bodies;
  for (const Track& t : tracks) bodies.push_back(t.bytes());
  return smf(static_cast<std::uint16_t>(format), division, bodies);
}

Bytes rmiFile(const Bytes& smf) { return rmid({riffChunk("data", smf)}); }

std::uint16_t smpteDivision(int fps, int ticksPerFrame) {
  // The high byte is the negative frame rate in two's complement: 25 fps at 40 ticks gives 0xE7
  // and 0x28, so 0xE728.
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(-fps) << 8) | ticksPerFrame);
}

Bytes gsReset() { return gsDt1(0x40007F, 0x00); }

Bytes gsRhythmPart(int channel, bool drums) {
  // GS addresses the drum channel (9) as block 0, channels 0..8 as 1..9.
  const int block = channel == 9 ? 0 : channel < 9 ? channel + 1 : channel;
  // The block is the third hex digit from the right: channel 9 gives 0x401015, channel 0 gives
  // 0x401115 and channel 10 gives 0x401A15.
  return gsDt1(0x401015 | static_cast<std::uint32_t>(block) << 8, drums ? 1 : 0);
}

}  // namespace qep::test

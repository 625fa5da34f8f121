#include "midi_bytes.h"

namespace qep::test {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put32le(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void putTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

std::uint8_t u8(int v) { return static_cast<std::uint8_t>(v); }

std::vector<std::uint8_t> gsDt1(std::uint32_t address, std::uint8_t value) {
  std::vector<std::uint8_t> msg = {0x41, 0x10, 0x42, 0x12, u8(address >> 16), u8(address >> 8), u8(address), value};
  int sum = 0;
  for (std::size_t i = 4; i < msg.size(); ++i) sum += msg[i];
  msg.push_back(u8((0x80 - (sum & 0x7F)) & 0x7F));
  return msg;
}

}  // namespace

void Track::delta(std::uint32_t ticks) {
  std::uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = ticks & 0x7F;
    ticks >>= 7;
  } while (ticks != 0);
  while (n > 1) bytes_.push_back(groups[--n] | 0x80);
  bytes_.push_back(groups[0]);
}

Track& Track::event(std::uint32_t d, std::initializer_list<std::uint8_t> bytes) {
  delta(d);
  bytes_.insert(bytes_.end(), bytes);
  return *this;
}

Track& Track::noteOn(std::uint32_t d, int channel, int key, int velocity) {
  return event(d, {u8(0x90 | channel), u8(key), u8(velocity)});
}
Track& Track::noteOff(std::uint32_t d, int channel, int key) { return event(d, {u8(0x80 | channel), u8(key), 0}); }
Track& Track::program(std::uint32_t d, int channel, int program) { return event(d, {u8(0xC0 | channel), u8(program)}); }
Track& Track::control(std::uint32_t d, int channel, int controller, int value) {
  return event(d, {u8(0xB0 | channel), u8(controller), u8(value)});
}
Track& Track::tempo(std::uint32_t d, std::uint32_t us) {
  return event(d, {0xFF, 0x51, 0x03, u8(us >> 16), u8(us >> 8), u8(us)});
}
Track& Track::sysex(std::uint32_t d, const std::vector<std::uint8_t>& payload) {
  delta(d);
  bytes_.push_back(0xF0);
  std::uint32_t length = static_cast<std::uint32_t>(payload.size() + 1);
  if (length >= 0x80) {
    bytes_.push_back(u8(0x80 | length >> 7));
    length &= 0x7F;
  }
  bytes_.push_back(u8(length));
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  bytes_.push_back(0xF7);
  return *this;
}
Track& Track::end(std::uint32_t d) { return event(d, {0xFF, 0x2F, 0x00}); }

std::vector<std::uint8_t> smfFile(int format, std::uint16_t division, const std::vector<Track>& tracks) {
  std::vector<std::uint8_t> out;
  putTag(out, "MThd");
  put32(out, 6);
  out.push_back(0);
  out.push_back(u8(format));
  out.push_back(u8(tracks.size() >> 8));
  out.push_back(u8(tracks.size()));
  out.push_back(u8(division >> 8));
  out.push_back(u8(division));
  for (const Track& t : tracks) {
    putTag(out, "MTrk");
    put32(out, static_cast<std::uint32_t>(t.bytes().size()));
    out.insert(out.end(), t.bytes().begin(), t.bytes().end());
  }
  return out;
}

std::vector<std::uint8_t> rmiFile(const std::vector<std::uint8_t>& smf) {
  std::vector<std::uint8_t> out;
  putTag(out, "RIFF");
  const std::uint32_t padded = static_cast<std::uint32_t>(smf.size() + (smf.size() & 1));
  put32le(out, 4 + 8 + padded);
  putTag(out, "RMID");
  putTag(out, "data");
  put32le(out, static_cast<std::uint32_t>(smf.size()));
  out.insert(out.end(), smf.begin(), smf.end());
  if (smf.size() & 1) out.push_back(0);
  return out;
}

std::uint16_t smpteDivision(int fps, int ticksPerFrame) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(-fps) << 8) | ticksPerFrame);
}

std::vector<std::uint8_t> gsReset() { return gsDt1(0x40007F, 0x00); }

std::vector<std::uint8_t> gsRhythmPart(int channel, bool drums) {
  // GS addresses the drum channel (9) as block 0, channels 0..8 as 1..9.
  const int block = channel == 9 ? 0 : channel < 9 ? channel + 1 : channel;
  return gsDt1(0x401015 | static_cast<std::uint32_t>(block) << 8, drums ? 1 : 0);
}

}  // namespace qep::test

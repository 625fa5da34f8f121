/*
 * Flattens a song into events timed in output frames, with SysEx payloads packed into one shared
 * byte buffer. buildSequence filters events, partly through isSynthSysEx, and keeps the song's
 * order. Event times round down and the length rounds up, so an event within the song's length
 * never lands past its end.
 */
#include "midi/sequence.h"

namespace qep::midi {
namespace {

__extension__ typedef __int128 Int128;

constexpr std::int64_t kUsPerSecond = 1'000'000;

}  // namespace

std::int64_t frameAtOrBefore(std::int64_t us) noexcept {
  if (us <= 0) return 0;
  // The product is formed in 128 bits because a large time multiplied by the rate could overflow
  // 64. At a rate of 48000, 30 us is 1.44 frames: 1 here, 2 in frameAtOrAfter.
  return static_cast<std::int64_t>(static_cast<Int128>(us) * kOutputRate / kUsPerSecond);
}

std::int64_t frameAtOrAfter(std::int64_t us) noexcept {
  if (us <= 0) return 0;
  return static_cast<std::int64_t>((static_cast<Int128>(us) * kOutputRate + kUsPerSecond - 1) / kUsPerSecond);
}

bool isSynthSysEx(const std::uint8_t* data, std::size_t length) noexcept {
  if (length == 0 || length > kMaxSysExBytes) return false;
  const std::uint8_t id = data[0];
  return id == 0x7E || id == 0x7F || id == 0x41 || id == 0x43;
}

bool mayChangeInstruments(const char* data, std::size_t length) noexcept {
  if (length == 0) return false;
  const auto id = static_cast<std::uint8_t>(data[0]);
  if (id == 0x41 || id == 0x43) return true;
  // Byte 1 is the device number, so the message type sits in byte 2; 0x09 is General MIDI on or
  // off.
  return id == 0x7E && length >= 3 && data[2] == 0x09;
}

Sequence buildSequence(const Song& song) {
  Sequence seq;
  std::size_t eventCount = 0;
  std::size_t sysexBytes = 0;
  const auto keep = [&](const Event& e) {
    if (e.kind == EventKind::Channel) return true;
    return e.kind == EventKind::SysEx && e.status == 0xF0 &&
           isSynthSysEx(song.blob.data() + e.dataOffset, e.dataLength);
  };
  for (const Event& e : song.events) {
    if (!keep(e)) continue;
    ++eventCount;
    if (e.kind == EventKind::SysEx) sysexBytes += e.dataLength;
  }
  seq.events.reserve(eventCount);
  seq.sysex.reserve(sysexBytes);
  for (const Event& e : song.events) {
    if (!keep(e)) continue;
    SeqEvent out;
    out.frame = frameAtOrBefore(e.timeUs);
    out.status = e.kind == EventKind::SysEx ? 0xF0 : e.status;
    if (e.kind == EventKind::SysEx) {
      out.offset = static_cast<std::uint32_t>(seq.sysex.size());
      // The length is split low byte first: 300 gives 44 and 1. This holds only while
      // kMaxSysExBytes fits in 16 bits.
      out.data1 = static_cast<std::uint8_t>(e.dataLength & 0xFF);
      out.data2 = static_cast<std::uint8_t>(e.dataLength >> 8);
      const auto* payload = song.blob.data() + e.dataOffset;
      seq.sysex.insert(seq.sysex.end(), payload, payload + e.dataLength);
    } else {
      out.data1 = e.data1;
      out.data2 = e.data2;
    }
    seq.events.push_back(out);
  }
  seq.lengthFrames = frameAtOrAfter(song.lengthUs);
  seq.lengthMs = song.lengthMs();
  return seq;
}

}  // namespace qep::midi

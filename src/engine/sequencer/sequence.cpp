#include "sequencer/sequence.h"

namespace qep::midi {
namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;

}  // namespace

bool isSynthSysEx(const std::uint8_t* data, std::size_t length) noexcept {
  if (length == 0 || length > kMaxSysExBytes) return false;
  const std::uint8_t id = data[0];
  return id == 0x7E || id == 0x7F || id == 0x41 || id == 0x43;
}

bool mayChangeInstruments(const std::uint8_t* data, std::size_t length) noexcept {
  if (length == 0) return false;
  if (data[0] == 0x41 || data[0] == 0x43) return true;
  return data[0] == 0x7E && length >= 3 && data[2] == 0x09;
}

bool resetsSynth(const std::uint8_t* d, std::size_t length) noexcept {
  constexpr std::uint8_t kDevice = 0x10;
  constexpr std::uint8_t kAllDevices = 0x7F;
  if (length < 4 || (d[1] != kDevice && d[1] != kAllDevices)) return false;
  if (d[0] == 0x7E) return length == 4 && d[2] == 0x09 && (d[3] == 0x01 || d[3] == 0x03);
  if (d[0] == 0x41)
    return length == 9 && d[2] == 0x42 && d[3] == 0x12 && d[4] == 0x40 && d[5] == 0x00 && d[6] == 0x7F &&
           (d[7] == 0x00 || d[7] == 0x7F);
  if (d[0] == 0x43)
    return length == 7 && d[2] == 0x4C && d[3] == 0 && d[4] == 0 && (d[5] == 0x7E || d[5] == 0x7F) && d[6] == 0;
  return false;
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
    out.frame = convertFrames(e.timeUs, kUsPerSecond, kOutputRate);
    out.status = e.kind == EventKind::SysEx ? 0xF0 : e.status;
    if (e.kind == EventKind::SysEx) {
      out.offset = static_cast<std::uint32_t>(seq.sysex.size());
      out.data1 = static_cast<std::uint8_t>(e.dataLength & 0xFF);
      out.data2 = static_cast<std::uint8_t>(e.dataLength >> 8);
      const std::uint8_t* payload = song.blob.data() + e.dataOffset;
      if (resetsSynth(payload, e.dataLength)) out.flags |= SeqEvent::kResetsSynth;
      if (mayChangeInstruments(payload, e.dataLength)) out.flags |= SeqEvent::kMayChangeInstruments;
      seq.sysex.insert(seq.sysex.end(), payload, payload + e.dataLength);
    } else {
      out.data1 = e.data1;
      out.data2 = e.data2;
    }
    seq.events.push_back(out);
  }
  seq.lengthFrames = convertFramesUp(song.lengthUs, kUsPerSecond, kOutputRate);
  seq.lengthMs = song.lengthMs();
  return seq;
}

}  // namespace qep::midi

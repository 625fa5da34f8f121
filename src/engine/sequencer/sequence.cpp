#include "sequencer/sequence.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <string>

#include "sequencer/tuning_plan.h"

namespace qep::midi {
namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;

}  // namespace

std::uint8_t rolandChecksum(const std::uint8_t* data, std::size_t length) noexcept {
  unsigned sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum += data[i];
  return static_cast<std::uint8_t>(0x80 - (sum & 0x7F));
}

bool isSynthSysEx(const std::uint8_t* data, std::size_t length) noexcept {
  if (length == 0 || length > kMaxSysExBytes) return false;
  const std::uint8_t id = data[0];
  return id == 0x7E || id == 0x7F || id == 0x41 || id == 0x43;
}

bool mayChangeInstruments(const std::uint8_t* data, std::size_t length) noexcept {
  if (length == 0) return false;
  if (data[0] == 0x43) return true;
  if (data[0] == 0x7E) return length >= 3 && data[2] == 0x09;
  if (data[0] != 0x41) return false;
  // Of the GS parameters, FluidSynth takes the reset and mode set (40 00 7F)
  // and "use for rhythm part" (40 1x 15); a storm of others (part levels,
  // effects) changes no instrument.
  if (length < 7 || data[2] != 0x42 || data[3] != 0x12 || data[4] != 0x40) return false;
  return (data[5] == 0x00 && data[6] == 0x7F) || ((data[5] & 0xF0) == 0x10 && data[6] == 0x15);
}

bool resetsSynth(const std::uint8_t* d, std::size_t length) noexcept {
  constexpr std::uint8_t kDevice = 0x10;
  constexpr std::uint8_t kAllDevices = 0x7F;
  if (length < 4 || (d[1] != kDevice && d[1] != kAllDevices)) return false;
  if (d[0] == 0x7E) return d[2] == 0x09 && (d[3] == 0x01 || d[3] == 0x03);
  if (d[0] == 0x41)
    return length == 9 && d[2] == 0x42 && d[3] == 0x12 && d[4] == 0x40 && d[5] == 0x00 && d[6] == 0x7F &&
           (d[7] == 0x00 || d[7] == 0x7F) && d[8] == rolandChecksum(d + 4, 4);
  if (d[0] == 0x43)
    return length == 7 && d[2] == 0x4C && d[3] == 0 && d[4] == 0 && (d[5] == 0x7E || d[5] == 0x7F) && d[6] == 0;
  return false;
}

namespace {

// Asks for transparent huge pages over a large array about to be filled: a
// dense file's events run to tens of megabytes, and faulting them in 4 KB
// at a time took longer than parsing the file.
void adviseHugePages(const void* data, std::size_t bytes) noexcept {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Keeps the events the synthesizer plays, each at its output frame.
class SequenceBuilder final : public EventSink {
 public:
  SequenceBuilder(Sequence& seq, std::size_t fileBytes) : seq_(seq), fileBytes_(fileBytes) {}

  // The SysEx bytes kept are counted as they come: of the file's SysEx
  // only the synthesizer's messages are kept, and long dumps never are.
  void begin(const FileInfo& info) override {
    constexpr std::size_t kTempoChangeBytes = 16;
    const std::size_t kept = info.channelEvents + info.sysexEvents;
    fixedBytes_ = fileBytes_ + info.tempoChanges * kTempoChangeBytes + kept * sizeof(SeqEvent);
    if (fixedBytes_ > kMaxOpenBytes) throw tooLarge();
    seq_.events.reserve(kept);
    adviseHugePages(seq_.events.data(), seq_.events.capacity() * sizeof(SeqEvent));
  }

  void event(const Event& e) override {
    const bool synthSysEx = e.kind == EventKind::SysEx && e.status == 0xF0 && isSynthSysEx(e.payload, e.length);
    if (e.kind != EventKind::Channel && !synthSysEx) return;
    SeqEvent out;
    out.frame = convertFrames(e.timeUs, kUsPerSecond, kOutputRate);
    if (synthSysEx) {
      out.status = 0xF0;
      out.offset = static_cast<std::uint32_t>(seq_.sysex.size());
      out.data1 = static_cast<std::uint8_t>(e.length & 0xFF);
      out.data2 = static_cast<std::uint8_t>(e.length >> 8);
      if (resetsSynth(e.payload, e.length)) out.flags |= SeqEvent::kResetsSynth;
      if (mayChangeInstruments(e.payload, e.length)) out.flags |= SeqEvent::kMayChangeInstruments;
      if (fixedBytes_ + seq_.sysex.size() + e.length > kMaxOpenBytes) throw tooLarge();
      seq_.sysex.insert(seq_.sysex.end(), e.payload, e.payload + e.length);
    } else {
      out.status = e.status;
      out.data1 = e.data1;
      out.data2 = e.data2;
    }
    seq_.events.push_back(out);
  }

 private:
  static MidiError tooLarge() {
    return MidiError("the MIDI file needs more than " + std::to_string(kMaxOpenBytes >> 20) + " MiB to play");
  }

  Sequence& seq_;
  std::size_t fileBytes_;
  std::size_t fixedBytes_ = 0;  // the bytes, the tempo maps and the events
};

// FluidSynth adds every SoundFont NRPN LSB (98) to the generator the next
// data entry sets, in an int, and indexes its generators with the sum
// unchecked: some 215000 of them in a row overflow it, and the data entry
// after writes far outside the channel (FluidSynth 2.3 crashes). A sum past
// every generator selects none whatever is added, so once it is that far
// the LSBs are made to add nothing, with the values that keep the data
// entry's choice of NRPN: 0 below 100, 103 from 100 up.
void boundNrpnSelects(Sequence& seq) {
  constexpr std::int64_t kPastEveryGenerator = 1 << 16;
  struct Channel {
    int nrpnMsb = 127, nrpnLsb = 127;
    bool nrpnActive = false;
    std::int64_t select = 0;
  };
  std::array<Channel, 16> channels{};
  for (SeqEvent& e : seq.events) {
    if (e.isSysEx() && (e.flags & SeqEvent::kResetsSynth)) channels.fill(Channel{});
    if (e.kind() != 0xB0) continue;
    Channel& c = channels[e.channel()];
    switch (e.data1) {
      case 6:
        if (c.nrpnActive && c.nrpnMsb == 120 && c.nrpnLsb < 100) c.select = 0;
        break;
      case 98:
        c.nrpnActive = true;
        if (c.nrpnMsb == 120 && e.data2 <= 102) {
          if (c.select >= kPastEveryGenerator) {
            e.data2 = e.data2 < 100 ? 0 : 103;
          } else {
            c.select += e.data2 == 100 ? 100 : e.data2 == 101 ? 1000 : e.data2 == 102 ? 10000 : e.data2;
          }
        }
        c.nrpnLsb = e.data2;
        break;
      case 99:
        c.nrpnActive = true;
        c.nrpnMsb = e.data2;
        c.nrpnLsb = 0;
        c.select = 0;
        break;
      case 100:
      case 101: c.nrpnActive = false; break;
      case 121: c.nrpnMsb = c.nrpnLsb = 127; break;
      default: break;
    }
  }
}

}  // namespace

Sequence readSequence(const std::uint8_t* data, std::size_t size, ReadCost* cost) {
  Sequence seq;
  SequenceBuilder builder(seq, size);
  const FileInfo info = readMidiFile(data, size, builder, cost);
  planTunings(seq);
  boundNrpnSelects(seq);
  seq.lengthFrames = convertFramesUp(info.lengthUs, kUsPerSecond, kOutputRate);
  seq.lengthMs = info.lengthMs();
  return seq;
}

}  // namespace qep::midi

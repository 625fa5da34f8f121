#include "sequencer/sequence.h"

#include <sys/mman.h>

#include <cstdint>

#include "sequencer/tuning_plan.h"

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
  explicit SequenceBuilder(Sequence& seq) : seq_(seq) {}

  void begin(const FileInfo& info) override {
    seq_.events.reserve(info.channelEvents + info.sysexEvents);
    adviseHugePages(seq_.events.data(), seq_.events.capacity() * sizeof(SeqEvent));
    seq_.sysex.reserve(info.sysexBytes);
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
      seq_.sysex.insert(seq_.sysex.end(), e.payload, e.payload + e.length);
    } else {
      out.status = e.status;
      out.data1 = e.data1;
      out.data2 = e.data2;
    }
    seq_.events.push_back(out);
  }

 private:
  Sequence& seq_;
};

}  // namespace

Sequence readSequence(const std::uint8_t* data, std::size_t size) {
  Sequence seq;
  SequenceBuilder builder(seq);
  const FileInfo info = readMidiFile(data, size, builder);
  planTunings(seq);
  seq.lengthFrames = convertFramesUp(info.lengthUs, kUsPerSecond, kOutputRate);
  seq.lengthMs = info.lengthMs();
  return seq;
}

}  // namespace qep::midi

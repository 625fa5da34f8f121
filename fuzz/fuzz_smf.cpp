// libFuzzer entry point for the MIDI file reader. Besides crashes and
// sanitizer reports, it traps when what the reader hands out breaks the
// invariants the sequencer relies on.
#include <cstddef>
#include <cstdint>

#include "smf/smf.h"

namespace {

using qep::midi::Event;
using qep::midi::EventKind;
using qep::midi::FileInfo;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

class Checker final : public qep::midi::EventSink {
 public:
  Checker(const std::uint8_t* data, std::size_t size) : data_(data), end_(data + size) {}

  void begin(const FileInfo& info) override {
    check(events_ == 0 && !begun_);
    begun_ = true;
    info_ = info;
    check(info.format >= 0 && info.format <= 2);
    check(info.lengthUs >= 0 && info.lengthMs() >= 0);
    check(info.events <= qep::midi::kMaxEvents);
  }

  void event(const Event& e) override {
    check(begun_);
    ++events_;
    check(e.timeUs >= prev_ && e.timeUs <= info_.lengthUs && e.tick >= 0);
    prev_ = e.timeUs;
    switch (e.kind) {
      case EventKind::Channel:
        check(e.status >= 0x80 && e.status <= 0xEF && e.data1 < 0x80 && e.data2 < 0x80 && e.length == 0);
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0) notes_ = true;
        ++channel_;
        break;
      case EventKind::SysEx:
      case EventKind::Meta:
        check(e.length == 0 || (e.payload >= data_ && e.payload + e.length <= end_));
        if (e.kind == EventKind::SysEx && e.status == 0xF0) ++sysex_;
        break;
      case EventKind::Tempo: check(e.tempo > 0 && e.tempo <= 0xFFFFFF && e.length == 0); break;
    }
  }

  void finish(const FileInfo& info) const {
    check(begun_ && info.lengthUs == info_.lengthUs);
    check(events_ == info.events && channel_ == info.channelEvents && sysex_ == info.sysexEvents);
    check(notes_ == info.hasNotes);
  }

 private:
  const std::uint8_t* data_;
  const std::uint8_t* end_;
  FileInfo info_;
  bool begun_ = false;
  bool notes_ = false;
  std::size_t events_ = 0, channel_ = 0, sysex_ = 0;
  std::int64_t prev_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Checker checker(data, size);
  try {
    checker.finish(qep::midi::readMidiFile(data, size, checker));
  } catch (const qep::midi::MidiError&) {
    // Refusing a file is a valid outcome.
  }
  return 0;
}

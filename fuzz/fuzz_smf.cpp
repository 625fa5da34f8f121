// libFuzzer entry point for the MIDI file reader. Besides crashes and
// sanitizer reports, it traps when a parsed song breaks the invariants the
// sequencer relies on.
#include <cstddef>
#include <cstdint>

#include "smf/smf.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void checkSong(const qep::midi::Song& s) {
  using qep::midi::EventKind;
  check(s.format >= 0 && s.format <= 2);
  check(s.lengthUs >= 0 && s.lengthMs() >= 0);
  bool notes = false;
  std::int64_t prev = 0;
  for (const qep::midi::Event& e : s.events) {
    check(e.timeUs >= prev && e.timeUs <= s.lengthUs && e.tick >= 0);
    prev = e.timeUs;
    switch (e.kind) {
      case EventKind::Channel:
        check(e.status >= 0x80 && e.status <= 0xEF && e.data1 < 0x80 && e.data2 < 0x80);
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0) notes = true;
        break;
      case EventKind::SysEx:
      case EventKind::Meta: check(static_cast<std::uint64_t>(e.dataOffset) + e.dataLength <= s.blob.size()); break;
      case EventKind::Tempo: check(e.dataOffset > 0 && e.dataOffset <= 0xFFFFFF && e.dataLength == 0); break;
    }
  }
  check(notes == s.hasNotes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    checkSong(qep::midi::readMidiFile(data, size));
  } catch (const qep::midi::MidiError&) {
    // Refusing a file is a valid outcome.
  }
  return 0;
}

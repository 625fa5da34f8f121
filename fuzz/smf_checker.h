/*
 * Replays what the reader reports and works out its totals a second time, so the reader's own
 * figures can be compared with an independent count. begin() must come once and before any event;
 * event() checks each event by kind and tallies it; finish(), which the caller invokes itself,
 * compares the tallies with the final figures.
 */
#pragma once

// Checks what the MIDI file reader hands out against the invariants the
// sequencer relies on; traps on the first broken one.

#include <cstddef>
#include <cstdint>

#include "smf/smf.h"

namespace qep::fuzz {

inline void checkSmf(bool ok) {
  if (!ok) __builtin_trap();
}

class SmfChecker final : public midi::EventSink {
 public:
  SmfChecker(const std::uint8_t* data, std::size_t size) : data_(data), end_(data + size) {}

  void begin(const midi::FileInfo& info) override {
    checkSmf(events_ == 0 && !begun_);
    begun_ = true;
    info_ = info;
    checkSmf(info.format >= 0 && info.format <= 2);
    checkSmf(info.lengthUs >= 0 && info.lengthMs() >= 0);
    checkSmf(info.events <= midi::kMaxEvents);
  }

  void event(const midi::Event& e) override {
    checkSmf(begun_);
    ++events_;
    // Equal times pass, so simultaneous events are fine. prev_ starts at 0, so a negative first
    // time traps.
    checkSmf(e.timeUs >= prev_ && e.timeUs <= info_.lengthUs && e.tick >= 0);
    prev_ = e.timeUs;
    switch (e.kind) {
      case midi::EventKind::Channel:
        checkSmf(e.status >= 0x80 && e.status <= 0xEF && e.data1 < 0x80 && e.data2 < 0x80 && e.length == 0);
        // In MIDI a note-on with velocity 0 means note-off, so 0x90 with data2 0 does not count as
        // a note.
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0) notes_ = true;
        ++channel_;
        break;
      case midi::EventKind::SysEx:
      case midi::EventKind::Meta:
        // A non-empty payload must lie inside the input buffer itself, not in a copy.
        checkSmf(e.length == 0 || (e.payload >= data_ && e.payload + e.length <= end_));
        if (e.kind == midi::EventKind::SysEx && e.status == 0xF0) ++sysex_;
        break;
      case midi::EventKind::Tempo: checkSmf(e.tempo > 0 && e.tempo <= 0xFFFFFF && e.length == 0); break;
    }
  }

  void finish(const midi::FileInfo& info) const {
    checkSmf(begun_ && info.lengthUs == info_.lengthUs);
    checkSmf(events_ == info.events && channel_ == info.channelEvents && sysex_ == info.sysexEvents);
    checkSmf(notes_ == info.hasNotes);
  }

 private:
  const std::uint8_t* data_;
  const std::uint8_t* end_;
  midi::FileInfo info_;
  bool begun_ = false;
  bool notes_ = false;
  std::size_t events_ = 0, channel_ = 0, sysex_ = 0;
  std::int64_t prev_ = 0;
};

}  // namespace qep::fuzz

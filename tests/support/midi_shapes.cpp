/*
 * Generates large MIDI files that strain a reader, each by pushing one thing far: tracks, tempo
 * changes, simultaneous events, delta times or event count. FileWriter appends to a single buffer,
 * reserved up front from an upper bound on the file's size, and fills in each track's length once
 * the track is done. Its calls must come in order: the constructor writes the header, then each
 * track runs from beginTrack to endTrack, and take hands over the buffer last. worstMidiShapes
 * lists the generators with the sizes to use and the refusal expected, if any.
 */
#include "midi_shapes.h"

#include <string>

namespace qep::test {
namespace {

constexpr std::uint16_t kPpqn = 480;
constexpr std::uint32_t kHugeDelta = 0x0FFFFFFF;  // the largest four-byte delta
// Together they come to 2^40 - 4096 ticks, as each delta is one short of 2^28.
constexpr int kHugeDeltasPerTrack = 4096;         // 4096 of them reach 2^40 ticks

// Appends a file's bytes: the header, then tracks one after another.
class FileWriter {
 public:
  // The track count is written before any track exists, so the caller must begin exactly that
  // many.
  FileWriter(std::uint16_t format, int tracks, std::uint16_t division, std::size_t reserve) {
    bytes_.reserve(reserve);
    put({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(format)});
    put16(static_cast<std::uint16_t>(tracks));
    put16(division);
  }

  // Leaves four zero bytes for the length, which endTrack fills in, and remembers where the body
  // starts.
  void beginTrack() {
    put({'M', 'T', 'r', 'k', 0, 0, 0, 0});
    trackStart_ = bytes_.size();
  }
  // The end-of-track event carries its own delta of 0, so it adds no time.
  void endTrack(bool endOfTrack = true) {
    if (endOfTrack) put({0, 0xFF, 0x2F, 0});
    const std::size_t length = bytes_.size() - trackStart_;
    // Walks backwards from the byte just before the body, lowest byte first, which leaves the
    // length big-endian.
    for (int i = 0; i < 4; ++i) bytes_[trackStart_ - 1 - i] = static_cast<std::uint8_t>(length >> (8 * i));
  }

  void delta(std::uint32_t v) { appendVlq(bytes_, v); }
  void put(std::initializer_list<std::uint8_t> b) { bytes_.insert(bytes_.end(), b); }
  void put16(std::uint16_t v) { put({static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}); }
  void tempo(std::uint32_t delta, std::uint32_t usPerQuarter) {
    this->delta(delta);
    put({0xFF, 0x51, 0x03, static_cast<std::uint8_t>(usPerQuarter >> 16), static_cast<std::uint8_t>(usPerQuarter >> 8),
         static_cast<std::uint8_t>(usPerQuarter)});
  }

  // Moves the buffer out, so the writer is finished after this.
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
  std::size_t trackStart_ = 0;
};

// Tempos that differ from change to change, between 60 and 240 bpm.
std::uint32_t tempoAt(int i) { return 250000 + static_cast<std::uint32_t>(i % 4096) * 183; }

}  // namespace

Bytes tracksAfterTempoChanges(int noteTracks, int tempoChanges) {
  // Seven bytes per tempo change: one of delta and six of event. The extra track is the tempo
  // track, so 65534 note tracks reach the largest count a 16-bit field holds.
  FileWriter w(1, noteTracks + 1, kPpqn, static_cast<std::size_t>(tempoChanges) * 7 + noteTracks * 20 + 64);
  w.beginTrack();
  for (int i = 0; i < tempoChanges; ++i) w.tempo(1, tempoAt(i));
  w.endTrack();
  for (int t = 0; t < noteTracks; ++t) {
    w.beginTrack();
    // The last change is at tick tempoChanges, so each note comes one tick later and its time
    // depends on all of the changes.
    w.delta(static_cast<std::uint32_t>(tempoChanges) + 1);
    w.put({0x90, static_cast<std::uint8_t>(36 + t % 48), 100});
    w.endTrack(false);
  }
  return w.take();
}

Bytes tempoAtEveryTick(int ticks, int noteTracks) {
  FileWriter w(1, noteTracks + 1, kPpqn, static_cast<std::size_t>(ticks) * (7 + 3 * noteTracks) + 64);
  w.beginTrack();
  // The first change has delta 0, which puts change i at tick i, in step with the notes below.
  for (int i = 0; i < ticks; ++i) w.tempo(i == 0 ? 0 : 1, tempoAt(i));
  w.endTrack();
  for (int t = 0; t < noteTracks; ++t) {
    w.beginTrack();
    // The track number goes into the channel bits unmasked, so noteTracks must not exceed 16.
    w.put({0, static_cast<std::uint8_t>(0x90 | t), 60, 100});
    // Three bytes per event: delta, key and velocity under the status byte above. The velocity
    // alternates between 1 and 0, and a note-on with velocity 0 means note-off.
    for (int i = 1; i < ticks; ++i)
      w.put({1, static_cast<std::uint8_t>(36 + i % 48), static_cast<std::uint8_t>(i & 1)});
    w.endTrack();
  }
  return w.take();
}

Bytes everyEventAtOneTick(int tracks, int eventsPerTrack) {
  FileWriter w(1, tracks, kPpqn, static_cast<std::size_t>(tracks) * (eventsPerTrack * 3 + 16) + 64);
  for (int t = 0; t < tracks; ++t) {
    w.beginTrack();
    // Channels repeat after 16 tracks, so many tracks share one channel at the same tick.
    w.put({0, static_cast<std::uint8_t>(0x90 | (t & 15)), 60, 100});
    // Velocity 0 makes these note-offs in effect; only the track's first event strikes a note.
    for (int i = 1; i < eventsPerTrack; ++i) w.put({0, static_cast<std::uint8_t>(36 + i % 48), 0});
    w.endTrack();
  }
  return w.take();
}

Bytes hugeDeltas(int tracks) {
  // Ten bytes is the size of a tempo event with its four-byte delta. Note events take six, or
  // seven with the status byte.
  FileWriter w(1, tracks, kPpqn, static_cast<std::size_t>(tracks) * kHugeDeltasPerTrack * 10 + 64);
  for (int t = 0; t < tracks; ++t) {
    w.beginTrack();
    for (int i = 0; i < kHugeDeltasPerTrack; ++i) {
      if (t == 0) {
        w.tempo(kHugeDelta, tempoAt(i));
      } else {
        w.delta(kHugeDelta);
        // Only the first note event carries a status byte; the rest rely on running status.
        if (i == 0) w.put({static_cast<std::uint8_t>(0x90 | (t & 15))});
        w.put({60, static_cast<std::uint8_t>(i & 1)});
      }
    }
    w.endTrack();
  }
  return w.take();
}

Bytes runningStatus(int events) {
  FileWriter w(0, 1, kPpqn, static_cast<std::size_t>(events) * 2 + 64);
  w.beginTrack();
  w.put({0, 0xC0, 0});
  // The delta alternates between 1 and 0, so events share ticks in pairs. The program must stay
  // below 128, as a byte with its top bit set would read as a new status.
  for (int i = 1; i < events; ++i) w.put({static_cast<std::uint8_t>(i & 1), static_cast<std::uint8_t>(i % 128)});
  w.endTrack();
  return w.take();
}

Bytes format2Sequences(int sequences, int tempoChangesPerTrack) {
  FileWriter w(2, sequences, kPpqn, static_cast<std::size_t>(sequences) * (tempoChangesPerTrack * 7 + 20) + 64);
  for (int t = 0; t < sequences; ++t) {
    w.beginTrack();
    // Starting from t gives neighbouring sequences different tempos. With 15 changes seven ticks
    // apart, the last is at tick 105 and the note at 108.
    for (int i = 0; i < tempoChangesPerTrack; ++i) w.tempo(7, tempoAt(t + i));
    w.put({3, 0x90, 60, 100});
    w.endTrack();
  }
  return w.take();
}

Bytes smpteTracks(int format, int tracks, int eventsPerTrack) {
  // The same value as smpteDivision(25, 40): 1000 ticks a second, so one tick lasts a millisecond
  // whatever the tempo events say.
  constexpr std::uint16_t kSmpte25x40 = 0xE728;
  FileWriter w(static_cast<std::uint16_t>(format), tracks, kSmpte25x40,
               static_cast<std::size_t>(tracks) * (eventsPerTrack * 3 + 24) + 64);
  for (int t = 0; t < tracks; ++t) {
    w.beginTrack();
    w.tempo(0, tempoAt(t));
    w.put({0, static_cast<std::uint8_t>(0x90 | (t & 15)), 60, 100});
    for (int i = 1; i < eventsPerTrack; ++i) w.put({1, static_cast<std::uint8_t>(36 + i % 48), 0});
    w.endTrack();
  }
  return w.take();
}

Bytes storm(const char* kind, int events) {
  // As a std::string, the comparisons below look at the characters and not at the pointers.
  const std::string k = kind;
  FileWriter w(0, 1, kPpqn, static_cast<std::size_t>(events) * 14 + 64);
  w.beginTrack();
  for (int i = 0; i < events; ++i) {
    w.delta(1);
    if (k == "resets") {
      // The 10 counts the bytes after it, F7 included. The 0x41 before F7 is the checksum, the
      // same as in gsReset.
      w.put({0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    } else if (k == "sysex") {
      // GS part parameter 0x40 1p 0x19 (part level): a message that may
      // change instruments without resetting.
      const auto part = static_cast<std::uint8_t>(0x10 | i % 16);
      const auto value = static_cast<std::uint8_t>(i % 128);
      // Covers the address and the value: part 0x10 with value 0 sums to 0x69, giving 0x17. When
      // the low seven bits are zero this comes to 0x80, which the mask in the next line turns into
      // 0.
      const auto sum = static_cast<std::uint8_t>(0x80 - ((0x40 + part + 0x19 + value) & 0x7F));
      w.put({0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, part, 0x19, value, static_cast<std::uint8_t>(sum & 0x7F), 0xF7});
    } else {
      // Any kind other than the two above ends up here. The channel changes with each event and
      // the controller after every 16, so 160 events take all ten controllers over all channels.
      static const std::uint8_t kControllers[] = {1, 7, 10, 11, 64, 91, 93, 0, 32, 121};
      w.put({static_cast<std::uint8_t>(0xB0 | i % 16), kControllers[i / 16 % 10], static_cast<std::uint8_t>(i % 128)});
    }
  }
  w.delta(1);
  // The status byte is written out because running status can't be relied on here: system
  // exclusive messages cancel it, and controller changes leave a different one.
  w.put({0x90, 60, 100});
  w.endTrack();
  return w.take();
}

// The list is built on the first call and kept, so the reference stays valid. It holds functions,
// not files: each call of make builds its file anew, and the caller pays for that memory only
// while holding the result.
const std::vector<MidiShape>& worstMidiShapes() {
  // At the reader's limits (65535 tracks, 2^20 tempo changes, 8000000
  // events) or as far as the 96 MiB that opening a file may take allows; and
  // past them.
  static const std::vector<MidiShape> shapes = {
      {"tracks_x_tempo_changes", [] { return tracksAfterTempoChanges(65534, 1 << 20); }, nullptr},
      {"tempo_change_every_tick", [] { return tempoAtEveryTick(900'000, 1); }, nullptr},
      {"every_event_at_one_tick", [] { return everyEventAtOneTick(65535, 30); }, nullptr},
      {"huge_deltas", [] { return hugeDeltas(440); }, nullptr},
      {"running_status_millions", [] { return runningStatus(2'400'000); }, nullptr},
      // As many events as a dense 15.6 MB file of notes: 62 MB of them.
      {"running_status_3_9_million", [] { return runningStatus(3'900'000); }, nullptr},
      {"format2_many_sequences", [] { return format2Sequences(65535, 15); }, nullptr},
      {"smpte_format2_many_tracks", [] { return smpteTracks(2, 65535, 30); }, nullptr},
      {"events_past_the_limit", [] { return runningStatus(8'000'001); },
       "the MIDI file has too many events (more than 8000000)"},
      {"tempo_changes_past_the_limit", [] { return tracksAfterTempoChanges(1, (1 << 20) + 1); },
       "the MIDI file has too many tempo changes (more than 1048576)"},
      {"tempo_change_every_tick_past_the_memory_limit", [] { return tempoAtEveryTick(1 << 20, 6); },
       "the MIDI file needs more than 96 MiB to play"},
      {"every_event_at_one_tick_past_the_memory_limit", [] { return everyEventAtOneTick(65535, 122); },
       "the MIDI file needs more than 96 MiB to play"},
  };
  return shapes;
}

}  // namespace qep::test

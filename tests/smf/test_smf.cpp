// Tests for the Standard MIDI File / RMI reader. Every fixture is assembled
// byte by byte.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "midi_bytes.h"
#include "smf/smf.h"

namespace qep::test {
namespace {

using midi::Event;
using midi::EventKind;
using midi::FileInfo;
using midi::MidiError;
using midi::readMidiFile;

// What the reader hands out for a file, payloads copied.
struct Song {
  // This is the copy handed to begin(), before any event was seen; parse() checks its counts
  // against the events that follow.
  FileInfo info;
  // These copies still carry the reader's payload pointers. Take the bytes from payloads at the
  // same index instead, since nothing here keeps the pointed-to memory alive.
  std::vector<Event> events;
  std::vector<Bytes> payloads;  // one for each event
};

class Collector final : public midi::EventSink {
 public:
  Song song;
  // Counted rather than flagged, so that parse() catches a second begin() as well as a missing
  // one.
  int begins = 0;

  void begin(const FileInfo& info) override {
    ++begins;
    // The reader has to know its totals before it hands out the first event. A late begin() would
    // overwrite info after events were already stored, so it is reported here rather than hidden.
    EXPECT_TRUE(song.events.empty()) << "begin after the first event";
    song.info = info;
  }
  void event(const Event& e) override {
    song.events.push_back(e);
    // Grows in step with events, which is what lets decode() pair the two by index. A length of 0
    // makes an empty range and still adds an entry, so the indices stay aligned.
    song.payloads.emplace_back(e.payload, e.payload + e.length);
  }
};

// Reads a file, checking that the counts the sink gets first match the
// events that follow.
Song parse(const Bytes& b) {
  Collector collector;
  // A MidiError leaves parse() from here, so the checks below run just for files the reader
  // accepts.
  const FileInfo info = readMidiFile(b.data(), b.size(), collector);
  Song& song = collector.song;
  EXPECT_EQ(collector.begins, 1);
  // The reader reports its result twice, through begin() and as the return value; the two must
  // agree on the length.
  EXPECT_EQ(info.lengthUs, song.info.lengthUs);
  std::size_t channel = 0, sysex = 0, sysexBytes = 0;
  for (const Event& e : song.events) {
    if (e.kind == EventKind::Channel) ++channel;
    // An F7 event is a continuation or an escape, not a new message, so it stays out of both SysEx
    // totals. In the SysExPayloads case five SysEx events come out, but three start with F0 and
    // hold 4, 3 and 0 bytes: the expected counts are 3 messages and 7 bytes.
    if (e.kind == EventKind::SysEx && e.status == 0xF0) {
      ++sysex;
      sysexBytes += e.length;
    }
  }
  EXPECT_EQ(song.info.events, song.events.size());
  EXPECT_EQ(song.info.channelEvents, channel);
  EXPECT_EQ(song.info.sysexEvents, sysex);
  EXPECT_EQ(song.info.sysexBytes, sysexBytes);
  // A member of a local object is not moved implicitly on return; without std::move all events and
  // payloads would be copied.
  return std::move(collector.song);
}

// Names parameterised tests after their table entry.
struct {
  // An object with a templated call operator can be passed to INSTANTIATE_TEST_SUITE_P as it is,
  // where a bare function template would leave T undeduced. It fits any parameter type with a
  // `name` member.
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& p) const {
    // gtest accepts letters, digits and underscores in a test name and wants it unique within the
    // suite, so the name in a table row must be too.
    return p.param.name;
  }
} caseName;

// A plain one-track file used as RMI payload: one note, 2 quarters at 120 bpm.
Bytes simpleSong() { return smf(0, 480, {cat({at(0, on(60)), at(960, off(60)), at(0, eot())})}); }

// ---- timing ----------------------------------------------------------------

struct TimingCase {
  const char* name;
  Bytes file;
  // The header's 16 bits read as signed. SMPTE divisions come out negative: 0xE728 is 59176, less
  // 65536 gives -6360.
  int division;
  std::int64_t lengthUs;
  // Cut down to whole milliseconds, not rounded (1'020'833 us gives 1020), and held at the largest
  // 32-bit value when the length is beyond it.
  std::int32_t lengthMs;
  // Ticks count from the start of the song, not from the event before; in format 2 they run on
  // from one track into the next. Left empty, the list is not compared.
  std::vector<std::pair<std::int64_t, std::int64_t>> events;  // (tick, timeUs) in output order
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the type.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

std::vector<TimingCase> timingCases() {
  // At the default tempo and 480 ticks per quarter this one delta lasts 268435455 / 480 * 500000 =
  // 279'620'265'625 us. 4096 of them make 2^40 - 4096 ticks, so a further delta of 4096 lands
  // exactly on 2^40. With 0xFFFFFF us per tick the same 4096 deltas come to about 1.8e19 us, twice
  // what 64 signed bits hold, hence the saturated length.
  const std::uint32_t huge = 0x0FFFFFFF;  // largest 4-byte delta
  // Times are cut to whole microseconds from an exact position, so fractions must not be dropped
  // along the way. At 3 ticks per quarter a tick is 166'666.67 us: three give 500'000, where
  // adding up cut values would give 499'998. The 29.97 rate counts as 30000/1001 frames a second:
  // with 30 ticks per frame, tick 1000 falls at 1000 / 30 * 1001 / 30000 s, or 1'112'222 us.
  return {
      {"FourQuartersAt120Bpm",
       smf(0, 480, {cat({at(0, on(60)), at(1920, off(60)), at(0, eot())})}),
       480,
       2'000'000,
       2000,
       {{0, 0}, {1920, 2'000'000}}},
      {"TempoChangeMidFile",
       smf(0, 480,
           {cat({at(0, tempo(500000)), at(0, on(60)), at(960, tempo(1000000)), at(960, off(60)), at(0, eot())})}),
       480,
       3'000'000,
       3000,
       {{0, 0}, {0, 0}, {960, 1'000'000}, {1920, 3'000'000}}},
      {"TempoOnSecondTrackDrivesFirst",
       smf(1, 480,
           {cat({at(0, on(60)), at(1920, off(60)), at(0, eot())}), cat({at(960, tempo(250000)), at(0, eot())})}),
       480,
       1'500'000,
       1500,
       {{0, 0}, {960, 1'000'000}, {1920, 1'500'000}}},
      {"ExactTimeWithoutDrift",  // 3 ticks per quarter: each tick is 166666.67 us
       smf(0, 3, {cat({at(1, on(60)), at(1, off(60)), at(1, on(62)), at(0, eot())})}),
       3,
       500'000,
       500,
       {{1, 166'666}, {2, 333'333}, {3, 500'000}}},
      {"TempoChangeAtFractionalTime",
       smf(0, 3, {cat({at(1, tempo(1000000)), at(1, on(60)), at(0, eot())})}),
       3,
       500'000,
       500,
       {{1, 166'666}, {2, 500'000}}},
      {"LastTempoAtSameTickWins",
       smf(1, 480,
           {cat({at(0, tempo(250000)), at(0, eot())}), cat({at(0, tempo(1000000)), at(480, on(60)), at(0, eot())})}),
       480,
       1'000'000,
       1000,
       {{0, 0}, {0, 0}, {480, 1'000'000}}},
      {"InvalidTempoMetasIgnored",
       smf(0, 480, {cat({at(0, {0xFF, 0x51, 0x02, 0x0F, 0x42}), at(0, tempo(0)), at(960, on(60)), at(0, eot())})}),
       480,
       1'000'000,
       1000,
       {{960, 1'000'000}}},
      {"Smpte25x40",
       smf(0, 0xE728, {cat({at(0, on(60)), at(1000, off(60)), at(0, eot())})}),
       -6360,
       1'000'000,
       1000,
       {{0, 0}, {1000, 1'000'000}}},
      {"Smpte24x2", smf(0, 0xE802, {cat({at(49, on(60)), at(0, eot())})}), -6142, 1'020'833, 1020, {{49, 1'020'833}}},
      {"Smpte2997DropFrame",
       smf(0, 0xE31E, {cat({at(7, on(60)), at(993, off(60)), at(0, eot())})}),
       -7394,
       1'112'222,
       1112,
       {{7, 7'785}, {1000, 1'112'222}}},
      {"Smpte30x10", smf(0, 0xE20A, {cat({at(7, on(60)), at(0, eot())})}), -7670, 23'333, 23, {{7, 23'333}}},
      {"SmpteIgnoresTempo",
       smf(0, 0xE728, {cat({at(0, tempo(1000000)), at(500, on(60)), at(500, eot())})}),
       -6360,
       1'000'000,
       1000,
       {{0, 0}, {500, 500'000}}},
      {"Format2TracksPlayInSequence",
       smf(2, 480,
           {cat({at(0, tempo(1000000)), at(0, on(60)), at(960, off(60)), at(0, eot())}),
            cat({at(0, on(62)), at(480, off(62)), at(480, eot())})}),
       480,
       3'000'000,
       3000,
       {{0, 0}, {0, 0}, {960, 2'000'000}, {960, 2'000'000}, {1440, 2'500'000}}},
      {"Format2SmpteTracksPlayInSequence",
       smf(2, 0xE728, {cat({at(0, on(60)), at(250, eot())}), cat({at(100, on(62)), at(0, eot())})}),
       -6360,
       350'000,
       350,
       {{0, 0}, {350, 350'000}}},
      {"Format1SmpteTracksPlayTogether",
       smf(1, 0xE728, {cat({at(0, on(60)), at(250, eot())}), cat({at(100, on(62)), at(0, eot())})}),
       -6360,
       250'000,
       250,
       {{0, 0}, {100, 100'000}}},
      {"Format2ExactAcrossTracks",  // each track lasts 1/3 quarter; three add up exactly
       smf(2, 3, {cat({at(1, eot())}), cat({at(1, eot())}), cat({at(1, on(60)), at(0, eot())})}),
       3,
       500'000,
       500,
       {{3, 500'000}}},
      {"Format2TracksKeepTheirOwnTemposAtTheSameTick",  // track 1's first change is not track 0's last
       smf(2, 480,
           {cat({at(0, tempo(1000000)), at(480, on(60)), at(0, eot())}),
            cat({at(0, tempo(250000)), at(480, on(62)), at(0, eot())})}),
       480,
       1'250'000,
       1250,
       {{0, 0}, {480, 1'000'000}, {480, 1'000'000}, {960, 1'250'000}}},
      // A tick of 2^40 is past the end of the time line: the track ends
      // before it, and a tempo change there changes nothing earlier.
      {"TempoAtTick2To40EndsTheTrack",
       smf(1, 480,
           {cat({repeat(at(huge, text()), 4096), at(4096, tempo(250000)), at(0, eot())}),
            cat({at(480, on(60)), at(0, eot())})}),
       480,
       1'145'324'608'000'000,
       std::numeric_limits<std::int32_t>::max(),
       {}},
      {"Format2TempoAtTick2To40EndsTheTrack",
       smf(2, 480,
           {cat({repeat(at(huge, text()), 4096), at(4096, tempo(250000)), at(0, eot())}),
            cat({at(480, on(60)), at(0, eot())})}),
       480,
       1'145'324'608'500'000,
       std::numeric_limits<std::int32_t>::max(),
       {}},
      {"HugeDeltaStaysExact",
       smf(0, 480, {cat({at(huge, on(60)), at(0, eot())})}),
       480,
       279'620'265'625,
       279'620'265,
       {{huge, 279'620'265'625}}},
      {"TimeSaturatesInsteadOfOverflowing",
       smf(0, 1, {cat({at(0, tempo(0xFFFFFF)), repeat(at(huge, text()), 4096), at(0, eot())})}),
       1,
       std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int32_t>::max(),
       {}},
  };
}

class Timing : public ::testing::TestWithParam<TimingCase> {};

TEST_P(Timing, LengthAndEventTimes) {
  const TimingCase& c = GetParam();
  Song s = parse(c.file);
  EXPECT_EQ(s.info.division, c.division);
  EXPECT_EQ(s.info.lengthUs, c.lengthUs);
  // lengthMs() is derived from lengthUs, so a failure here alone points at the conversion and not
  // at the timing.
  EXPECT_EQ(s.info.lengthMs(), c.lengthMs);
  if (c.events.empty()) return;  // large generated fixtures check the length only
  std::vector<std::pair<std::int64_t, std::int64_t>> got;
  // Tempo and meta events are in the list as well, so a row needs a pair for those too, not just
  // for the notes.
  for (const Event& e : s.events) got.emplace_back(e.tick, e.timeUs);
  EXPECT_EQ(got, c.events);
}

INSTANTIATE_TEST_SUITE_P(Smf, Timing, ::testing::ValuesIn(timingCases()), caseName);

// ---- decoded event contents ------------------------------------------------

struct Decoded {
  // Counts MTrk chunks, not chunks: in AlienChunksSkipped the second MTrk is track 1 although two
  // foreign chunks stand among them.
  std::uint16_t track;
  EventKind kind;
  // A meta event has status 0xFF and its type in data1. A byte the message does not use is 0, as
  // data2 is for program changes and channel pressure.
  std::uint8_t status, data1, data2;
  Bytes payload;  // SysEx/Meta payload; Tempo: the tempo as 3 big-endian bytes
  // Needed for EXPECT_EQ on whole vectors. Time is not part of Decoded, so these cases check
  // content and order while the Timing cases check when.
  bool operator==(const Decoded& o) const {
    return track == o.track && kind == o.kind && status == o.status && data1 == o.data1 && data2 == o.data2 &&
           payload == o.payload;
  }
};

// gtest uses this to print a mismatch. The casts matter: a std::uint8_t would go to the stream as
// a character.
std::ostream& operator<<(std::ostream& os, const Decoded& d) {
  os << "{track " << d.track << " kind " << static_cast<int>(d.kind) << " status " << static_cast<int>(d.status)
     << " d1 " << static_cast<int>(d.data1) << " d2 " << static_cast<int>(d.data2) << " payload";
  for (std::uint8_t b : d.payload) os << ' ' << static_cast<int>(b);
  return os << '}';
}

std::vector<Decoded> decode(const Song& s) {
  std::vector<Decoded> out;
  for (std::size_t i = 0; i < s.events.size(); ++i) {
    const Event& e = s.events[i];
    Decoded d{e.track, e.kind, e.status, e.data1, e.data2, s.payloads[i]};
    // The reader gives a tempo as a number with no payload. It is turned back into the three bytes
    // of the file so that a table row can state it like other metas: 500000 is 0x07A120, giving 07
    // A1 20.
    if (e.kind == EventKind::Tempo) {
      EXPECT_EQ(e.length, 0u);
      d.payload = {static_cast<std::uint8_t>(e.tempo >> 16), static_cast<std::uint8_t>(e.tempo >> 8),
                   static_cast<std::uint8_t>(e.tempo)};
    } else if (e.kind == EventKind::Channel) {
      EXPECT_EQ(e.length, 0u);
    }
    out.push_back(d);
  }
  return out;
}

// Short names keep a row of the table below to one line for each event.
constexpr auto Ch = EventKind::Channel;
constexpr auto Sx = EventKind::SysEx;
constexpr auto Mt = EventKind::Meta;
constexpr auto Tp = EventKind::Tempo;

struct DecodeCase {
  const char* name;
  Bytes file;
  std::vector<Decoded> expected;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

std::vector<DecodeCase> decodeCases() {
  // End-of-track gives no event, and whatever stands after it in the track is dropped, so no row
  // lists either. Running status outlives metas and SysEx: after 0x91 and a track name, a bare
  // {64, 80} is still a note-on for 0x91. A closing F7 is cut from an F0 event but kept in an F7
  // event, whose bytes pass through as they are. For same-time order, keys 1, 2 and 3 share tick
  // 0, 5 is at 240, and 4 and 6 share 480.
  return {
      {"RunningStatusAcrossMetaAndSysEx",
       smf(0, 96,
           {cat({at(0, {0x91, 60, 100}), at(10, {62, 90}), at(0, {0xFF, 0x03, 0x01, 'x'}), at(0, {64, 80}),
                 at(0, {0xF0, 0x02, 0x7E, 0xF7}), at(0, {65, 70}), at(0, {0xF7, 0x01, 0x01}), at(0, {67, 0}),
                 at(0, eot())})}),
       {{0, Ch, 0x91, 60, 100, {}},
        {0, Ch, 0x91, 62, 90, {}},
        {0, Mt, 0xFF, 0x03, 0, {'x'}},
        {0, Ch, 0x91, 64, 80, {}},
        {0, Sx, 0xF0, 0, 0, {0x7E}},
        {0, Ch, 0x91, 65, 70, {}},
        {0, Sx, 0xF7, 0, 0, {0x01}},
        {0, Ch, 0x91, 67, 0, {}}}},
      {"OneDataByteMessagesWithRunningStatus",
       smf(0, 96,
           {cat({at(0, {0xC2, 5}), at(0, {6}), at(0, {0xD3, 0x40}), at(0, {0x41}), at(0, {0xE4, 0x00, 0x40}),
                 at(0, {0x7F, 0x7F}), at(0, eot())})}),
       {{0, Ch, 0xC2, 5, 0, {}},
        {0, Ch, 0xC2, 6, 0, {}},
        {0, Ch, 0xD3, 0x40, 0, {}},
        {0, Ch, 0xD3, 0x41, 0, {}},
        {0, Ch, 0xE4, 0x00, 0x40, {}},
        {0, Ch, 0xE4, 0x7F, 0x7F, {}}}},
      {"SysExPayloads",
       smf(0, 96,
           {cat({at(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}),  // complete: F7 dropped
                 at(0, {0xF0, 0x03, 0x43, 0x10, 0x4C}),              // first part of a split message
                 at(0, {0xF7, 0x03, 0x00, 0x01, 0xF7}),              // continuation: verbatim
                 at(0, {0xF7, 0x01, 0xF8}),                          // escaped real-time byte
                 at(0, {0xF0, 0x00}),                                // empty
                 at(0, eot())})}),
       {{0, Sx, 0xF0, 0, 0, {0x7E, 0x7F, 0x09, 0x01}},
        {0, Sx, 0xF0, 0, 0, {0x43, 0x10, 0x4C}},
        {0, Sx, 0xF7, 0, 0, {0x00, 0x01, 0xF7}},
        {0, Sx, 0xF7, 0, 0, {0xF8}},
        {0, Sx, 0xF0, 0, 0, {}}}},
      {"MetaEventsAndTempo",
       smf(0, 96,
           {cat({at(0, {0xFF, 0x00, 0x00}), at(0, {0xFF, 0x03, 0x02, 'h', 'i'}), at(0, tempo(0x07A120)),
                 at(0, {0xFF, 0x7F, 0x00}), at(0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}), at(0, eot()), at(0, on(60))})}),
       {{0, Mt, 0xFF, 0x00, 0, {}},
        {0, Mt, 0xFF, 0x03, 0, {'h', 'i'}},
        {0, Tp, 0xFF, 0x51, 0, {0x07, 0xA1, 0x20}},
        {0, Mt, 0xFF, 0x7F, 0, {}},
        {0, Mt, 0xFF, 0x58, 0, {4, 2, 24, 8}}}},
      {"SameTimeEventsKeepTrackThenPositionOrder",
       smf(1, 480,
           {cat({at(0, on(1)), at(0, on(2)), at(480, on(4)), at(0, eot())}),
            cat({at(0, on(3)), at(240, on(5)), at(240, on(6)), at(0, eot())})}),
       {{0, Ch, 0x90, 1, 100, {}},
        {0, Ch, 0x90, 2, 100, {}},
        {1, Ch, 0x90, 3, 100, {}},
        {1, Ch, 0x90, 5, 100, {}},
        {0, Ch, 0x90, 4, 100, {}},
        {1, Ch, 0x90, 6, 100, {}}}},
      {"AlienChunksSkipped",
       cat({header(1, 2, 96), chunk("XFIH", {1, 2, 3}), mtrk(cat({at(0, on(1)), at(0, eot())})),
            chunk("MTrX", {0x90, 2, 3}), mtrk(cat({at(0, on(2)), at(0, eot())}))}),
       {{0, Ch, 0x90, 1, 100, {}}, {1, Ch, 0x90, 2, 100, {}}}},
  };
}

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, Events) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(decode(parse(c.file)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Smf, Decode, ::testing::ValuesIn(decodeCases()), caseName);

// ---- merge order ------------------------------------------------------------

// Tracks whose events interleave: track t's i-th event is a note-on with key
// t and velocity i + 1, a pseudo-random 0..`spread` ticks after its last, so
// that times tie and overtake each other across the tracks.
Bytes interleavedTracks(int tracks, int eventsPerTrack, std::uint32_t spread, std::uint32_t seed) {
  // Key and velocity are MIDI data bytes, so `tracks` may be at most 128 and `eventsPerTrack` at
  // most 127. Beyond that the value would read as a status byte and the reader would stop the
  // track.
  std::vector<Bytes> bodies;
  for (int t = 0; t < tracks; ++t) {
    Bytes body;
    for (int i = 0; i < eventsPerTrack; ++i) {
      // A linear congruential generator; the unsigned product wraps modulo 2^32 by definition, so
      // a seed gives the same file on any platform. The state carries on from track to track,
      // which keeps the tracks from being copies of one another.
      seed = seed * 1664525u + 1013904223u;
      // The low bits of such a generator repeat after short periods, so the delta comes from the
      // upper 16. The + 1 lets `spread` itself occur: with a spread of 3 the deltas are 0, 1, 2 or
      // 3.
      body = cat(
          {body, at((seed >> 16) % (spread + 1), on(static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(i + 1)))});
    }
    bodies.push_back(cat({body, at(0, eot())}));
  }
  // Format 1 makes the tracks play together; as format 2 they would follow one another and nothing
  // would have to be merged.
  return smf(1, 96, bodies);
}

struct MergeCase {
  const char* name;
  int tracks;
  int eventsPerTrack;
  // The smaller the spread, the more events share a tick. At 1 the deltas are just 0 and 1, so
  // ties dominate; at 200 they are rare.
  std::uint32_t spread;
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeOrder : public ::testing::TestWithParam<MergeCase> {};

// Every event comes out once, by time, then track, then as it stands in its
// track.
TEST_P(MergeOrder, EventsComeOutByTimeThenTrackThenPosition) {
  const MergeCase& c = GetParam();
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Song s = parse(interleavedTracks(c.tracks, c.eventsPerTrack, c.spread, seed));
    // Together with the velocity check below this proves that nothing is lost or doubled: no track
    // holds a velocity above eventsPerTrack, so the total is reached just when each track has
    // delivered its full run.
    ASSERT_EQ(s.events.size(), static_cast<std::size_t>(c.tracks * c.eventsPerTrack));
    // The velocity expected next from each track; interleavedTracks() starts them at 1.
    std::vector<int> next(c.tracks, 1);
    for (std::size_t i = 0; i < s.events.size(); ++i) {
      const Event& e = s.events[i];
      // The key was written as the track's number, so this shows that the event is credited to the
      // track it came from. It also has to hold before e.track is used as an index below.
      ASSERT_EQ(e.data1, e.track);
      ASSERT_EQ(e.data2, next[e.track]++) << "event " << i << " of track " << e.track;
      if (i == 0) continue;
      const Event& before = s.events[i - 1];
      // Equal track numbers are allowed at equal times because a delta may be 0; the velocity
      // check covers the order inside a track. Comparing microseconds is as good as comparing
      // ticks here: at 96 per quarter a tick lasts about 5208 us, so different ticks cannot round
      // to the same time.
      ASSERT_TRUE(before.timeUs < e.timeUs || (before.timeUs == e.timeUs && before.track <= e.track))
          << "event " << i << ": track " << e.track << " at " << e.timeUs << " us after track " << before.track
          << " at " << before.timeUs << " us";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Smf, MergeOrder,
                         ::testing::ValuesIn(std::vector<MergeCase>{
                             {"ThreeTracks", 3, 40, 3},
                             {"FourTracks", 4, 40, 5},
                             {"FiveTracksManyTies", 5, 40, 1},
                             {"SeventeenTracks", 17, 30, 8},
                             {"HundredTracksSparse", 100, 10, 200},
                         }),
                         caseName);

// ---- note detection --------------------------------------------------------

struct NotesCase {
  const char* name;
  // Holds its own end-of-track, since the test wraps it in nothing more than a header and a track
  // chunk.
  Bytes body;
  // A note-on with velocity 0 is a note-off in MIDI and does not count. In RunningNoteOn the first
  // note has velocity 0, and the bare {61, 1} after it, read under running status, makes the
  // answer true.
  bool hasNotes;
};
void PrintTo(const NotesCase& c, std::ostream* os) { *os << c.name; }

class Notes : public ::testing::TestWithParam<NotesCase> {};

TEST_P(Notes, HasNotes) {
  const NotesCase& c = GetParam();
  Song s = parse(smf(0, 480, {c.body}));
  EXPECT_EQ(s.info.hasNotes, c.hasNotes);
  EXPECT_EQ(s.info.lengthUs, 1'000'000);  // every fixture ends at 2 quarters, notes or not
}

INSTANTIATE_TEST_SUITE_P(Smf, Notes,
                         ::testing::ValuesIn(std::vector<NotesCase>{
                             {"NoteOn", cat({at(0, on(60)), at(960, eot())}), true},
                             {"RunningNoteOn", cat({at(0, on(60, 0)), at(0, {61, 1}), at(960, eot())}), true},
                             {"NoteOnVelocityZeroOnly", cat({at(0, on(60, 0)), at(960, eot())}), false},
                             {"NoteOffOnly", cat({at(0, off(60)), at(960, eot())}), false},
                             {"TempoAndMetaOnly", cat({at(0, tempo(500000)), at(0, text()), at(960, eot())}), false},
                         }),
                         caseName);

// ---- malformed and unusual files -------------------------------------------

struct MalformedCase {
  const char* name;
  Bytes file;
  const char* error;  // nullptr: the file opens
  // What the readable part of the file yields. When `error` is set this and `events` are not
  // looked at; the rows put 0 there.
  std::int64_t lengthUs;
  std::size_t events;
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

std::vector<MalformedCase> malformedCases() {
  // Has no end-of-track of its own, so a row can append a damaged event straight after two good
  // ones and expect those two to survive. 960 ticks at 480 per quarter and the default 120 bpm
  // make the 1 s.
  const Bytes note = cat({at(0, on(60)), at(960, off(60))});  // 2 events, ends at 1 s
  const Bytes validTrack = cat({note, at(0, eot())});
  // 14 bytes of header, 8 of track chunk header and 13 of events. The hand-built RIFF size below
  // adds 12 to it: 4 for "RMID" and 8 for the data chunk's header.
  const Bytes song = simpleSong();  // odd-sized (35 bytes), so RMI data chunks need a pad byte
  // A bad header or container refuses the file with a message, while a damaged track is kept up to
  // its last whole event. The delta in front of the damaged event does not count: a stray 0xF2 960
  // ticks after the notes leaves the length at 1 s, not 2. The delta of an end-of-track does
  // count, so a track with nothing but that at tick 1920 lasts 2 s. Chunk sizes that run past the
  // end of the file are cut to what is there.
  return {
      {"Empty", {}, "the file is empty", 0, 0},
      {"NoMThd", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'}, "it is not a MIDI file",
       0, 0},
      {"RiffNotRmid", cat({id("RIFF"), le32(4), id("WAVE")}), "it is not a MIDI file", 0, 0},
      {"MThdTruncated", cat({id("MThd"), be32(6), be16(0), be16(1)}), "the file is truncated", 0, 0},
      {"CutInsideMThdId", Bytes{'M', 'T'}, "the file is truncated", 0, 0},
      {"HeaderWithoutChunks", header(0, 1, 480), "the file is truncated", 0, 0},
      {"MThdLengthTooShort", cat({id("MThd"), be32(4), be16(0), be16(1), be16(96), mtrk(validTrack)}),
       "invalid MIDI header length 4", 0, 0},
      {"LongerMThdExtraBytesSkipped",
       cat({id("MThd"), be32(8), be16(0), be16(1), be16(480), Bytes{0xAA, 0xBB}, mtrk(validTrack)}), nullptr, 1'000'000,
       2},
      {"PpqnZero", smf(0, 0, {validTrack}), "invalid MIDI division 0 ticks per quarter", 0, 0},
      {"SmpteZeroTicksPerFrame", smf(0, 0xE700, {validTrack}), "invalid SMPTE division 0 ticks per frame", 0, 0},
      {"SmpteBadFrameRate", smf(0, 0xE928, {validTrack}), "invalid SMPTE frame rate 23", 0, 0},
      {"Format3", smf(3, 480, {validTrack}), "unsupported MIDI file format 3", 0, 0},
      {"ZeroTracks", header(0, 0, 480), "the MIDI file has no tracks", 0, 0},
      {"ZeroTracksDeclaredWithTrackPresent", cat({header(1, 0, 480), mtrk(validTrack)}), "the MIDI file has no tracks",
       0, 0},
      {"NoMTrkChunk", cat({header(0, 1, 480), chunk("XXXX", validTrack)}),
       "the MIDI file has no tracks (no MTrk chunk)", 0, 0},
      {"FewerTracksThanDeclared", cat({header(1, 3, 480), mtrk(validTrack)}), nullptr, 1'000'000, 2},
      {"TracksBeyondDeclaredCountIgnored",
       cat({header(1, 1, 480), mtrk(validTrack), mtrk(cat({at(4800, on(1)), at(0, eot())}))}), nullptr, 1'000'000, 2},
      {"TrackLengthPastEndOfFile", cat({header(0, 1, 480), id("MTrk"), be32(1000), note}), nullptr, 1'000'000, 2},
      {"TrackCutInsideEvent", cat({header(0, 1, 480), id("MTrk"), be32(1000), at(0, on(60)), at(960, {0x80, 60})}),
       nullptr, 0, 1},
      {"TrackCutInsideDelta", cat({header(0, 1, 480), id("MTrk"), be32(1000), note, Bytes{0x83}}), nullptr, 1'000'000,
       2},
      {"TrackChunkHeaderCut", cat({header(1, 2, 480), mtrk(validTrack), id("MTrk"), Bytes{0, 0}}), nullptr, 1'000'000,
       2},
      {"MissingEndOfTrack", smf(0, 480, {note}), nullptr, 1'000'000, 2},
      {"DataAfterEndOfTrackIgnored", smf(0, 480, {cat({note, at(0, eot()), at(960, on(61))})}), nullptr, 1'000'000, 2},
      {"FiveByteVlqStopsTrack", smf(0, 480, {cat({note, Bytes{0x81, 0x80, 0x80, 0x80, 0x00}, on(62), at(0, eot())})}),
       nullptr, 1'000'000, 2},
      {"FiveByteSysExLengthStopsTrack",
       smf(0, 480, {cat({note, at(0, {0xF0, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00}), at(0, eot())})}), nullptr, 1'000'000,
       2},
      {"HugeDeltas", smf(0, 480, {cat({at(0x0FFFFFFF, on(60)), at(0x0FFFFFFF, off(60)), at(0, eot())})}), nullptr,
       559'240'531'250, 2},
      {"TickBeyond2Pow40StopsTrack", smf(0, 480, {cat({repeat(at(0x0FFFFFFF, text()), 4097), at(0, eot())})}), nullptr,
       1'145'324'608'000'000, 4096},
      {"DataByteWithoutRunningStatus", smf(0, 480, {cat({at(0, text()), at(960, {60, 100}), at(0, eot())})}), nullptr,
       0, 1},
      {"SystemCommonByteStopsTrack", smf(0, 480, {cat({note, at(960, {0xF2, 0x00, 0x00}), at(0, eot())})}), nullptr,
       1'000'000, 2},
      {"RealTimeByteStopsTrack", smf(0, 480, {cat({note, at(960, {0xF8}), at(0, eot())})}), nullptr, 1'000'000, 2},
      {"StatusByteAsDataStopsTrack", smf(0, 480, {cat({note, at(960, {0x90, 60, 0x90}), at(0, eot())})}), nullptr,
       1'000'000, 2},
      {"SysExLongerThanTrackStopsTrack", smf(0, 480, {cat({note, at(960, {0xF0, 0x7F, 0x01})})}), nullptr, 1'000'000,
       2},
      {"MetaLongerThanTrackStopsTrack", smf(0, 480, {cat({note, at(960, {0xFF, 0x01, 0x10, 'a'})})}), nullptr,
       1'000'000, 2},
      {"MetaTypeMissingStopsTrack", smf(0, 480, {cat({note, at(960, {0xFF})})}), nullptr, 1'000'000, 2},
      {"OnlyEndOfTrackOpensWithItsLength", smf(0, 480, {at(1920, eot())}), nullptr, 2'000'000, 0},
      {"EmptyTrackChunk", smf(0, 480, {Bytes{}}), nullptr, 0, 0},
      {"RmiPlain", rmid({riffChunk("data", simpleSong())}), nullptr, 1'000'000, 2},
      {"RmiListBeforeData", rmid({listInfo(), riffChunk("data", simpleSong())}), nullptr, 1'000'000, 2},
      {"RmiOddChunkWithPadByte", rmid({riffChunk("DISP", {1, 0, 0}), riffChunk("data", simpleSong())}), nullptr,
       1'000'000, 2},
      {"RmiOddDataChunkWithoutFinalPad",
       cat({id("RIFF"), le32(static_cast<std::uint32_t>(12 + song.size())), id("RMID"), id("data"),
            le32(static_cast<std::uint32_t>(song.size())), song}),
       nullptr, 1'000'000, 2},
      {"RmiDataChunkSizePastEnd", cat({id("RIFF"), le32(0), id("RMID"), id("data"), le32(100000), simpleSong()}),
       nullptr, 1'000'000, 2},
      {"RmiWithoutDataChunk", rmid({listInfo(), riffChunk("DISP", {1, 0, 0})}), "the RMI file has no data chunk", 0, 0},
      {"RmiDataWithoutMThd", rmid({riffChunk("data", {'M', 'T', 'r', 'k', 0, 0, 0, 0})}),
       "the RMI file's data chunk does not hold a MIDI file", 0, 0},
      {"RiffTooShort", cat({id("RIFF"), le32(4)}), "the file is truncated", 0, 0},
  };
}

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, Outcome) {
  const MalformedCase& c = GetParam();
  if (c.error) {
    try {
      parse(c.file);
      // Reached if the file opened after all. An exception of another type passes the handler
      // below, and gtest reports it as a failure itself.
      ADD_FAILURE() << "expected \"" << c.error << "\"";
    } catch (const MidiError& e) {
      // Compares the text, not the pointers; messages must match to the letter, with the offending
      // number in them.
      EXPECT_STREQ(e.what(), c.error);
    }
    return;
  }
  // parse() also checks the announced counts, so a track that stops early must not leave events it
  // dropped in the totals.
  Song s = parse(c.file);
  EXPECT_EQ(s.info.lengthUs, c.lengthUs);
  EXPECT_EQ(s.events.size(), c.events);
}

// The limits, at one past each: two bytes a program change with running
// status, seven a tempo change.
TEST(SmfLimits, FilesPastTheLimitsAreRefused) {
  const struct {
    const char* name;
    // Both files are built before the loop starts and sit in memory together, about 16 MB and 7
    // MB. The first holds one full program change and 8'000'000 short ones, one event too many.
    // The second has 1'048'577 tempo changes, far below the event limit, so it can fail just on
    // its own limit.
    Bytes file;
    const char* error;
  } cases[] = {
      {"events", smf(0, 480, {cat({at(0, {0xC0, 1}), repeat(at(0, {1}), 8'000'000)})}),
       "the MIDI file has too many events (more than 8000000)"},
      {"tempo changes", smf(0, 480, {repeat(at(0, tempo(500000)), (1 << 20) + 1)}),
       "the MIDI file has too many tempo changes (more than 1048576)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The result is dropped, as a file past a limit has to throw rather than come back
      // shortened.
      parse(c.file);
      ADD_FAILURE() << "opened";
    } catch (const MidiError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// gtest joins this to the Malformed tests by the suite's name, so it may stand apart from them.
// The table is built when the tests are registered, before any of them runs.
INSTANTIATE_TEST_SUITE_P(Smf, Malformed, ::testing::ValuesIn(malformedCases()), caseName);

}  // namespace
}  // namespace qep::test

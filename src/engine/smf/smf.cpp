#include "smf/smf.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qep::midi {

namespace {

// 128-bit arithmetic keeps tick * tempo products exact (2^40 ticks times a
// 24-bit tempo does not fit in 64 bits).
__extension__ typedef __int128 Int128;

// Ticks stay below this (a tempo change packs its tick in 40 bits).
constexpr std::int64_t kMaxTick = std::int64_t{1} << 40;
constexpr std::uint32_t kDefaultTempo = 500000;  // 120 bpm

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}
bool isId(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Whether the whole image is the start of one of the four-character ids.
bool isCutId(const std::uint8_t* data, std::size_t size) {
  return size < 4 && (std::memcmp(data, "MThd", size) == 0 || std::memcmp(data, "RIFF", size) == 0);
}

std::int64_t saturatedQuotient(Int128 num, Int128 den) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Most quotients fit in 64 bits, where division is many times faster.
  if (num >= 0 && num <= kMax && den <= kMax) return static_cast<std::int64_t>(num) / static_cast<std::int64_t>(den);
  const Int128 q = num / den;
  return q > kMax ? kMax : static_cast<std::int64_t>(q);
}

// Reads a variable-length quantity of at most 4 bytes. Returns false when
// the data runs out or a 4th byte still has the continuation bit set.
bool readVlq(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (p == end) return false;
    std::uint8_t b = *p++;
    value = value << 7 | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return false;
}

struct Span {
  const std::uint8_t* data;
  std::size_t size;
};

// Finds the Standard MIDI File inside an optional RIFF RMID wrapper.
Span unwrapRiff(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || !isId(data, "RIFF")) return {data, size};
  if (size < 12) throw MidiError("the file is truncated");
  if (!isId(data + 8, "RMID")) throw MidiError("it is not a MIDI file");
  // The outer RIFF size is often wrong in circulating files, so the walk
  // goes by the bytes actually present rather than by that field.
  const std::uint8_t* end = data + size;
  const std::uint8_t* p = data + 12;
  while (end - p >= 8) {
    const std::uint8_t* id = p;
    std::size_t len = le32(p + 4);
    p += 8;
    std::size_t avail = static_cast<std::size_t>(end - p);
    // A chunk that claims more than remains is truncated: use what is there.
    std::size_t clen = std::min(len, avail);
    if (isId(id, "data")) {
      if (clen < 4 || !isId(p, "MThd")) throw MidiError("the RMI file's data chunk does not hold a MIDI file");
      return {p, clen};
    }
    // LIST/INFO, DISP and anything else is skipped; odd sizes carry a pad byte.
    p += clen;
    if ((len & 1) && p < end) ++p;
  }
  throw MidiError("the RMI file has no data chunk");
}

// A tempo change packed in 64 bits: its tick (below 2^40) above its tempo
// (below 2^24).
using PackedTempo = std::uint64_t;
constexpr PackedTempo packTempo(std::int64_t tick, std::uint32_t tempo) {
  return static_cast<PackedTempo>(tick) << 24 | tempo;
}
constexpr std::int64_t tickOf(PackedTempo p) { return static_cast<std::int64_t>(p >> 24); }
constexpr std::uint32_t tempoOf(PackedTempo p) { return static_cast<std::uint32_t>(p & 0xFFFFFF); }

// A piecewise-linear tick -> time map over tempo changes in tick order, one
// per tick, with 120 bpm before the first. Each change also has the exact
// time it starts at as a numerator over PPQN (microseconds * PPQN), so no
// rounding accumulates across changes; below 2^40 ticks and 2^24 us per
// quarter it fits 64 bits.
class TempoMap {
 public:
  TempoMap() = default;
  TempoMap(const PackedTempo* changes, const std::uint64_t* starts, std::size_t count)
      : changes_(changes), starts_(starts), count_(count) {}

  // The start numerators for `count` changes.
  static void fillStarts(const PackedTempo* changes, std::uint64_t* starts, std::size_t count) {
    std::int64_t tick = 0;
    std::uint64_t tempo = kDefaultTempo, num = 0;
    for (std::size_t i = 0; i < count; ++i) {
      num += static_cast<std::uint64_t>(tickOf(changes[i]) - tick) * tempo;
      starts[i] = num;
      tick = tickOf(changes[i]);
      tempo = tempoOf(changes[i]);
    }
  }

  // Time numerator (microseconds * PPQN) at `tick`. `hint` (start it at 0)
  // is how many changes the last query had passed: a query at or after the
  // last one gallops forward from there, so a track's queries cost the log
  // of the changes between them rather than of the whole map; an earlier
  // one searches from the start.
  std::uint64_t numAt(std::int64_t tick, std::size_t& hint, std::uint64_t& probes) const {
    std::size_t passed = hint;
    if (passed > count_ || (passed > 0 && tickOf(changes_[passed - 1]) > tick)) passed = 0;
    // Changes below `passed` are at or before `tick`. Gallop: probe 1, 2,
    // 4, ... changes further on until one is past it...
    std::size_t stride = 1;
    while (passed + stride <= count_ && (++probes, tickOf(changes_[passed + stride - 1]) <= tick)) {
      passed += stride;
      stride *= 2;
    }
    // ...then search between: changes at or above `limit` are past it.
    std::size_t limit = std::min(count_, passed + stride - 1);
    while (passed < limit) {
      ++probes;
      const std::size_t mid = passed + (limit - passed) / 2;
      if (tickOf(changes_[mid]) <= tick) {
        passed = mid + 1;
      } else {
        limit = mid;
      }
    }
    hint = passed;
    if (passed == 0) return static_cast<std::uint64_t>(tick) * kDefaultTempo;
    const PackedTempo last = changes_[passed - 1];
    return starts_[passed - 1] + static_cast<std::uint64_t>(tick - tickOf(last)) * tempoOf(last);
  }

 private:
  const PackedTempo* changes_ = nullptr;
  const std::uint64_t* starts_ = nullptr;
  std::size_t count_ = 0;
};

// Decodes one MTrk body an event at a time. Any corruption ends the track
// at its last good event. Both passes decode through this class, so both
// see the same events and the same end.
class TrackCursor {
 public:
  TrackCursor(const std::uint8_t* begin, const std::uint8_t* end, std::uint16_t index)
      : p_(begin), end_(end), index_(index) {}

  // The next event with its tick (relative to the track), or false at the
  // track's end. Tempo metas that carry no usable tempo are skipped.
  bool next(Event& e) {
    while (p_ < end_) {
      ++decoded_;
      std::uint32_t delta;
      if (!readVlq(p_, end_, delta)) break;  // truncated or over-long delta
      const std::int64_t t = tick_ + delta;
      if (t >= kMaxTick) break;  // absurd position (and past what a packed tempo change holds): corrupt
      if (p_ == end_) break;
      e = Event{};
      e.tick = t;
      e.track = index_;
      std::uint8_t status = *p_;
      if (status < 0x80) {
        if (!running_) break;  // data byte with no status to run on
        status = running_;
      } else {
        ++p_;
      }
      const Outcome outcome = decode(status, e);
      if (outcome == Outcome::Corrupt) break;
      tick_ = t;
      if (outcome == Outcome::EndOfTrack) break;
      if (outcome == Outcome::Event) return true;
    }
    p_ = end_;
    return false;
  }

  // The tick of the last good event, or of the end-of-track event.
  std::int64_t tick() const { return tick_; }
  // Events decoded so far, skipped ones and the end of the track included.
  std::uint64_t decoded() const { return decoded_; }

 private:
  enum class Outcome { Event, Skipped, EndOfTrack, Corrupt };

  // Decodes the message after its status byte.
  Outcome decode(std::uint8_t status, Event& e) {
    if (status < 0xF0) {
      const int n = (status & 0xE0) == 0xC0 ? 1 : 2;  // Cx and Dx carry one data byte
      if (end_ - p_ < n) return Outcome::Corrupt;
      if (p_[0] & 0x80 || (n == 2 && p_[1] & 0x80)) return Outcome::Corrupt;
      // Running status survives meta and SysEx events: the format says they
      // cancel it, but real files rely on it and players keep it.
      running_ = status;
      e.kind = EventKind::Channel;
      e.status = status;
      e.data1 = p_[0];
      e.data2 = n == 2 ? p_[1] : 0;
      p_ += n;
      return Outcome::Event;
    }
    if (status == 0xF0 || status == 0xF7) {
      std::uint32_t len;
      if (!readVlq(p_, end_, len) || len > static_cast<std::size_t>(end_ - p_)) return Outcome::Corrupt;
      const std::uint8_t* payload = p_;
      p_ += len;
      // F0 packets are handed out without the closing F7 so they can go to
      // a synth's SysEx call as they are; F7 packets (continuations or
      // escaped raw bytes) verbatim.
      if (status == 0xF0 && len > 0 && payload[len - 1] == 0xF7) --len;
      e.kind = EventKind::SysEx;
      e.status = status;
      e.payload = payload;
      e.length = len;
      return Outcome::Event;
    }
    if (status != 0xFF) return Outcome::Corrupt;  // system common / real-time bytes do not belong in a file
    if (p_ == end_) return Outcome::Corrupt;
    const std::uint8_t type = *p_++;
    std::uint32_t len;
    if (!readVlq(p_, end_, len) || len > static_cast<std::size_t>(end_ - p_)) return Outcome::Corrupt;
    const std::uint8_t* payload = p_;
    p_ += len;
    // End of track only sets the length; anything after it in the chunk is
    // ignored.
    if (type == 0x2F) return Outcome::EndOfTrack;
    e.status = 0xFF;
    e.data1 = type;
    if (type == 0x51) {
      // A tempo meta that is not 3 bytes long, or a zero tempo, has no
      // usable meaning and is dropped.
      const std::uint32_t tempo = len == 3 ? static_cast<std::uint32_t>(payload[0]) << 16 |
                                                 static_cast<std::uint32_t>(payload[1]) << 8 | payload[2]
                                           : 0;
      if (tempo == 0) return Outcome::Skipped;
      e.kind = EventKind::Tempo;
      e.tempo = tempo;
      return Outcome::Event;
    }
    e.kind = EventKind::Meta;
    e.payload = payload;
    e.length = len;
    return Outcome::Event;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint16_t index_;
  std::int64_t tick_ = 0;
  std::uint64_t decoded_ = 0;
  std::uint8_t running_ = 0;
};

struct TrackBody {
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

// How a track's ticks become times: through a tempo map (PPQN) or at a
// fixed rate (SMPTE), after the tracks before it (format 2).
struct TrackClock {
  TempoMap map;                 // empty for SMPTE timing
  Int128 offsetNum = 0;         // PPQN format 2: where the track starts
  std::int64_t offsetTick = 0;  // format 2: the ticks of the tracks before
  std::size_t hint = 0;         // for the merge's queries, in tick order
};

// A binary min-heap of the tracks' next events by (time, track). Replacing
// the top with the same track's next event costs one sift-down, and none
// when that track stays first, as it does through runs of its events.
class MergeHeap {
 public:
  struct Head {
    std::int64_t timeUs;
    std::uint16_t track;
    bool operator<(const Head& o) const { return timeUs != o.timeUs ? timeUs < o.timeUs : track < o.track; }
  };

  explicit MergeHeap(std::uint64_t& levels) : levels_(levels) {}

  void reserve(std::size_t n) { heads_.reserve(n); }
  bool empty() const { return heads_.empty(); }
  const Head& top() const { return heads_.front(); }

  void push(const Head& h) {
    heads_.push_back(h);
    for (std::size_t i = heads_.size() - 1; i > 0 && heads_[i] < heads_[(i - 1) / 2]; i = (i - 1) / 2) {
      ++levels_;
      std::swap(heads_[i], heads_[(i - 1) / 2]);
    }
  }
  void replaceTop(const Head& h) {
    heads_.front() = h;
    siftDown();
  }
  void popTop() {
    heads_.front() = heads_.back();
    heads_.pop_back();
    siftDown();
  }

 private:
  void siftDown() {
    const std::size_t n = heads_.size();
    for (std::size_t i = 0;;) {
      ++levels_;
      std::size_t least = i;
      const std::size_t left = 2 * i + 1;
      if (left < n && heads_[left] < heads_[least]) least = left;
      if (left + 1 < n && heads_[left + 1] < heads_[least]) least = left + 1;
      if (least == i) return;
      std::swap(heads_[i], heads_[least]);
      i = least;
    }
  }

  std::vector<Head> heads_;
  std::uint64_t& levels_;
};

class Reader {
 public:
  FileInfo read(const std::uint8_t* data, std::size_t size, EventSink& sink) {
    readStructure(data, size);
    scanTracks();
    buildClocks();
    sink.begin(info_);
    merge(sink);
    return info_;
  }

  const ReadCost& cost() const { return cost_; }

 private:
  // The header and the track chunks.
  void readStructure(const std::uint8_t* data, std::size_t size) {
    if (size == 0) throw MidiError("the file is empty");
    if (size > kMaxFileBytes)
      throw MidiError("the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB");
    if (isCutId(data, size)) throw MidiError("the file is truncated");
    Span smf = unwrapRiff(data, size);
    const std::uint8_t* p = smf.data;
    const std::uint8_t* end = smf.data + smf.size;

    if (smf.size < 4 || !isId(p, "MThd")) throw MidiError("it is not a MIDI file");
    if (smf.size < 14) throw MidiError("the file is truncated");
    std::uint32_t headerLen = be32(p + 4);
    if (headerLen < 6) throw MidiError("invalid MIDI header length " + std::to_string(headerLen));
    int format = be16(p + 8);
    unsigned ntracks = be16(p + 10);
    std::uint16_t rawDivision = be16(p + 12);
    if (format > 2) throw MidiError("unsupported MIDI file format " + std::to_string(format));
    parseDivision(rawDivision);
    if (ntracks == 0) throw MidiError("the MIDI file has no tracks");
    info_.format = format;
    info_.division = static_cast<std::int16_t>(rawDivision);

    // Extra header bytes (a longer MThd) are skipped.
    p += 8 + std::min<std::size_t>(headerLen, static_cast<std::size_t>(end - p) - 8);
    if (end - p < 8) throw MidiError("the file is truncated");

    // Chunk types other than MTrk are skipped; at most the declared number
    // of tracks is read, and a short file simply yields fewer tracks.
    while (end - p >= 8 && tracks_.size() < ntracks) {
      ++cost_.decoded;
      const std::uint8_t* id = p;
      std::size_t len = be32(p + 4);
      p += 8;
      // A truncated chunk: read what is there.
      std::size_t clen = std::min(len, static_cast<std::size_t>(end - p));
      if (isId(id, "MTrk")) tracks_.push_back({p, p + clen});
      p += clen;
    }
    if (tracks_.empty()) throw MidiError("the MIDI file has no tracks (no MTrk chunk)");
  }

  void parseDivision(std::uint16_t raw) {
    if (!(raw & 0x8000)) {
      if (raw == 0) throw MidiError("invalid MIDI division 0 ticks per quarter");
      ppqn_ = raw;
      return;
    }
    int fps = static_cast<std::int8_t>(raw >> 8);
    const unsigned tpf = raw & 0xFF;
    switch (fps) {
      case -24:
        smpteNum_ = 1'000'000;
        smpteDen_ = 24;
        break;
      case -25:
        smpteNum_ = 1'000'000;
        smpteDen_ = 25;
        break;
      // 29.97 fps drop frame: the frame rate is 30000/1001.
      case -29:
        smpteNum_ = Int128{1'000'000} * 1001;
        smpteDen_ = 30000;
        break;
      case -30:
        smpteNum_ = 1'000'000;
        smpteDen_ = 30;
        break;
      default: throw MidiError("invalid SMPTE frame rate " + std::to_string(-fps));
    }
    if (tpf == 0) throw MidiError("invalid SMPTE division 0 ticks per frame");
    smpteDen_ *= tpf;
  }

  // The first pass: counts, notes, tempo changes and each track's end.
  void scanTracks() {
    endTicks_.reserve(tracks_.size());
    trackTempos_.reserve(tracks_.size() + 1);
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
      trackTempos_.push_back(static_cast<std::uint32_t>(tempos_.size()));
      TrackCursor cursor(tracks_[k].begin, tracks_[k].end, static_cast<std::uint16_t>(k));
      Event e;
      while (cursor.next(e)) {
        if (++info_.events > kMaxEvents) {
          cost_.decoded += cursor.decoded();
          throw MidiError("the MIDI file has too many events (more than " + std::to_string(kMaxEvents) + ")");
        }
        switch (e.kind) {
          case EventKind::Channel:
            ++info_.channelEvents;
            if ((e.status & 0xF0) == 0x90 && e.data2 > 0) info_.hasNotes = true;
            break;
          case EventKind::SysEx:
            if (e.status == 0xF0) {
              ++info_.sysexEvents;
              info_.sysexBytes += e.length;
            }
            break;
          case EventKind::Tempo:
            if (tempos_.size() == kMaxTempoChanges) {
              cost_.decoded += cursor.decoded();
              throw MidiError("the MIDI file has too many tempo changes (more than " +
                              std::to_string(kMaxTempoChanges) + ")");
            }
            tempos_.push_back(packTempo(e.tick, e.tempo));
            break;
          case EventKind::Meta: break;
        }
      }
      cost_.decoded += cursor.decoded();
      endTicks_.push_back(cursor.tick());
    }
    trackTempos_.push_back(static_cast<std::uint32_t>(tempos_.size()));
    info_.tempoChanges = tempos_.size();
  }

  // Tempo maps, where each track starts, and the length.
  void buildClocks() {
    clocks_.resize(tracks_.size());
    if (ppqn_ == 0) {
      // SMPTE: a fixed tick length; tempo events do not affect timing.
      // Format 2 tracks follow one another, so their ticks are offset.
      std::int64_t offset = 0;
      for (std::size_t k = 0; k < tracks_.size(); ++k) {
        clocks_[k].offsetTick = offset;
        info_.lengthUs = std::max(info_.lengthUs, smpteTime(offset + endTicks_[k]));
        if (info_.format == 2) offset += endTicks_[k];
      }
      return;
    }
    if (info_.format != 2) {
      // One tempo map shared by every track. Each track's changes come in
      // tick order, so the sort has work only when several tracks have
      // some; stable_sort keeps the (track, position) order of changes at
      // the same tick, of which the last wins.
      const auto byTick = [this](PackedTempo a, PackedTempo b) {
        ++cost_.sortComparisons;
        return tickOf(a) < tickOf(b);
      };
      if (!std::is_sorted(tempos_.begin(), tempos_.end(), byTick))
        std::stable_sort(tempos_.begin(), tempos_.end(), byTick);
      const TempoMap map = buildMap(0, tempos_.size());
      std::size_t hint = 0;
      for (std::size_t k = 0; k < tracks_.size(); ++k) {
        clocks_[k].map = map;
        // Tracks end in any order: each query searches on its own.
        hint = 0;
        info_.lengthUs = std::max(info_.lengthUs, timeAt(map, 0, endTicks_[k], hint));
      }
      return;
    }
    // Format 2: independent sequences played back to back, each with its
    // own tempo map starting at 120 bpm. The start of each track is kept as
    // an exact numerator so no rounding accumulates between tracks.
    Int128 offsetNum = 0;
    std::int64_t offsetTick = 0;
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
      const TempoMap map = buildMap(trackTempos_[k], trackTempos_[k + 1]);
      clocks_[k].map = map;
      clocks_[k].offsetNum = offsetNum;
      clocks_[k].offsetTick = offsetTick;
      std::size_t hint = 0;
      offsetNum += map.numAt(endTicks_[k], hint, cost_.tempoProbes);
      offsetTick += endTicks_[k];
    }
    info_.lengthUs = saturatedQuotient(offsetNum, ppqn_);
  }

  // Makes the changes tempos_[first, last) (in tick order) into a map, in
  // place: of several changes at one tick only the last stays. The maps are
  // built in order, each after the one before in tempos_.
  TempoMap buildMap(std::size_t first, std::size_t last) {
    const std::size_t begin = mapped_;
    for (std::size_t i = first; i < last; ++i) {
      if (mapped_ > begin && tickOf(tempos_[mapped_ - 1]) == tickOf(tempos_[i])) {
        tempos_[mapped_ - 1] = tempos_[i];
      } else {
        tempos_[mapped_++] = tempos_[i];
      }
    }
    if (starts_.empty()) starts_.resize(tempos_.size());
    TempoMap::fillStarts(tempos_.data() + begin, starts_.data() + begin, mapped_ - begin);
    return TempoMap(tempos_.data() + begin, starts_.data() + begin, mapped_ - begin);
  }

  std::int64_t smpteTime(std::int64_t tick) const {
    return saturatedQuotient(static_cast<Int128>(tick) * smpteNum_, smpteDen_);
  }

  std::int64_t timeAt(const TempoMap& map, Int128 offsetNum, std::int64_t tick, std::size_t& hint) {
    return saturatedQuotient(offsetNum + map.numAt(tick, hint, cost_.tempoProbes), ppqn_);
  }

  // The time of a tick of a track (relative to the track).
  std::int64_t timeOf(TrackClock& clock, std::int64_t tick) {
    if (ppqn_ == 0) return smpteTime(clock.offsetTick + tick);
    return timeAt(clock.map, clock.offsetNum, tick, clock.hint);
  }

  // The second pass: every track's events, merged by time, then track.
  void merge(EventSink& sink) {
    std::vector<TrackCursor> cursors;
    std::vector<Event> pending(tracks_.size());
    cursors.reserve(tracks_.size());
    MergeHeap heads(cost_.heapLevels);
    heads.reserve(tracks_.size());
    // Decodes track k's next event and its time into `pending`.
    const auto advance = [&](std::size_t k) {
      Event& e = pending[k];
      if (!cursors[k].next(e)) return false;
      e.timeUs = timeOf(clocks_[k], e.tick);
      e.tick += clocks_[k].offsetTick;
      return true;
    };
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
      cursors.emplace_back(tracks_[k].begin, tracks_[k].end, static_cast<std::uint16_t>(k));
      if (advance(k)) heads.push({pending[k].timeUs, pending[k].track});
    }
    while (!heads.empty()) {
      const std::size_t k = heads.top().track;
      sink.event(pending[k]);
      if (advance(k)) {
        heads.replaceTop({pending[k].timeUs, pending[k].track});
      } else {
        heads.popTop();
      }
    }
    for (const TrackCursor& c : cursors) cost_.decoded += c.decoded();
  }

  FileInfo info_;
  ReadCost cost_;
  std::vector<TrackBody> tracks_;
  std::vector<std::int64_t> endTicks_;      // per track: the end-of-track tick, or the last good event's
  std::vector<PackedTempo> tempos_;         // as read, in track order; then the maps
  std::vector<std::uint32_t> trackTempos_;  // where each track's changes begin in tempos_, and the end
  std::vector<std::uint64_t> starts_;       // the maps' start numerators, beside tempos_
  std::size_t mapped_ = 0;                  // the changes in tempos_ made into maps so far
  std::vector<TrackClock> clocks_;
  std::uint32_t ppqn_ = 0;              // 0 for SMPTE timing
  Int128 smpteNum_ = 0, smpteDen_ = 1;  // us per tick = smpteNum_ / smpteDen_
};

}  // namespace

std::int32_t FileInfo::lengthMs() const {
  std::int64_t ms = lengthUs / 1000;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::min(ms, kMax));
}

FileInfo readMidiFile(const std::uint8_t* data, std::size_t size, EventSink& sink, ReadCost* cost) {
  Reader reader;
  try {
    const FileInfo info = reader.read(data, size, sink);
    if (cost != nullptr) *cost = reader.cost();
    return info;
  } catch (...) {
    if (cost != nullptr) *cost = reader.cost();
    throw;
  }
}

}  // namespace qep::midi

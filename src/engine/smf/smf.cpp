#include "smf/smf.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace qep::midi {

namespace {

// 128-bit arithmetic keeps tick * tempo products exact (2^40 ticks times a
// 24-bit tempo does not fit in 64 bits).
__extension__ typedef __int128 Int128;

constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxEvents = 8'000'000;
constexpr std::size_t kMaxBlobBytes = std::size_t{64} << 20;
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

std::int64_t saturatedQuotient(Int128 num, Int128 den) {
  Int128 q = num / den;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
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
  if (size < 12 || !isId(data + 8, "RMID")) throw MidiError("not a MIDI file (RIFF file that is not RMID)");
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
      if (clen < 4 || !isId(p, "MThd")) throw MidiError("RMI data chunk does not hold a Standard MIDI File");
      return {p, clen};
    }
    // LIST/INFO, DISP and anything else is skipped; odd sizes carry a pad byte.
    p += clen;
    if ((len & 1) && p < end) ++p;
  }
  throw MidiError("RMI file has no data chunk");
}

struct TrackRange {
  std::size_t first = 0;  // index of the track's first event in Song::events
  std::size_t count = 0;
  std::int64_t endTick = 0;  // end-of-track tick, or the tick of the last good event
};

struct TempoChange {
  std::int64_t tick;
  std::uint32_t tempo;
};

// Piecewise-linear tick -> time map. Each point stores the exact time of its
// start as a numerator over PPQN, so no rounding accumulates across segments.
class TempoMap {
 public:
  // `changes` must be sorted by tick.
  explicit TempoMap(const std::vector<TempoChange>& changes) {
    points_.push_back({0, kDefaultTempo, 0});
    for (const TempoChange& c : changes) {
      Point& last = points_.back();
      if (c.tick == last.tick) {
        // Several changes at one tick: the last one wins.
        last.tempo = c.tempo;
        continue;
      }
      Int128 num = last.num + static_cast<Int128>(c.tick - last.tick) * last.tempo;
      points_.push_back({c.tick, c.tempo, num});
    }
  }

  // Time numerator (microseconds * PPQN) at `tick`. `hint` speeds up
  // monotonic queries; start it at 0.
  Int128 numAt(std::int64_t tick, std::size_t& hint) const {
    if (hint >= points_.size() || points_[hint].tick > tick) hint = 0;
    while (hint + 1 < points_.size() && points_[hint + 1].tick <= tick) ++hint;
    const Point& p = points_[hint];
    return p.num + static_cast<Int128>(tick - p.tick) * p.tempo;
  }

 private:
  struct Point {
    std::int64_t tick;
    std::uint32_t tempo;
    Int128 num;
  };
  std::vector<Point> points_;
};

class Reader {
 public:
  Song read(const std::uint8_t* data, std::size_t size) {
    if (size == 0) throw MidiError("not a MIDI file (empty file)");
    Span smf = unwrapRiff(data, size);
    const std::uint8_t* p = smf.data;
    const std::uint8_t* end = smf.data + smf.size;

    if (smf.size < 4 || !isId(p, "MThd")) throw MidiError("not a MIDI file (no MThd header)");
    if (smf.size < 14) throw MidiError("truncated MIDI header");
    std::uint32_t headerLen = be32(p + 4);
    if (headerLen < 6) throw MidiError("invalid MIDI header length " + std::to_string(headerLen));
    int format = be16(p + 8);
    unsigned ntracks = be16(p + 10);
    std::uint16_t rawDivision = be16(p + 12);
    if (format > 2) throw MidiError("unsupported MIDI file format " + std::to_string(format));
    parseDivision(rawDivision);
    if (ntracks == 0) throw MidiError("MIDI file has no tracks");
    song_.format = format;
    song_.division = static_cast<std::int16_t>(rawDivision);

    // Extra header bytes (a longer MThd) are skipped.
    p += 8 + std::min<std::size_t>(headerLen, static_cast<std::size_t>(end - p) - 8);

    // Walk the chunks. Chunk types other than MTrk are skipped; at most
    // the declared number of tracks is read, and a short file simply
    // yields fewer tracks.
    while (end - p >= 8 && tracks_.size() < ntracks) {
      const std::uint8_t* id = p;
      std::size_t len = be32(p + 4);
      p += 8;
      std::size_t clen = std::min(len, static_cast<std::size_t>(end - p));  // truncated chunk: read what is there
      if (isId(id, "MTrk")) readTrack(p, p + clen, static_cast<std::uint16_t>(tracks_.size()));
      p += clen;
    }
    if (tracks_.empty()) throw MidiError("MIDI file has no tracks (no MTrk chunk)");

    computeTimes();
    std::stable_sort(song_.events.begin(), song_.events.end(),
                     [](const Event& a, const Event& b) { return a.timeUs < b.timeUs; });
    return std::move(song_);
  }

 private:
  void parseDivision(std::uint16_t raw) {
    if (!(raw & 0x8000)) {
      if (raw == 0) throw MidiError("invalid MIDI division 0 ticks per quarter");
      ppqn_ = raw;
      return;
    }
    int fps = static_cast<std::int8_t>(raw >> 8);
    tpf_ = raw & 0xFF;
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
    if (tpf_ == 0) throw MidiError("invalid SMPTE division 0 ticks per frame");
    smpteDen_ *= tpf_;
  }

  void addEvent(const Event& e) {
    if (song_.events.size() >= kMaxEvents)
      throw MidiError("MIDI file has too many events (more than " + std::to_string(kMaxEvents) + ")");
    song_.events.push_back(e);
  }

  std::uint32_t addPayload(const std::uint8_t* p, std::size_t len) {
    if (song_.blob.size() + len > kMaxBlobBytes)
      throw MidiError("MIDI file has too much SysEx/meta data (more than 64 MiB)");
    std::uint32_t offset = static_cast<std::uint32_t>(song_.blob.size());
    song_.blob.insert(song_.blob.end(), p, p + len);
    return offset;
  }

  // Parses one MTrk body. Any corruption ends the track at its last good
  // event; the events before it are kept.
  void readTrack(const std::uint8_t* p, const std::uint8_t* end, std::uint16_t index) {
    TrackRange range;
    range.first = song_.events.size();
    std::int64_t tick = 0;
    // Running status survives meta and SysEx events: the format says they
    // cancel it, but real files rely on it and players keep it.
    std::uint8_t running = 0;

    while (p < end) {
      std::uint32_t delta;
      if (!readVlq(p, end, delta)) break;  // truncated or over-long delta
      std::int64_t t = tick + delta;
      if (t > kMaxTick) break;  // absurd position: treat as corrupt
      if (p == end) break;

      Event e;
      e.tick = t;
      e.track = index;
      std::uint8_t status = *p;
      if (status < 0x80) {
        if (!running) break;  // data byte with no status to run on
        status = running;
      } else {
        ++p;
      }

      if (status < 0xF0) {
        int n = (status & 0xE0) == 0xC0 ? 1 : 2;  // Cx and Dx carry one data byte
        if (end - p < n) break;
        if (p[0] & 0x80 || (n == 2 && p[1] & 0x80)) break;
        running = status;
        e.kind = EventKind::Channel;
        e.status = status;
        e.data1 = p[0];
        e.data2 = n == 2 ? p[1] : 0;
        p += n;
        if ((status & 0xF0) == 0x90 && e.data2 > 0) song_.hasNotes = true;
        addEvent(e);
      } else if (status == 0xF0 || status == 0xF7) {
        std::uint32_t len;
        if (!readVlq(p, end, len) || len > static_cast<std::size_t>(end - p)) break;
        const std::uint8_t* payload = p;
        p += len;
        std::size_t plen = len;
        // F0 packets are stored without the closing F7 so they can go
        // to a synth's SysEx call as is; F7 packets (continuations or
        // escaped raw bytes) are stored verbatim.
        if (status == 0xF0 && plen > 0 && payload[plen - 1] == 0xF7) --plen;
        e.kind = EventKind::SysEx;
        e.status = status;
        e.dataLength = static_cast<std::uint32_t>(plen);
        e.dataOffset = addPayload(payload, plen);
        addEvent(e);
      } else if (status == 0xFF) {
        if (p == end) break;
        std::uint8_t type = *p++;
        std::uint32_t len;
        if (!readVlq(p, end, len) || len > static_cast<std::size_t>(end - p)) break;
        const std::uint8_t* payload = p;
        p += len;
        if (type == 0x2F) {
          // End of track: it only sets the length; anything after it
          // in the chunk is ignored.
          tick = t;
          break;
        }
        if (type == 0x51) {
          // A tempo meta that is not 3 bytes long, or a zero tempo,
          // has no usable meaning and is dropped.
          std::uint32_t tempo = len == 3 ? static_cast<std::uint32_t>(payload[0]) << 16 |
                                               static_cast<std::uint32_t>(payload[1]) << 8 | payload[2]
                                         : 0;
          if (tempo != 0) {
            e.kind = EventKind::Tempo;
            e.status = 0xFF;
            e.data1 = 0x51;
            e.dataOffset = tempo;
            addEvent(e);
            tempos_.push_back({t, tempo, index});
          }
        } else {
          e.kind = EventKind::Meta;
          e.status = 0xFF;
          e.data1 = type;
          e.dataLength = len;
          e.dataOffset = addPayload(payload, len);
          addEvent(e);
        }
      } else {
        break;  // system common / real-time bytes do not belong in a file
      }
      tick = t;
    }

    range.endTick = tick;
    range.count = song_.events.size() - range.first;
    tracks_.push_back(range);
  }

  std::int64_t smpteTime(std::int64_t tick) const {
    return saturatedQuotient(static_cast<Int128>(tick) * smpteNum_, smpteDen_);
  }

  void computeTimes() {
    std::vector<Event>& ev = song_.events;
    if (ppqn_ == 0) {
      // SMPTE: a fixed tick length; tempo events do not affect timing.
      // Format 2 tracks follow one another, so their ticks are offset.
      std::int64_t offset = 0;
      for (const TrackRange& tr : tracks_) {
        for (std::size_t i = tr.first; i < tr.first + tr.count; ++i) {
          ev[i].tick += offset;
          ev[i].timeUs = smpteTime(ev[i].tick);
        }
        std::int64_t endTime = smpteTime(offset + tr.endTick);
        song_.lengthUs = std::max(song_.lengthUs, endTime);
        if (song_.format == 2) offset += tr.endTick;
      }
      return;
    }

    if (song_.format != 2) {
      // One tempo map shared by every track. stable_sort keeps the
      // (track, position) order for changes at the same tick.
      std::vector<TempoChange> changes;
      changes.reserve(tempos_.size());
      std::stable_sort(tempos_.begin(), tempos_.end(),
                       [](const TrackTempo& a, const TrackTempo& b) { return a.tick < b.tick; });
      for (const TrackTempo& t : tempos_) changes.push_back({t.tick, t.tempo});
      TempoMap map(changes);
      for (const TrackRange& tr : tracks_) {
        std::size_t hint = 0;
        for (std::size_t i = tr.first; i < tr.first + tr.count; ++i)
          ev[i].timeUs = saturatedQuotient(map.numAt(ev[i].tick, hint), ppqn_);
        std::int64_t endTime = saturatedQuotient(map.numAt(tr.endTick, hint), ppqn_);
        song_.lengthUs = std::max(song_.lengthUs, endTime);
      }
      return;
    }

    // Format 2: independent sequences played back to back, each with its
    // own tempo map starting at 120 bpm. The start of each track is kept
    // as an exact numerator so no rounding accumulates between tracks.
    Int128 offsetNum = 0;
    std::int64_t offsetTick = 0;
    std::size_t nextTempo = 0;
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
      const TrackRange& tr = tracks_[k];
      std::vector<TempoChange> changes;
      while (nextTempo < tempos_.size() && tempos_[nextTempo].track == k) {
        changes.push_back({tempos_[nextTempo].tick, tempos_[nextTempo].tempo});
        ++nextTempo;
      }
      TempoMap map(changes);
      std::size_t hint = 0;
      for (std::size_t i = tr.first; i < tr.first + tr.count; ++i) {
        ev[i].timeUs = saturatedQuotient(offsetNum + map.numAt(ev[i].tick, hint), ppqn_);
        ev[i].tick += offsetTick;
      }
      offsetNum += map.numAt(tr.endTick, hint);
      offsetTick += tr.endTick;
    }
    song_.lengthUs = saturatedQuotient(offsetNum, ppqn_);
  }

  struct TrackTempo {
    std::int64_t tick;
    std::uint32_t tempo;
    std::uint16_t track;
  };

  Song song_;
  std::vector<TrackRange> tracks_;
  std::vector<TrackTempo> tempos_;  // in (track, position) order as read
  std::uint32_t ppqn_ = 0;          // 0 for SMPTE timing
  unsigned tpf_ = 0;
  Int128 smpteNum_ = 0, smpteDen_ = 1;  // us per tick = smpteNum_ / smpteDen_
};

}  // namespace

std::int32_t Song::lengthMs() const {
  std::int64_t ms = lengthUs / 1000;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::min(ms, kMax));
}

Song readMidiFile(const std::uint8_t* data, std::size_t size) { return Reader().read(data, size); }

Song readMidiFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) throw MidiError(path + ": " + std::strerror(errno));
  std::vector<std::uint8_t> buf;
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    std::size_t have = buf.size();
    buf.resize(have + kChunk);
    errno = 0;
    std::size_t got = std::fread(buf.data() + have, 1, kChunk, f.get());
    buf.resize(have + got);
    if (got < kChunk) {
      if (std::ferror(f.get())) throw MidiError(path + ": " + std::strerror(errno ? errno : EIO));
      break;
    }
    if (have == 0) {
      // The first read succeeded, so this is readable data; refuse an
      // oversized regular file up front instead of reading 64 MiB of it.
      // Unseekable inputs fall through to the limit check below.
      if (std::fseek(f.get(), 0, SEEK_END) == 0) {
        long total = std::ftell(f.get());
        if (total > 0 && static_cast<std::uint64_t>(total) > kMaxFileBytes)
          throw MidiError(path + ": file is larger than 64 MiB");
        if (std::fseek(f.get(), static_cast<long>(buf.size()), SEEK_SET) != 0)
          throw MidiError(path + ": " + std::strerror(errno ? errno : EIO));
      } else {
        std::clearerr(f.get());
      }
    }
    if (buf.size() > kMaxFileBytes) throw MidiError(path + ": file is larger than 64 MiB");
  }
  if (buf.size() > kMaxFileBytes) throw MidiError(path + ": file is larger than 64 MiB");
  try {
    return readMidiFile(buf.data(), buf.size());
  } catch (const MidiError& e) {
    throw MidiError(path + ": " + e.what());
  }
}

}  // namespace qep::midi

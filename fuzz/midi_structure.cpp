/*
 * Takes a MIDI file, bare or inside a RIFF wrapper, apart into chunks and track events, edits
 * those at random and writes them back as bytes. parseStructure builds the model, mutateStructure
 * or crossStructures changes it, and writeStructure turns it into a file again. Lengths and counts
 * are held as skews, the declared value minus the real one, so a wrong length stays wrong by the
 * same amount when an edit changes the real size. Bytes that do not parse as events are carried
 * along raw. The random choices come from the caller's Choices, and the bounds on chunks and
 * events limit how far edits can grow a file.
 */
#include "midi_structure.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qep::fuzz {
namespace {

// Bounds that keep an edited file small enough to fuzz quickly.
constexpr std::size_t kMaxChunks = 24;
constexpr std::size_t kMaxEventsPerTrack = 4096;
constexpr std::uint32_t kMaxHeaderExtra = 64;

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}
void putBe32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void putLe32(Bytes& out, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void putBe16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
// Writes exactly four bytes, as a chunk id must have: a shorter id is filled up with spaces and a
// longer one cut.
void putId(Bytes& out, const std::string& id) {
  for (std::size_t i = 0; i < 4; ++i) out.push_back(i < id.size() ? static_cast<std::uint8_t>(id[i]) : ' ');
}
// Splits v into groups of 7 bits, lowest first, then writes them in reverse with the high bit set
// on all but the last. 200 is 1 * 128 + 72, so it becomes 81 48; with pad 1 it becomes 80 81 48,
// which is longer but has the same value.
void putVlq(Bytes& out, std::uint32_t v, int pad = 0) {
  // Five groups of 7 bits hold a whole 32-bit value, so the buffer is large enough for any v.
  std::uint8_t buf[5];
  int n = 0;
  buf[n++] = v & 0x7F;
  while ((v >>= 7) != 0 && n < 5) buf[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
  for (int i = 0; i < pad; ++i) out.push_back(0x80);
  while (n > 0) out.push_back(buf[--n]);
}
std::uint32_t skewed(std::size_t size, int skew) {
  // The sum is made in 64 bits so that it can go below zero or past 32 bits before it is clamped:
  // size 2 with skew -4 gives 0 and does not wrap round to a huge length.
  const long long v = static_cast<long long>(size) + skew;
  return v < 0 ? 0 : v > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}
// Keeps a skew within an int. A declared length of 0xFFFFFFFF over a body of 100 bytes differs by
// 4294967195, which is stored as 1073741824.
int clampSkew(long long v) { return static_cast<int>(std::clamp<long long>(v, -(1LL << 30), 1LL << 30)); }

// Reads at most four bytes and counts the leading 80 bytes in pad, so that putVlq(value, pad)
// gives the same bytes back: 80 81 48 reads as value 200, pad 1. On failure p has already moved,
// and the caller has to set it back.
bool readVlq(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& value, int& pad) {
  value = 0;
  pad = 0;
  bool leading = true;
  for (int i = 0; i < 4; ++i) {
    if (p == end) return false;
    const std::uint8_t b = *p++;
    if (leading && b == 0x80) {
      ++pad;
    } else {
      leading = false;
    }
    value = value << 7 | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return false;
}

// The mask joins 0xC0 and 0xD0, the two kinds of channel message with one data byte. It holds only
// for a status below 0xF0.
int channelDataBytes(std::uint8_t status) { return (status & 0xE0) == 0xC0 ? 1 : 2; }

// A track body as events; what does not parse stays raw.
Chunk parseTrack(const std::uint8_t* p, const std::uint8_t* end) {
  // The loop takes an event whole or not at all. It does not stop at an end of track event, so
  // events behind one are still parsed and can be edited.
  Chunk c;
  std::uint8_t running = 0;
  while (p < end && c.events.size() < kMaxEventsPerTrack) {
    const std::uint8_t* start = p;
    TrackEvent e;
    // The second test guards the read of the status byte: a delta time that ends the chunk has no
    // event after it.
    bool ok = readVlq(p, end, e.delta, e.deltaPad) && p < end;
    if (ok) {
      std::uint8_t status = *p;
      if (status < 0x80) {
        // A data byte in the status position repeats the last channel status, so it is valid only
        // once there has been one.
        ok = running != 0;
        e.running = true;
        status = running;
      } else {
        ++p;
      }
      e.status = status;
      if (ok && status < 0xF0) {
        const int n = channelDataBytes(status);
        // The count of bytes left is tested first, so p[0] and p[1] are read only when they exist.
        // A data byte with its high bit set fails the event: 90 3C 80 is left raw.
        ok = end - p >= n && !(p[0] & 0x80) && (n == 1 || !(p[1] & 0x80));
        if (ok) {
          e.data.assign(p, p + n);
          p += n;
          // Only channel events set the running status; meta and SysEx events leave it as it was.
          running = status;
        }
      } else if (ok && (status == 0xF0 || status == 0xF7 || status == 0xFF)) {
        if (status == 0xFF) {
          ok = p < end;
          if (ok) e.metaType = *p++;
        }
        std::uint32_t len = 0;
        // The padding of a length is read but not kept, so writeTrack writes such a length in its
        // shortest form.
        int pad = 0;
        ok = ok && readVlq(p, end, len, pad) && len <= static_cast<std::size_t>(end - p);
        if (ok) {
          e.data.assign(p, p + len);
          p += len;
        }
      } else {
        ok = false;
      }
    }
    if (!ok) {
      // Goes back to before the delta time, so that raw starts with the complete event that
      // failed.
      p = start;
      break;
    }
    c.events.push_back(std::move(e));
  }
  // Also takes whatever lies beyond the event limit; it is empty when the whole body was parsed.
  c.raw.assign(p, end);
  return c;
}

// Writes the events in order and the raw rest after them, the order in which parseTrack split
// them.
void writeTrack(const Chunk& c, Bytes& body) {
  for (const TrackEvent& e : c.events) {
    putVlq(body, e.delta, e.deltaPad);
    if (e.status < 0xF0) {
      // A running event leaves its status byte out, so a reader gives it the status of the channel
      // event before it in the file. Inserting, moving or erasing an event in front can therefore
      // change what it means, whatever e.status says.
      if (!e.running) body.push_back(e.status);
      body.insert(body.end(), e.data.begin(), e.data.end());
      continue;
    }
    body.push_back(e.status);
    if (e.status == 0xFF) body.push_back(e.metaType);
    // The mask keeps the length within 28 bits, which is four bytes of a variable-length number
    // and the most readVlq accepts.
    putVlq(body, skewed(e.data.size(), e.lengthSkew) & 0x0FFFFFFF);
    body.insert(body.end(), e.data.begin(), e.data.end());
  }
  body.insert(body.end(), c.raw.begin(), c.raw.end());
}

}  // namespace

// Accepts any bytes and never fails. The result need not write back to the same bytes: RIFF chunks
// after the data chunk and chunks beyond the limit are dropped, and extra header bytes are
// replaced by zeros.
MidiStructure parseStructure(const std::uint8_t* data, std::size_t size) {
  MidiStructure s;
  const std::uint8_t* p = data;
  const std::uint8_t* end = data + size;
  if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "RMID", 4) == 0) {
    s.riff = true;
    // A RIFF size counts what follows the size field itself, hence size - 8.
    s.riffSizeSkew = clampSkew(static_cast<long long>(le32(data + 4)) - static_cast<long long>(size - 8));
    p = data + 12;
    // Without a data chunk, the file in it is empty.
    const std::uint8_t* smfBegin = end;
    const std::uint8_t* smfEnd = end;
    while (end - p >= 8) {
      const std::string id(reinterpret_cast<const char*>(p), 4);
      // A length that runs past the end is cut to the bytes present, so the steps below stay
      // inside the buffer.
      const std::size_t len = std::min<std::size_t>(le32(p + 4), static_cast<std::size_t>(end - p - 8));
      p += 8;
      if (id == "data") {
        smfBegin = p;
        smfEnd = p + len;
        break;
      }
      if (s.riffBefore.size() < kMaxChunks) s.riffBefore.push_back({id, Bytes(p, p + len)});
      // RIFF chunks start at even offsets: a body of 15 bytes is followed by one filler byte,
      // which is skipped only if it is there.
      p += len + (len & 1 && p + len < end ? 1 : 0);
    }
    // From here p and end enclose just the MIDI file inside the wrapper, and the code below treats
    // both forms alike.
    p = smfBegin;
    end = smfEnd;
  }
  // 14 bytes are the 8 of the chunk head and the 6 header bytes read below.
  if (end - p < 14 || std::memcmp(p, "MThd", 4) != 0) {
    // Not a file: its bytes become the events of one track.
    s.chunks.push_back(parseTrack(p, end));
    return s;
  }
  const std::uint32_t headerLen = be32(p + 4);
  s.format = static_cast<std::uint16_t>(p[8] << 8 | p[9]);
  const int declared = p[10] << 8 | p[11];
  s.division = static_cast<std::uint16_t>(p[12] << 8 | p[13]);
  s.headerExtra = headerLen > 6 ? std::min<std::uint32_t>(headerLen - 6, kMaxHeaderExtra) : 0;
  // Steps over the header by its declared length, but by at least the 6 bytes already read and at
  // most what is left. A declared length of 2 counts as 6.
  p += 8 + std::min<std::size_t>(std::max<std::uint32_t>(headerLen, 6), static_cast<std::size_t>(end - p - 8));
  int tracks = 0;
  while (end - p >= 8 && s.chunks.size() < kMaxChunks) {
    const std::string id(reinterpret_cast<const char*>(p), 4);
    const std::uint32_t len = be32(p + 4);
    p += 8;
    const std::size_t body = std::min<std::size_t>(len, static_cast<std::size_t>(end - p));
    Chunk c;
    if (id == "MTrk") {
      c = parseTrack(p, p + body);
      ++tracks;
    } else {
      c.parsed = false;
      c.raw.assign(p, p + body);
    }
    c.type = id;
    // Zero for a complete chunk. One that declares 100 bytes with 60 left gets a skew of 40, so it
    // still claims 40 bytes too many after its events change.
    c.lengthSkew = clampSkew(static_cast<long long>(len) - static_cast<long long>(body));
    s.chunks.push_back(std::move(c));
    p += body;
  }
  // A header that declares 3 tracks over 2 MTrk chunks gives 1; the writer adds it to the number
  // of tracks it then has.
  s.trackCountSkew = declared - tracks;
  return s;
}

// Works out all sizes from the present contents and then applies the skews, so edits need not keep
// any length up to date.
Bytes writeStructure(const MidiStructure& s) {
  Bytes smf;
  smf.insert(smf.end(), {'M', 'T', 'h', 'd'});
  putBe32(smf, 6 + s.headerExtra);
  putBe16(smf, s.format);
  int tracks = 0;
  for (const Chunk& c : s.chunks) tracks += c.type == "MTrk";
  // The clamp keeps a negative skew on few tracks from wrapping round: no tracks with a skew of -2
  // declares 0.
  putBe16(smf, static_cast<std::uint16_t>(std::clamp(tracks + s.trackCountSkew, 0, 0xFFFF)));
  putBe16(smf, s.division);
  smf.insert(smf.end(), s.headerExtra, 0);
  for (const Chunk& c : s.chunks) {
    Bytes body;
    if (c.parsed) {
      writeTrack(c, body);
    } else {
      body = c.raw;
    }
    putId(smf, c.type);
    putBe32(smf, skewed(body.size(), c.lengthSkew));
    smf.insert(smf.end(), body.begin(), body.end());
  }
  Bytes out;
  if (!s.riff) {
    out = std::move(smf);
  } else {
    Bytes inner = {'R', 'M', 'I', 'D'};
    const auto chunk = [&inner](const std::string& id, const Bytes& body) {
      putId(inner, id);
      putLe32(inner, static_cast<std::uint32_t>(body.size()));
      inner.insert(inner.end(), body.begin(), body.end());
      // The filler byte after an odd body is not counted in the chunk's own length, but it is part
      // of inner and so of the RIFF size.
      if (body.size() & 1) inner.push_back(0);
    };
    for (const RiffChunk& c : s.riffBefore) chunk(c.type, c.body);
    chunk("data", smf);
    out = {'R', 'I', 'F', 'F'};
    // inner begins with the RMID letters, so its size is what the RIFF size field counts.
    putLe32(out, skewed(inner.size(), s.riffSizeSkew));
    out.insert(out.end(), inner.begin(), inner.end());
  }
  // The cut comes last, so the lengths inside still describe the uncut file. Zero, or a value not
  // below the size, leaves the file whole.
  if (s.cut > 0 && s.cut < out.size()) out.resize(s.cut);
  return out;
}

// ---- edits -------------------------------------------------------------------

namespace {

std::uint8_t rolandSum(const Bytes& d, std::size_t from, std::size_t to) {
  unsigned sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += d[i];
  return static_cast<std::uint8_t>(0x80 - (sum & 0x7F));
}

// SysEx payloads a synthesizer acts on, and some it does not.
Bytes sysexPayload(Choices& dice) {
  // The device byte is 0x7F in a quarter of the draws, and in most of the others 0x10.
  const std::uint8_t dev = dice.oneIn(4) ? 0x7F : dice.oneIn(8) ? static_cast<std::uint8_t>(dice.below(128)) : 0x10;
  Bytes d;
  switch (dice.below(11)) {
    case 0: d = {0x7E, 0x7F, 0x09, static_cast<std::uint8_t>(1 + dice.below(3))}; break;  // GM on, off, GM2
    case 1: d = {0x41, dev, 0x42, 0x12, 0x40, 0x00, 0x7F, static_cast<std::uint8_t>(dice.oneIn(2) ? 0 : 0x7F)}; break;
    case 2: {  // GS "use for rhythm part"
      const auto block = static_cast<std::uint8_t>(0x10 | dice.below(16));
      d = {0x41, dev, 0x42, 0x12, 0x40, block, 0x15, static_cast<std::uint8_t>(dice.below(3))};
      break;
    }
    case 3: d = {0x43, dev, 0x4C, 0x00, 0x00, static_cast<std::uint8_t>(dice.oneIn(2) ? 0x7E : 0x7F), 0x00}; break;
    case 4: d = {0x7F, 0x7F, 0x04, 0x01, static_cast<std::uint8_t>(dice.below(128)), 0x7F}; break;  // master volume
    case 5: {  // single note tuning change, real-time or not, with or without a bank
      const bool bank = dice.oneIn(2);
      d = {static_cast<std::uint8_t>(dice.oneIn(2) ? 0x7F : 0x7E), dev, 0x08, static_cast<std::uint8_t>(bank ? 7 : 2)};
      if (bank) d.push_back(static_cast<std::uint8_t>(dice.below(128)));
      // One message carries 1 to 4 note changes of four bytes each. With a bank and n = 3 the
      // payload is 4 + 1 + 2 + 12 = 19 bytes.
      const auto n = static_cast<std::uint8_t>(1 + dice.below(4));
      d.insert(d.end(), {static_cast<std::uint8_t>(dice.below(128)), n});
      for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) d.push_back(static_cast<std::uint8_t>(dice.below(128)));
      break;
    }
    case 6: {  // scale/octave tuning, 1 or 2 bytes
      const bool two = dice.oneIn(2);
      d = {0x7E,
           dev,
           0x08,
           static_cast<std::uint8_t>(two ? 9 : 8),
           static_cast<std::uint8_t>(dice.below(4)),
           static_cast<std::uint8_t>(dice.below(128)),
           static_cast<std::uint8_t>(dice.below(128))};
      for (int i = 0; i < (two ? 24 : 12); ++i) d.push_back(static_cast<std::uint8_t>(dice.below(128)));
      break;
    }
    case 7: {  // another GS parameter
      d = {0x41,
           dev,
           0x42,
           0x12,
           0x40,
           static_cast<std::uint8_t>(dice.below(0x20)),
           static_cast<std::uint8_t>(dice.below(128)),
           static_cast<std::uint8_t>(dice.below(128))};
      break;
    }
    default: {
      // Mostly 0 to 11 bytes, at times 300 to 2299, where the length in front of the event needs
      // two bytes.
      const std::uint32_t n = dice.oneIn(16) ? 300 + dice.below(2000) : dice.below(12);
      for (std::uint32_t i = 0; i < n; ++i)
        d.push_back(static_cast<std::uint8_t>(dice.below(dice.oneIn(8) ? 256 : 128)));
      return d;
    }
  }
  // The default case has returned by now, as its payload can be empty and has no d[0] then. The
  // sum starts at index 4, behind the four bytes that head the message: 40 00 7F 00 adds up to
  // 0xBF, and 0x80 - 0x3F gives 0x41. One time in eight a 0 takes its place.
  if (d[0] == 0x41) d.push_back(dice.oneIn(8) ? 0 : rolandSum(d, 4, d.size()));
  return d;
}

std::uint8_t controllerNumber(Choices& dice) {
  static const std::uint8_t kNumbers[] = {0,  1,   6,   7,   10,  11,  32,  38,  64,  66, 98,
                                          99, 100, 101, 120, 121, 123, 124, 125, 126, 127};
  // With even dice a number in the list comes up about once in 27 draws, against once in 128
  // without it.
  return dice.oneIn(4) ? static_cast<std::uint8_t>(dice.below(128)) : kNumbers[dice.below(std::size(kNumbers))];
}

std::uint32_t someDelta(Choices& dice) {
  // A third of the draws give 0, which puts the event on the same tick as the one before it.
  switch (dice.below(6)) {
    case 0:
    case 1: return 0;
    case 2: return dice.below(16);
    case 3: return dice.below(2000);
    // 0x0FFFFFFF is the largest value four variable-length bytes can hold. Two such deltas in one
    // track already bring its tick count close to 2^29.
    case 4: return 0x0FFFFFFF - dice.below(4);
    default: return dice.next() & 0x0FFFFFFF;
  }
}

// Microseconds per quarter note. The usual range, 100000 to 1599999, runs from 600 down to about
// 37.5 beats a minute; the other cases are zero, nearly zero and the largest value that three
// bytes hold.
std::uint32_t someTempo(Choices& dice) {
  switch (dice.below(5)) {
    case 0: return 0;
    case 1: return 1 + dice.below(4);
    case 2: return 0xFFFFFF;
    default: return 100000 + dice.below(1500000);
  }
}

TrackEvent tempoEvent(std::uint32_t delta, std::uint32_t tempo) {
  TrackEvent e;
  e.delta = delta;
  e.status = 0xFF;
  e.metaType = 0x51;
  // The tempo goes out as three bytes, highest first: 500000 is 07 A1 20. Bits above the 24th
  // would be lost, and someTempo stays below them.
  e.data = {static_cast<std::uint8_t>(tempo >> 16), static_cast<std::uint8_t>(tempo >> 8),
            static_cast<std::uint8_t>(tempo)};
  return e;
}

TrackEvent endOfTrack(std::uint32_t delta) {
  TrackEvent e;
  e.delta = delta;
  e.status = 0xFF;
  e.metaType = 0x2F;
  return e;
}

TrackEvent someEvent(Choices& dice) {
  TrackEvent e;
  e.delta = someDelta(dice);
  // Channel 9, counted from 0, is the percussion channel of General MIDI. It gets a third of the
  // draws plus its share of the rest.
  const auto ch = static_cast<std::uint8_t>(dice.oneIn(3) ? 9 : dice.below(16));
  const auto v = [&dice] { return static_cast<std::uint8_t>(dice.below(128)); };
  switch (dice.below(12)) {
    case 0:
    case 1:
      e.status = 0x90 | ch;
      // A quarter of the note-ons have velocity 0, which MIDI defines as a note-off.
      e.data = {v(), static_cast<std::uint8_t>(dice.oneIn(4) ? 0 : 1 + dice.below(127))};
      break;
    case 2:
      e.status = 0x80 | ch;
      e.data = {v(), v()};
      break;
    case 3:
    case 4:
      e.status = 0xB0 | ch;
      e.data = {controllerNumber(dice), v()};
      break;
    case 5:
      e.status = 0xC0 | ch;
      e.data = {v()};
      break;
    case 6:
      e.status = static_cast<std::uint8_t>((dice.oneIn(2) ? 0xA0 : 0xD0) | ch);
      // The number of data bytes has to match channelDataBytes: two for 0xA0, one for 0xD0.
      e.data = e.status < 0xD0 ? Bytes{v(), v()} : Bytes{v()};
      break;
    case 7:
      e.status = 0xE0 | ch;
      e.data = {v(), v()};
      break;
    case 8:
      e.status = 0xF0;
      e.data = sysexPayload(dice);
      // Without the closing F7 the message stays open, and an F7 event may carry it on.
      if (!dice.oneIn(6)) e.data.push_back(0xF7);
      break;
    case 9:
      e.status = 0xF7;
      e.data = sysexPayload(dice);
      break;
    case 10: return tempoEvent(e.delta, someTempo(dice));
    default: {
      static const std::uint8_t kMetas[] = {0x01, 0x03, 0x20, 0x21, 0x2F, 0x51, 0x54, 0x58, 0x59, 0x7F};
      e.status = 0xFF;
      e.metaType = dice.oneIn(6) ? static_cast<std::uint8_t>(dice.below(128)) : kMetas[dice.below(std::size(kMetas))];
      for (std::uint32_t i = dice.below(6); i > 0; --i) e.data.push_back(v());
      break;
    }
  }
  return e;
}

// A run of one kind of event: the storms of controllers, resets and
// program changes that chase points and instrument loading must stay cheap on.
void insertStorm(Chunk& c, Choices& dice) {
  const TrackEvent pattern = someEvent(dice);
  const std::uint32_t n = 8 + dice.below(dice.oneIn(4) ? 2000 : 200);
  // The + 1 allows the place after the last event; it also makes the draw valid for an empty
  // track.
  std::size_t at = dice.below(static_cast<std::uint32_t>(c.events.size() + 1));
  for (std::uint32_t i = 0; i < n && c.events.size() < kMaxEventsPerTrack; ++i) {
    TrackEvent e = pattern;
    e.delta = dice.oneIn(3) ? dice.below(4) : 0;
    // Only the last data byte varies, so a storm of controllers keeps its controller number and
    // changes the value.
    if (e.status < 0xF0 && !e.data.empty() && dice.oneIn(2)) e.data.back() = static_cast<std::uint8_t>(dice.below(128));
    c.events.insert(c.events.begin() + static_cast<std::ptrdiff_t>(at++), std::move(e));
  }
}

// Gives null only when the chunk limit is reached and none of the chunks is a parsed track;
// otherwise it adds a track if there is none. The pointer leads into s.chunks and is good only
// until that vector grows or shrinks.
Chunk* someTrack(MidiStructure& s, Choices& dice) {
  std::vector<Chunk*> tracks;
  for (Chunk& c : s.chunks)
    if (c.parsed) tracks.push_back(&c);
  if (tracks.empty()) {
    if (s.chunks.size() >= kMaxChunks) return nullptr;
    s.chunks.emplace_back();
    s.chunks.back().events.push_back(endOfTrack(0));
    return &s.chunks.back();
  }
  return tracks[dice.below(static_cast<std::uint32_t>(tracks.size()))];
}

TrackEvent* someEventOf(Chunk& c, Choices& dice) {
  if (c.events.empty()) return nullptr;
  return &c.events[dice.below(static_cast<std::uint32_t>(c.events.size()))];
}

void flipBytes(Bytes& b, Choices& dice) {
  if (b.empty()) return;
  // One to three flips, which may hit the same bit twice and cancel out.
  for (std::uint32_t n = 1 + dice.below(3); n > 0; --n)
    b[dice.below(static_cast<std::uint32_t>(b.size()))] ^= 1 << dice.below(8);
}

void mutateHeader(MidiStructure& s, Choices& dice) {
  switch (dice.below(5)) {
    case 0: s.format = static_cast<std::uint16_t>(dice.oneIn(8) ? dice.below(0x10000) : dice.below(3)); break;
    case 1: {
      static const int kFps[] = {24, 25, 29, 30};
      const int fps = dice.oneIn(8) ? static_cast<int>(dice.below(128)) : kFps[dice.below(4)];
      const auto tpf = static_cast<std::uint16_t>(dice.oneIn(8) ? 0 : 1 + dice.below(255));
      // The SMPTE form has the negative frame rate in the high byte and the ticks per frame in the
      // low one: 25 frames of 40 ticks give 0xE728. A rate of 0 leaves the top bit clear, so the
      // value then counts as ticks per quarter note.
      s.division = static_cast<std::uint16_t>(((-fps) & 0xFF) << 8 | tpf);
      break;
    }
    case 2: {
      static const std::uint16_t kPpqn[] = {1, 3, 24, 96, 480, 960, 0x7FFF, 0};
      s.division = dice.oneIn(3) ? static_cast<std::uint16_t>(dice.below(0x8000)) : kPpqn[dice.below(8)];
      break;
    }
    case 3: s.trackCountSkew = static_cast<int>(dice.below(5)) - 2; break;
    default: s.headerExtra = dice.oneIn(2) ? 0 : dice.below(kMaxHeaderExtra); break;
  }
}

void mutateChunks(MidiStructure& s, Choices& dice) {
  const auto n = static_cast<std::uint32_t>(s.chunks.size());
  switch (dice.below(6)) {
    case 0:
      if (n > 0 && n < kMaxChunks) s.chunks.push_back(s.chunks[dice.below(n)]);
      break;
    case 1:
      // The last chunk is never erased here.
      if (n > 1) s.chunks.erase(s.chunks.begin() + dice.below(n));
      break;
    case 2:
      if (n > 1) std::swap(s.chunks[dice.below(n)], s.chunks[dice.below(n)]);
      break;
    case 3:
      if (n < kMaxChunks) {
        Chunk c;
        c.parsed = false;
        // None of these types is MTrk, so the writer leaves the chunk out of the track count.
        c.type = dice.oneIn(2) ? "XFIH" : dice.oneIn(2) ? "MThd" : "MTrX";
        for (std::uint32_t i = dice.below(16); i > 0; --i) c.raw.push_back(static_cast<std::uint8_t>(dice.below(256)));
        s.chunks.insert(s.chunks.begin() + dice.below(n + 1), std::move(c));
      }
      break;
    case 4:
      if (n > 0) {
        static const int kSkews[] = {-1, 1, -4, 4, 1 << 20, -(1 << 20)};
        // The body is still written whole, so only the declared length is off. With a skew of 4 a
        // reader that trusts it takes the next chunk's id as part of this body and looks for a
        // chunk head 4 bytes too late.
        s.chunks[dice.below(n)].lengthSkew = dice.oneIn(4) ? 0 : kSkews[dice.below(6)];
      }
      break;
    default:
      if (n < kMaxChunks) {
        Chunk c;
        for (std::uint32_t i = dice.below(8); i > 0; --i) c.events.push_back(someEvent(dice));
        c.events.push_back(endOfTrack(someDelta(dice)));
        s.chunks.insert(s.chunks.begin() + dice.below(n + 1), std::move(c));
      }
      break;
  }
}

void mutateEvents(MidiStructure& s, Choices& dice) {
  Chunk* c = someTrack(s, dice);
  if (c == nullptr) return;
  // Null for a track without events. It points into c->events, so each case has to be done with it
  // before the vector changes.
  TrackEvent* e = someEventOf(*c, dice);
  const auto count = static_cast<std::uint32_t>(c->events.size());
  switch (dice.below(12)) {
    case 0:
    case 1:
      if (count < kMaxEventsPerTrack) c->events.insert(c->events.begin() + dice.below(count + 1), someEvent(dice));
      break;
    case 2:
      if (count > 0) c->events.erase(c->events.begin() + dice.below(count));
      break;
    case 3:
      // The event is copied before the insert moves the elements that e points to.
      if (e != nullptr && count < kMaxEventsPerTrack)
        c->events.insert(c->events.begin() + dice.below(count + 1), TrackEvent(*e));
      break;
    case 4:
      if (e != nullptr) e->delta = someDelta(dice);
      break;
    case 5:
      if (e != nullptr) e->deltaPad = static_cast<int>(dice.below(dice.oneIn(4) ? 3 : 2));
      break;
    case 6:  // running status on or off, or onto a status the previous event did not have
      if (e != nullptr && e->status < 0xF0) e->running = !e->running;
      break;
    case 7:
      if (e != nullptr && !e->data.empty()) {
        std::uint8_t& b = e->data[dice.below(static_cast<std::uint32_t>(e->data.size()))];
        b = static_cast<std::uint8_t>(dice.oneIn(8) ? dice.below(256) : dice.below(128));
      }
      break;
    case 8:
      // Channel events have no length field, so the skew of -4 to 4 is set only on meta and SysEx
      // events.
      if (e != nullptr && e->status >= 0xF0) e->lengthSkew = dice.oneIn(3) ? 0 : static_cast<int>(dice.below(9)) - 4;
      break;
    case 9:  // an end of track moved
      if (count < kMaxEventsPerTrack)
        c->events.insert(c->events.begin() + dice.below(count + 1), endOfTrack(someDelta(dice)));
      break;
    case 10: insertStorm(*c, dice); break;
    default:
      if (e != nullptr && e->status >= 0xF0) {
        flipBytes(e->data, dice);
      } else {
        // Reached for a channel event or an empty track; it does nothing when the whole track was
        // parsed.
        flipBytes(c->raw, dice);
      }
      break;
  }
}

// Tempo changes where they matter: at the same tick on several tracks, at
// the start of format 2 tracks, near the largest ticks, with odd values.
void mutateTempoMap(MidiStructure& s, Choices& dice) {
  Chunk* c = someTrack(s, dice);
  if (c == nullptr || c->events.size() >= kMaxEventsPerTrack) return;
  const auto count = static_cast<std::uint32_t>(c->events.size());
  switch (dice.below(4)) {
    case 0: c->events.insert(c->events.begin(), tempoEvent(0, someTempo(dice))); break;
    case 1:
      c->events.insert(c->events.begin() + dice.below(count + 1), tempoEvent(someDelta(dice), someTempo(dice)));
      break;
    case 2:  // the same change at the start of every track
    {
      // Drawn once, before the loop, so that the tracks all get the same tempo.
      const std::uint32_t tempo = someTempo(dice);
      for (Chunk& t : s.chunks)
        if (t.parsed && t.events.size() < kMaxEventsPerTrack) t.events.insert(t.events.begin(), tempoEvent(0, tempo));
      break;
    }
    default: {  // a tempo meta of the wrong length
      TrackEvent e = tempoEvent(someDelta(dice), someTempo(dice));
      // Leaves 0 to 5 data bytes: a shorter size drops the low bytes of the tempo, a longer one
      // adds zeros.
      e.data.resize(dice.below(6));
      c->events.insert(c->events.begin() + dice.below(count + 1), std::move(e));
      break;
    }
  }
}

void mutateWrapper(MidiStructure& s, Choices& dice) {
  switch (dice.below(5)) {
    case 0: s.riff = !s.riff; break;
    case 1:
      s.riff = true;
      if (s.riffBefore.size() < kMaxChunks) {
        // parseStructure stops at the first data chunk, so one added here hides the real MIDI file
        // behind it.
        RiffChunk c{dice.oneIn(2) ? "LIST" : dice.oneIn(2) ? "DISP" : "data", {}};
        // An INFO list with one INAM entry, whose length 3 counts the two letters and the closing
        // zero. The bytes added below may follow it.
        if (c.type == "LIST") c.body = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 0};
        for (std::uint32_t i = dice.below(5); i > 0; --i) c.body.push_back(static_cast<std::uint8_t>(dice.below(256)));
        s.riffBefore.insert(s.riffBefore.begin() + dice.below(static_cast<std::uint32_t>(s.riffBefore.size() + 1)),
                            std::move(c));
      }
      break;
    case 2:
      if (!s.riffBefore.empty())
        s.riffBefore.erase(s.riffBefore.begin() + dice.below(static_cast<std::uint32_t>(s.riffBefore.size())));
      break;
    case 3: s.riffSizeSkew = dice.oneIn(2) ? 0 : static_cast<int>(dice.below(64)) - 32; break;
    default:
      // Writes the file once just to learn its size. A cut set earlier already shortens that
      // result, so a new cut is at most one byte longer than the old one.
      s.cut = dice.oneIn(2) ? 0 : 1 + dice.below(static_cast<std::uint32_t>(writeStructure(s).size()) + 1);
      break;
  }
}

}  // namespace

void mutateStructure(MidiStructure& s, Choices& dice) {
  // Applies one to three edits, each to the result of the one before. Half of the 16 choices go to
  // single events, and only one to the wrapper.
  for (std::uint32_t n = 1 + dice.below(3); n > 0; --n) {
    switch (dice.below(16)) {
      case 0:
      case 1: mutateHeader(s, dice); break;
      case 2:
      case 3: mutateChunks(s, dice); break;
      case 4:
      case 5: mutateTempoMap(s, dice); break;
      case 6: mutateWrapper(s, dice); break;
      case 7:  // format 2 with several tracks, or the tracks merged back
        s.format = 2;
        if (s.chunks.size() < 2) mutateChunks(s, dice);
        break;
      default: mutateEvents(s, dice); break;
    }
  }
  // While a cut is set, edits to what lies behind it do not reach the output.
  if (s.cut != 0 && dice.oneIn(4)) s.cut = 0;
}

// Copies either a whole chunk or a run of events from other into s. A chunk that was not parsed,
// or has no events, can only be copied whole.
void crossStructures(MidiStructure& s, const MidiStructure& other, Choices& dice) {
  if (other.chunks.empty()) return;
  const Chunk& from = other.chunks[dice.below(static_cast<std::uint32_t>(other.chunks.size()))];
  if (dice.oneIn(2) || !from.parsed || from.events.empty()) {
    if (s.chunks.size() < kMaxChunks)
      s.chunks.insert(s.chunks.begin() + dice.below(static_cast<std::uint32_t>(s.chunks.size() + 1)), from);
    return;
  }
  Chunk* to = someTrack(s, dice);
  if (to == nullptr) return;
  const auto n = static_cast<std::uint32_t>(from.events.size());
  const std::uint32_t first = dice.below(n);
  // The run holds at least one event and ends within the track: with n = 10 and first = 3, last is
  // 4 to 10.
  const std::uint32_t last = first + 1 + dice.below(n - first);
  const auto at = to->events.begin() + dice.below(static_cast<std::uint32_t>(to->events.size() + 1));
  // A run that would exceed the event limit is left out entirely, not shortened.
  if (to->events.size() + (last - first) <= kMaxEventsPerTrack)
    to->events.insert(at, from.events.begin() + first, from.events.begin() + last);
}

}  // namespace qep::fuzz

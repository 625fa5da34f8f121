// What reading a MIDI file costs the player: the time and peak memory of
// turning a file into the sequencer's events, against reading its bytes.
//
//   midi_read_bench FILE          prints "open_ms peak_mb events": read and
//                                 parse (events -1: the file is refused)
//   midi_read_bench --bytes FILE  prints "read_ms peak_mb 0": read only
//   midi_read_bench --write-dense FILE
//                                 writes a dense test file: 16 tracks of
//                                 62 500 notes each (a million notes, 8 MB)
//   midi_read_bench --write-controllers FILE
//                                 the same with a pitch bend and an
//                                 expression change beside each note
//   midi_read_bench --write-shape NAME FILE
//                                 writes one of the worst shapes the player
//                                 opens (midi_shapes.h)
//   midi_read_bench --shapes      prints their names
//   midi_read_bench --write-storm KIND EVENTS FILE
//                                 a storm of GS resets, GS part parameters
//                                 or controllers (midi_shapes.h, storm())
//   midi_read_bench --write-notes NOTES FILE
//                                 the dense file's notes, NOTES of them
//   midi_read_bench --write-megabytes MB FILE
//                                 the dense file's notes, as many as make
//                                 a file just within MB MiB (7 bytes a note)
// Peak memory is the process's VmHWM, so run each measurement in a process
// of its own.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "file_access.h"
#include "midi_shapes.h"
#include "sequencer/sequence.h"
#include "smf/smf.h"

namespace {

using Clock = std::chrono::steady_clock;
using qep::test::appendVlq;

double peakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void be(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Notes with running status, overlapping a little, two-byte releases: about
// eight bytes a note, as in dense real files. With `controllers`, each note
// also has a pitch bend and an expression change (a million of each).
void writeDense(const std::string& path, bool controllers, int totalNotes = 1'000'000) {
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
  be(file, 6, 4);
  be(file, 1, 2);
  be(file, 16, 2);
  be(file, 480, 2);
  std::uint32_t seed = 1;
  const auto next = [&seed](std::uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 16) % range;
  };
  const int notes = controllers ? totalNotes / 32 : totalNotes / 16;
  for (int t = 0; t < 16; ++t) {
    std::vector<std::uint8_t> track;
    appendVlq(track, 0);
    track.insert(track.end(), {static_cast<std::uint8_t>(0xC0 | t), static_cast<std::uint8_t>(t * 5)});
    if (!controllers) {
      appendVlq(track, 0);
      track.push_back(static_cast<std::uint8_t>(0x90 | t));
    }
    for (int i = 0; i < notes; ++i) {
      const auto key = static_cast<std::uint8_t>(36 + (i * 7 + t) % 48);
      if (controllers) {
        appendVlq(track, next(4));
        track.insert(track.end(), {static_cast<std::uint8_t>(0x90 | t), key, 100});
        appendVlq(track, 20);
        track.insert(track.end(), {static_cast<std::uint8_t>(0xE0 | t), static_cast<std::uint8_t>(next(128)),
                                   static_cast<std::uint8_t>(next(128))});
        appendVlq(track, 20);
        track.insert(track.end(), {static_cast<std::uint8_t>(0xB0 | t), 11, static_cast<std::uint8_t>(next(128))});
        appendVlq(track, 90 + next(80));
        track.insert(track.end(), {static_cast<std::uint8_t>(0x80 | t), key, 0});
        continue;
      }
      if (i > 0) appendVlq(track, next(4));
      track.insert(track.end(), {key, 100});
      appendVlq(track, 130 + next(170));
      track.insert(track.end(), {key, 0});
    }
    track.insert(track.end(), {0, 0xFF, 0x2F, 0});
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    be(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
  }
  write(path, file);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc == 3 && (mode == "--write-dense" || mode == "--write-controllers")) {
    writeDense(argv[2], mode == "--write-controllers");
    return 0;
  }
  if (argc == 5 && mode == "--write-storm") {
    write(argv[4], qep::test::storm(argv[2], std::atoi(argv[3])));
    return 0;
  }
  if (argc == 4 && mode == "--write-megabytes") {
    constexpr long long kBytesPerNote = 7;
    constexpr long long kHeaderBytes = 512;  // more than the headers, programs and ends take
    writeDense(argv[3], false, static_cast<int>((std::atoll(argv[2]) * 1048576 - kHeaderBytes) / kBytesPerNote));
    return 0;
  }
  if (argc == 4 && mode == "--write-notes") {
    writeDense(argv[3], false, std::atoi(argv[2]));
    return 0;
  }
  if (argc == 2 && mode == "--shapes") {
    for (const qep::test::MidiShape& s : qep::test::worstMidiShapes()) std::printf("%s\n", s.name);
    return 0;
  }
  if (argc == 4 && mode == "--write-shape") {
    for (const qep::test::MidiShape& s : qep::test::worstMidiShapes()) {
      if (argv[2] != std::string(s.name)) continue;
      write(argv[3], s.make());
      return 0;
    }
    std::fprintf(stderr, "midi_read_bench: no shape %s\n", argv[2]);
    return 2;
  }
  const bool bytesOnly = argc == 3 && std::string(argv[1]) == "--bytes";
  if (argc != 2 && !bytesOnly) {
    std::fprintf(stderr,
                 "usage: midi_read_bench [--bytes | --write-dense | --write-controllers] FILE\n"
                 "       midi_read_bench --write-shape NAME FILE | --shapes\n");
    return 2;
  }
  const std::string path = argv[argc - 1];
  const auto start = Clock::now();
  long long events = 0;
  try {
    const std::vector<std::uint8_t> bytes = qep::readMediaFile(path, qep::midi::kMaxFileBytes);
    if (!bytesOnly) events = static_cast<long long>(qep::midi::readSequence(bytes.data(), bytes.size()).events.size());
  } catch (const qep::midi::MidiError& e) {
    std::fprintf(stderr, "refused: %s\n", e.what());
    events = -1;
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("%.2f %.1f %lld\n", ms, peakMb(), events);
  return 0;
}

// What reading a MIDI file costs the player: the time and peak memory of
// turning a file into the sequencer's events, against reading its bytes.
//
//   midi_read_bench FILE          prints "open_ms peak_mb": read and parse
//   midi_read_bench --bytes FILE  prints "read_ms peak_mb": read only
//   midi_read_bench --write-dense FILE
//                                 writes a dense test file: 16 tracks of
//                                 62 500 notes each (a million notes, 8 MB)
// Peak memory is the process's VmHWM, so run each measurement in a process
// of its own.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "file_access.h"
#include "sequencer/sequence.h"
#include "smf/smf.h"

namespace {

using Clock = std::chrono::steady_clock;

double peakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void vlq(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = v & 0x7F;
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(groups[--n] | 0x80);
  out.push_back(groups[0]);
}

void be(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Notes with running status, overlapping a little, two-byte releases: about
// eight bytes a note, as in dense real files.
void writeDense(const std::string& path) {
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
  for (int t = 0; t < 16; ++t) {
    std::vector<std::uint8_t> track;
    vlq(track, 0);
    track.insert(track.end(), {static_cast<std::uint8_t>(0xC0 | t), static_cast<std::uint8_t>(t * 5)});
    vlq(track, 0);
    track.push_back(static_cast<std::uint8_t>(0x90 | t));
    for (int i = 0; i < 62500; ++i) {
      const auto key = static_cast<std::uint8_t>(36 + (i * 7 + t) % 48);
      if (i > 0) vlq(track, next(4));
      track.insert(track.end(), {key, 100});
      vlq(track, 130 + next(170));
      track.insert(track.end(), {key, 0});
    }
    track.insert(track.end(), {0, 0xFF, 0x2F, 0});
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    be(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-dense") {
    writeDense(argv[2]);
    return 0;
  }
  const bool bytesOnly = argc == 3 && std::string(argv[1]) == "--bytes";
  if (argc != 2 && !bytesOnly) {
    std::fprintf(stderr, "usage: midi_read_bench [--bytes | --write-dense] FILE\n");
    return 2;
  }
  const std::string path = argv[argc - 1];
  const auto start = Clock::now();
  std::size_t events = 0;
  {
    const std::vector<std::uint8_t> bytes = qep::readMediaFile(path, qep::midi::kMaxFileBytes);
    if (!bytesOnly) events = qep::midi::readSequence(bytes.data(), bytes.size()).events.size();
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("%.2f %.1f %zu\n", ms, peakMb(), events);
  return 0;
}

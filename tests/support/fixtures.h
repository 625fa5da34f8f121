#pragma once

// Test fixtures the tests make themselves: a temporary folder, WAV files in
// any encoding libsndfile writes, and raw bytes.

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qep::test {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// The test signal at a time in seconds: a sine of its own pitch per
// channel plus an offset of its own sign, so a sample shows both its time and
// its channel. Amplitude stays within +-0.5.
float testSignal(double seconds, int channel);

// Writes `frames` frames of the test signal with the given libsndfile format
// (major | subtype). Returns the path.
std::string writeWav(const std::string& path, int format, int rate, int channels, std::int64_t frames);

// A canonical PCM WAV header and data as bytes, with every field settable so
// tests can break one at a time. `data` is the data chunk's content.
struct WavBytes {
  std::uint16_t formatTag = 1;
  std::uint16_t channels = 2;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16;
  std::uint32_t fmtSize = 16;  // declared size of the fmt chunk
  std::int64_t dataSize = -1;  // declared size of the data chunk; -1: the real size
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(400, 0x10);
  std::vector<std::uint8_t> bytes() const;
};

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readBytes(const std::string& path);

}  // namespace qep::test

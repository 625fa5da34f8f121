/*
 * Builds the tests' input on disk: a temporary folder, sound files holding a computable signal,
 * and WAV images assembled byte by byte. Encoded files go through libsndfile, while WavBytes lays
 * out its own header so that declared sizes can disagree with the content.
 */
#include "fixtures.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qep::test {

TempDir::TempDir() {
  // mkdtemp overwrites the six X's in place, so the string must be writable and afterwards holds
  // the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "qep-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

float testSignal(double seconds, int channel) {
  const double pitch = 220.0 + 110.0 * channel;
  // Channel 0 is 220 Hz around +0.05, channel 1 is 330 Hz around -0.05; the peak is 0.45.
  const double offset = channel % 2 == 0 ? 0.05 : -0.05;
  return static_cast<float>(0.4 * std::sin(2.0 * M_PI * pitch * seconds) + offset);
}

std::string writeWav(const std::string& path, int format, int rate, int channels, std::int64_t frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error(std::string("cannot write fixture: ") + sf_strerror(nullptr));
  std::vector<float> block(static_cast<std::size_t>(channels) * 1024);
  for (std::int64_t done = 0; done < frames;) {
    const std::int64_t n = std::min<std::int64_t>(1024, frames - done);
    // Time counts from the file's start, so the sine runs on unbroken across blocks.
    for (std::int64_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) block[i * channels + c] = testSignal(static_cast<double>(done + i) / rate, c);
    sf_writef_float(file, block.data(), n);
    done += n;
  }
  sf_close(file);
  return path;
}

namespace {
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(v & 0xff);
  out.push_back((v >> 8) & 0xff);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Low half first keeps it little-endian: 0x12345678 becomes 78 56 34 12.
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}
void putTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }
}  // namespace

std::vector<std::uint8_t> WavBytes::bytes() const {
  std::vector<std::uint8_t> out;
  putTag(out, "RIFF");
  // Counts what follows this field; with the defaults 4 + 8 + 16 + 8 + 400 = 436. It uses the real
  // data size even when dataSize declares another.
  put32(out, static_cast<std::uint32_t>(4 + 8 + fmtSize + 8 + data.size()));
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, fmtSize);
  put16(out, formatTag);
  put16(out, channels);
  put32(out, rate);
  const std::uint32_t blockAlign = channels * ((bits + 7u) / 8u);
  put32(out, rate * blockAlign);
  put16(out, blockAlign);
  put16(out, bits);
  // The 16 bytes of fields are written even if fmtSize is smaller; a larger one adds at most 48
  // zeros.
  for (std::uint32_t i = 16; i < fmtSize && i < 64; ++i) out.push_back(0);
  putTag(out, "data");
  put32(out, dataSize < 0 ? static_cast<std::uint32_t>(data.size()) : static_cast<std::uint32_t>(dataSize));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qep::test

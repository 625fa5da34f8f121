// The wave audio device: every encoding libsndfile decodes inside WAV, at any
// rate and channel count, with its exact length and its samples intact.

#include <SDL2/SDL_audio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "output/output_driver.h"
#include "wav/wav_device.h"

namespace qep {
namespace {

struct EncodingCase {
  const char* name;
  int format;
  int rate;
  int channels;
  std::int64_t frames;
  std::int64_t lengthSlack;  // source frames the codec may round the length by
  double rmsTolerance;       // largest RMS difference from the test signal
};

constexpr int kWav = SF_FORMAT_WAV;

// Lossless 44.1 kHz stereo passes through bit for bit (up to quantisation);
// other rates and channel counts go through SDL's converter, lossy codecs lose
// what they lose.
const EncodingCase kEncodings[] = {
    {"pcm16_44k_stereo", kWav | SF_FORMAT_PCM_16, 44100, 2, 44100, 0, 1e-4},
    {"pcm8_11k_mono", kWav | SF_FORMAT_PCM_U8, 11025, 1, 11025 * 2, 0, 0.01},
    {"pcm24_48k_stereo", kWav | SF_FORMAT_PCM_24, 48000, 2, 36000, 0, 0.01},
    {"pcm32_96k_mono", kWav | SF_FORMAT_PCM_32, 96000, 1, 96000, 0, 0.01},
    {"float_22k_stereo", kWav | SF_FORMAT_FLOAT, 22050, 2, 22050 + 7, 0, 0.01},
    // 1001 ms, but 44144.1 output frames: the last output frame ends inside
    // the 1001st millisecond.
    {"pcm16_8k_mono_8008_frames", kWav | SF_FORMAT_PCM_16, 8000, 1, 8008, 0, 0.01},
    {"double_44k_stereo", kWav | SF_FORMAT_DOUBLE, 44100, 2, 30000, 0, 1e-4},
    {"wavex_pcm16_44k_6ch", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 44100, 6, 44100, 0, 0.01},
    {"pcm16_16k_10ch", kWav | SF_FORMAT_PCM_16, 16000, 10, 16000, 0, 0.02},
    // Wide enough that each conversion chunk is decoded in several pieces.
    {"pcm16_48k_600ch", kWav | SF_FORMAT_PCM_16, 48000, 600, 10007, 0, 0.02},
    {"ima_adpcm_22k_mono", kWav | SF_FORMAT_IMA_ADPCM, 22050, 1, 22050, 1017, 0.05},
    {"ms_adpcm_44k_stereo", kWav | SF_FORMAT_MS_ADPCM, 44100, 2, 44100, 1012, 0.05},
    {"ulaw_8k_mono", kWav | SF_FORMAT_ULAW, 8000, 1, 12000, 0, 0.02},
    {"alaw_8k_stereo", kWav | SF_FORMAT_ALAW, 8000, 2, 8000, 0, 0.02},
    // GSM 6.10 drops the signal's DC offset (0.05) with the rest of what it loses.
    {"gsm610_8k_mono", kWav | SF_FORMAT_GSM610, 8000, 1, 16000, 320, 0.06},
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

// The test signal of `channels` channels at `rate`, converted by SDL to the
// output format.
std::vector<float> sdlDownmix(int channels, int rate, std::int64_t frames) {
  std::vector<float> source(static_cast<std::size_t>(frames * channels));
  for (std::int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      source[static_cast<std::size_t>(f * channels + c)] = test::testSignal(static_cast<double>(f) / rate, c);
  SDL_AudioStream* stream =
      SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(channels), rate, AUDIO_F32SYS, kOutputChannels, kOutputRate);
  SDL_AudioStreamPut(stream, source.data(), static_cast<int>(source.size() * sizeof(float)));
  SDL_AudioStreamFlush(stream);
  std::vector<float> out(static_cast<std::size_t>(SDL_AudioStreamAvailable(stream)) / sizeof(float));
  SDL_AudioStreamGet(stream, out.data(), static_cast<int>(out.size() * sizeof(float)));
  SDL_FreeAudioStream(stream);
  return out;
}

class WavEncodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(WavEncodings, LengthIsExactAndTheWholeFileRendersAsTheSignal) {
  const EncodingCase& c = GetParam();
  test::TempDir dir;
  const std::string path = test::writeWav(dir.path("x.wav"), c.format, c.rate, c.channels, c.frames);

  // The frame count as libsndfile reads it; codecs with blocks may round it.
  SF_INFO info{};
  SNDFILE* probe = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(probe, nullptr);
  sf_close(probe);
  EXPECT_NEAR(static_cast<double>(info.frames), static_cast<double>(c.frames), static_cast<double>(c.lengthSlack));

  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(path);
  EXPECT_EQ(engine.deviceType(), DeviceType::WaveAudio);
  EXPECT_FALSE(engine.canEject());
  EXPECT_EQ(engine.length(), static_cast<TimeMs>(info.frames * 1000 / c.rate));

  engine.play();
  const std::vector<float> out = test::renderUntilStopped(engine);
  const std::int64_t frames = static_cast<std::int64_t>(out.size() / kOutputChannels);
  // Everything the file holds comes out, converted to the output rate, and
  // nothing more.
  EXPECT_EQ(frames, info.frames * kOutputRate / c.rate);
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  EXPECT_EQ(engine.position(), engine.length());
  // Next goes to the same end.
  engine.seek(0);
  engine.seek(engine.length());
  EXPECT_EQ(engine.position(), engine.length());

  // Files of three to eight channels are downmixed by SDL: the reference is
  // the source signal put through SDL's own conversion.
  const std::vector<float> downmix =
      c.channels > 2 && c.channels <= 8 ? sdlDownmix(c.channels, c.rate, c.frames) : std::vector<float>();
  const auto want = [&](std::int64_t f, int ch) -> double {
    if (!downmix.empty()) {
      const auto i = static_cast<std::size_t>(f * kOutputChannels + ch);
      return i < downmix.size() ? downmix[i] : 0.0;
    }
    return test::testSignal(static_cast<double>(f) / kOutputRate, c.channels == 1 ? 0 : ch);
  };
  // Compare away from the edges, where converters ramp in and out. SDL's
  // resampler delays what it downsamples by a few frames (well under a
  // millisecond), so the best of small delays is taken.
  double best = 1e9;
  for (std::int64_t delay = 0; delay <= 16; ++delay) {
    double err = 0;
    std::int64_t count = 0;
    for (std::int64_t f = 200; f + 200 < frames; ++f) {
      for (int ch = 0; ch < kOutputChannels; ++ch) {
        const double d = out[static_cast<std::size_t>(f * kOutputChannels + ch)] - want(f - delay, ch);
        err += d * d;
        ++count;
      }
    }
    best = std::min(best, std::sqrt(err / static_cast<double>(count)));
  }
  EXPECT_LT(best, c.rmsTolerance);
}

INSTANTIATE_TEST_SUITE_P(Encodings, WavEncodings, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavDevice, TruncatedDataChunkPlaysWhatIsThere) {
  test::TempDir dir;
  test::WavBytes wav;
  wav.data.assign(4 * 4410, 0x20);  // 100 ms of 16-bit stereo
  wav.dataSize = 4 * 44100;         // the header claims a whole second
  test::writeBytes(dir.path("cut.wav"), wav.bytes());

  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(dir.path("cut.wav"));
  EXPECT_EQ(engine.length(), 100);
  engine.play();
  EXPECT_EQ(test::renderUntilStopped(engine).size(), 4410u * kOutputChannels);
}

// The sound server's refill after a Play, a seek or Prev asks at once for
// its whole queue and, soon after, a request more; on a busy machine the
// reader thread may not have run by then, and a short render would go into
// the queue as silence. What prepare() decodes itself covers both, for a
// file that is converted (24-bit, 48 kHz) as for one that is not.
TEST(WavDevice, WhatPlaysAfterASeekIsDecodedForTheServersWholeRefill) {
  const PulseTiming timing;
  const auto refill = static_cast<std::size_t>((timing.queueMs + timing.requestMs) * kOutputRate / 1000);
  const struct {
    const char* name;
    int format;
    int rate;
  } files[] = {{"pcm16_44k", kWav | SF_FORMAT_PCM_16, 44100}, {"pcm24_48k", kWav | SF_FORMAT_PCM_24, 48000}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    test::TempDir dir;
    WavDevice device(test::writeWav(dir.path("tone.wav"), f.format, f.rate, 2, 3 * f.rate));
    device.seek(kOutputRate / 2);
    device.prepare();
    std::vector<float> out(refill * kOutputChannels);
    EXPECT_EQ(device.render(out.data(), refill).frames, refill);
  }
}

// Bytes the process has read so far (its read calls, the reader thread's
// included).
std::int64_t bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

TEST(WavDevice, OpeningALongFileDoesNotDecodeIt) {
  // An hour of 8 kHz mono (28.8 MB): opening reads the header and what the
  // reader decodes ahead (under a second of audio, a few kilobytes), not the
  // hour, and the length comes from the header.
  test::TempDir dir;
  const std::int64_t hour = 8000LL * 3600;
  const std::string path = test::writeWav(dir.path("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, hour);
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  const std::int64_t before = bytesRead();
  engine.open(path);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reader fills its ring
  EXPECT_LT(bytesRead() - before, 1 << 20);
  EXPECT_EQ(engine.length(), 3600 * 1000);
  engine.seek(3600 * 1000 - 50);
  engine.play();
  const std::vector<float> tail = test::renderUntilStopped(engine);
  EXPECT_NEAR(static_cast<double>(tail.size() / kOutputChannels), 0.05 * kOutputRate, 2);
}

// Voluntary context switches of the WAV reader threads: how often they woke.
long readerWakeUps() {
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != kReaderThreadName) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
  }
  return total;
}

// With nothing playing, the reader thread sleeps until it is told to work:
// after opening, and after a pause.
TEST(WavDevice, TheReaderSleepsWhileNothingPlays) {
  test::TempDir dir;
  const std::string path = test::writeWav(dir.path("ten.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 441000);
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(path);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first fill
  for (const char* state : {"stopped", "paused"}) {
    SCOPED_TRACE(state);
    const long before = readerWakeUps();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LE(readerWakeUps() - before, 1);
    engine.play();
    test::renderFrames(engine, 44100);
    engine.pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the refill after playing
  }
}

}  // namespace
}  // namespace qep

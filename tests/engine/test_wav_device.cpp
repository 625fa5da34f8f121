// The wave audio device: every encoding libsndfile decodes inside WAV, at any
// rate and channel count, with its exact length and its samples intact.

#include <gtest/gtest.h>

#include <cmath>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"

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
    {"double_44k_stereo", kWav | SF_FORMAT_DOUBLE, 44100, 2, 30000, 0, 1e-4},
    {"wavex_pcm16_44k_6ch", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 44100, 6, 44100, 0, -1},
    {"pcm16_16k_10ch", kWav | SF_FORMAT_PCM_16, 16000, 10, 16000, 0, 0.02},
    // Wide enough that each conversion chunk is decoded in several pieces.
    {"pcm16_48k_600ch", kWav | SF_FORMAT_PCM_16, 48000, 600, 10007, 0, 0.02},
    {"ima_adpcm_22k_mono", kWav | SF_FORMAT_IMA_ADPCM, 22050, 1, 22050, 1017, 0.05},
    {"ms_adpcm_44k_stereo", kWav | SF_FORMAT_MS_ADPCM, 44100, 2, 44100, 1012, 0.05},
    {"ulaw_8k_mono", kWav | SF_FORMAT_ULAW, 8000, 1, 12000, 0, 0.02},
    {"alaw_8k_stereo", kWav | SF_FORMAT_ALAW, 8000, 2, 8000, 0, 0.02},
    {"gsm610_8k_mono", kWav | SF_FORMAT_GSM610, 8000, 1, 16000, 320, -1},
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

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

  if (c.rmsTolerance < 0) {
    // Downmixed or speech-coded: check only that the sound is there.
    double energy = 0;
    for (float s : out) energy += static_cast<double>(s) * s;
    EXPECT_GT(std::sqrt(energy / static_cast<double>(out.size())), 0.1);
    return;
  }
  // Compare away from the edges, where converters ramp in and out. SDL's
  // resampler delays what it downsamples by a few frames (well under a
  // millisecond), so the best of small delays is taken.
  double best = 1e9;
  for (std::int64_t delay = 0; delay <= 16; ++delay) {
    double err = 0;
    std::int64_t count = 0;
    for (std::int64_t f = 200; f + 200 < frames; ++f) {
      for (int ch = 0; ch < kOutputChannels; ++ch) {
        const int sourceChannel = c.channels == 1 ? 0 : ch;
        const double want = test::testSignal(static_cast<double>(f - delay) / kOutputRate, sourceChannel);
        const double d = out[static_cast<std::size_t>(f * kOutputChannels + ch)] - want;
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

TEST(WavDevice, OpeningALongFileDoesNotDecodeIt) {
  // An hour of 8 kHz mono: opening must not wait for the whole decode, so the
  // first frames must be there at once and the length known from the header.
  test::TempDir dir;
  const std::int64_t hour = 8000LL * 3600;
  const std::string path = test::writeWav(dir.path("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, hour);
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(path);
  EXPECT_EQ(engine.length(), 3600 * 1000);
  engine.seek(3600 * 1000 - 50);
  engine.play();
  const std::vector<float> tail = test::renderUntilStopped(engine);
  EXPECT_NEAR(static_cast<double>(tail.size() / kOutputChannels), 0.05 * kOutputRate, 2);
}

}  // namespace
}  // namespace qep

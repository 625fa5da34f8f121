// Playback through SDL's own drivers: the disk driver records what the engine
// hands to the output, the dummy driver runs in real time without a sound
// card, and a driver that does not exist stands for a machine without sound.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "media_error.h"
#include "output/desktop_sink.h"
#include "wav/wav_device.h"

namespace qep {
namespace {

constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

TEST(SdlOutput, TheDiskDriverReceivesTheFileSamples) {
  test::TempDir dir;
  const std::string raw = dir.path("out.raw");
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  // In real time, as a sound card takes it.
  ::unsetenv("SDL_DISKAUDIODELAY");
  // Play decodes this much before the driver asks for anything, so what
  // the driver receives does not hang on when the reader thread gets to run.
  constexpr std::int64_t frames = 11025;
  static_assert(frames <= static_cast<std::int64_t>(kFramesDecodedBeforePlay));
  const std::string wav = test::writeWav(dir.path("quarter.wav"), kPcm16, 44100, 2, frames);
  {
    MediaEngine engine(linkedBackends());
    engine.open(wav);
    engine.play();
    ASSERT_TRUE(test::waitUntilStopped(engine, std::chrono::seconds(20)));
    EXPECT_EQ(engine.position(), 250);
  }
  const std::vector<std::uint8_t> bytes = test::readBytes(raw);
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  // The output may start with silence from before Play; the file follows
  // whole, then silence again.
  std::size_t start = 0;
  while (start < out.size() && out[start] == 0.0f) ++start;
  start -= start % 2;
  ASSERT_GE(out.size(), start + static_cast<std::size_t>(frames) * 2);
  for (std::int64_t f = 0; f < frames; ++f)
    for (int ch = 0; ch < 2; ++ch)
      ASSERT_NEAR(out[start + f * 2 + ch], test::testSignal(static_cast<double>(f) / 44100, ch), 1.0 / 32768)
          << "frame " << f;
  for (std::size_t i = start + frames * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);
}

TEST(SdlOutput, PauseAndStopHoldThePositionInRealTime) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  test::TempDir dir;
  MediaEngine engine(linkedBackends());
  engine.open(test::writeWav(dir.path("long.wav"), kPcm16, 22050, 1, 22050 * 30));
  engine.play();
  // The device opens on the output's thread, which under a sanitizer can
  // take longer than a fixed wait.
  ASSERT_TRUE(test::eventually([&] { return engine.position() >= 100; })) << "playing";
  engine.pause();
  const TimeMs paused = engine.position();
  EXPECT_GT(paused, 0);
  EXPECT_EQ(engine.mode(), Mode::Paused);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(engine.position(), paused);
  engine.resume();
  EXPECT_TRUE(test::eventually([&] { return engine.position() > paused; })) << "playing on";
  engine.stop();
  EXPECT_EQ(engine.position(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(engine.position(), 0);
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  EXPECT_GT(engine.outputBufferFrames(), 0u);
}

// The SDL2 device a resting player holds: SDL's playback thread runs while
// a device is open.
int sdlPlaybackThreads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name.rfind("SDLAudioP", 0) == 0) ++n;
  }
  return n;
}

// Playing again within the rest keeps the device open for as long as it
// plays; every rest that runs its course closes it.
TEST(SdlOutput, AResumeWithinTheRestKeepsTheDeviceAndEveryRestClosesIt) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  DesktopOutputOptions options;
  options.soundServer = false;
  options.rest = std::chrono::milliseconds(400);
  test::TempDir dir;
  MediaEngine engine(linkedBackends(), makeDesktopSink(options));
  engine.open(test::writeWav(dir.path("long.wav"), kPcm16, 22050, 1, 22050 * 30));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const TimeMs start = engine.position();
    engine.play();
    ASSERT_TRUE(test::eventually([&] { return engine.position() > start + 100; }));
    engine.pause();
    std::this_thread::sleep_for(options.rest / 4);
    engine.play();
    const TimeMs resumed = engine.position();
    // Well past where the first rest would have ended.
    const auto until = std::chrono::steady_clock::now() + 2 * options.rest;
    while (std::chrono::steady_clock::now() < until) {
      ASSERT_EQ(sdlPlaybackThreads(), 1) << "the device stays open while playing";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GT(engine.position(), resumed + 400);
    engine.pause();
    EXPECT_TRUE(test::eventually([] { return sdlPlaybackThreads() == 0; })) << "the rest closes the device";
    // and shuts SDL's audio down, whose device polling would wake every
    // second at rest.
    EXPECT_TRUE(test::eventually([] { return SDL_WasInit(SDL_INIT_AUDIO) == 0; })) << "SDL's audio is down";
  }
}

// Play returns at once; the failure comes through the event descriptor,
// once, and the engine stays usable.
TEST(SdlOutput, WithoutAnOutputPlayFailsAndNothingElseBreaks) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  test::TempDir dir;
  MediaEngine engine(linkedBackends());
  engine.open(test::writeWav(dir.path("a.wav"), kPcm16, 44100, 2, 4410));
  engine.play();
  pollfd event{engine.eventFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&event, 1, 10000), 1) << "the failure is reported";
  try {
    engine.handleEvents();
    ADD_FAILURE() << "played without an output";
  } catch (const MediaError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("No audio output", 0), 0u) << e.what();
  }
  EXPECT_NO_THROW(engine.handleEvents());
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  EXPECT_EQ(engine.position(), 0);
  engine.seek(50);
  EXPECT_EQ(engine.position(), 50);
  engine.open(test::writeWav(dir.path("b.wav"), kPcm16, 44100, 2, 4410));
  EXPECT_EQ(engine.length(), 100);
  // Once an output is there, the same engine plays.
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  engine.play();
  EXPECT_TRUE(test::waitUntilStopped(engine, std::chrono::seconds(10)));
  EXPECT_EQ(engine.position(), 100);
}

}  // namespace
}  // namespace qep

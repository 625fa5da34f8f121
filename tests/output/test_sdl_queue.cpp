// The SDL2 fallback against a real (private) PulseAudio server: however SDL
// reaches the sound (its PulseAudio driver, or its ALSA driver through
// ALSA's pulse plugin, which hands the server the buffer SDL asked the card
// for), the server comes to hold a deep enough queue of it to ride out a busy
// machine's stalls.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "output/desktop_sink.h"
#include "pulse_server.h"

namespace qep::test {
namespace {

using std::chrono::milliseconds;

constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Above the 139 ms (ALSA) and 46 ms (PulseAudio) at which a tone under load
// fell silent hundreds of times a minute. The PulseAudio driver's stream
// asks the server for 372 ms in all, of which the sink takes a part.
constexpr milliseconds kDeepEnough{180};

struct SdlRoute {
  const char* name;
  const char* driver;   // SDL_AUDIODRIVER
  const char* alsaPcm;  // AUDIODEV, for SDL's ALSA driver; nullptr: unset
};

void PrintTo(const SdlRoute& route, std::ostream* out) { *out << route.name; }

class SdlQueue : public ::testing::TestWithParam<SdlRoute> {};

TEST_P(SdlQueue, TheServerHoldsAQueueDeepEnoughToRideOutStalls) {
  const SdlRoute& route = GetParam();
  PulseServer server;
  ::setenv("PULSE_SERVER", server.address().c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", route.driver, 1);
  if (route.alsaPcm != nullptr)
    ::setenv("AUDIODEV", route.alsaPcm, 1);
  else
    ::unsetenv("AUDIODEV");
  TempDir dir;
  DesktopOutputOptions options;
  options.soundServer = false;
  MediaEngine engine(linkedBackends(), makeDesktopSink(options));
  engine.open(writeWav(dir.path("long.wav"), kPcm16, 44100, 2, 44100 * 30));
  engine.play();
  ASSERT_TRUE(eventually([&] { return engine.position() > 0; })) << "playing";
  // SDL writes a buffer at a time, so the queue swells and ebbs: its
  // deepest tells what SDL asked for.
  milliseconds deepest{0};
  ASSERT_TRUE(eventually(
      [&] {
        deepest = std::max(deepest, std::chrono::duration_cast<milliseconds>(longestQueue(server.address())));
        return deepest >= kDeepEnough;
      },
      milliseconds(15000)))
      << "the server held at most " << deepest.count() << " ms";
  EXPECT_GE(engine.outputBufferFrames(), static_cast<std::size_t>(kDeepEnough.count() * 44100 / 1000));
  engine.stop();
}

INSTANTIATE_TEST_SUITE_P(Routes, SdlQueue,
                         ::testing::Values(SdlRoute{"PulseAudioDriver", "pulseaudio", nullptr},
                                           SdlRoute{"AlsaDriverThroughPulsePlugin", "alsa", "pulse"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qep::test

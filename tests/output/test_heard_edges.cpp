// What the listener hears at every edge of playback, through a private
// PulseAudio server: its null sink's monitor is recorded and cut into runs
// of the file's frames (heard_audio.h). Every frame of the file is heard at
// most once and in order, the sound starts where it should, nothing else is
// heard, and nothing clicks: no step from one sample to the next larger
// than the file's own pace with a fade's.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "heard_audio.h"
#include "media_engine.h"
#include "output/desktop_sink.h"
#include "pulse_server.h"

namespace qep::test {
namespace {

using std::chrono::milliseconds;

constexpr std::int64_t kFileFrames = 66150;  // 1.5 s
// The file's steepest step is under 0.03; a cut without a fade at its
// amplitude (0.4) steps far beyond this.
constexpr float kLargestStep = 0.05f;

// The player's rest is 3 s; a short one keeps the table quick.
DesktopOutputOptions quickRest() {
  DesktopOutputOptions options;
  options.rest = milliseconds(300);
  return options;
}

class HeardEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PULSE_SERVER", server_.address().c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "none", 1);
    file_ = writeEdgeWav(dir_.path("edge.wav"), kFileFrames);
  }

  // Waits until the output has let its stream go.
  bool rested() {
    return eventually([&] { return streamCount(server_.address()) == 0; }, milliseconds(10000));
  }

  // Waits until the engine's position passes `ms`.
  static bool reaches(MediaEngine& engine, TimeMs ms) {
    return eventually([&] { return engine.position() >= ms; }, milliseconds(10000));
  }

  TempDir dir_;
  PulseServer server_;
  std::string file_;
};

TEST_F(HeardEdges, TheFirstPlayStartsAtTheFirstFrame) {
  struct Case {
    const char* name;
    bool warm;        // the output connected before Play, as the player does once a file is open
    bool afterARest;  // played and stopped before, and the stream let go
  };
  const Case cases[] = {
      {"cold", false, false},
      {"warmed up", true, false},
      {"after a rest", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaEngine engine(linkedBackends(), makeDesktopSink(quickRest()));
    engine.open(file_);
    if (c.warm) engine.warmUpOutput();
    if (c.afterARest) {
      engine.play();
      ASSERT_TRUE(reaches(engine, 300));
      engine.stop();
    }
    ASSERT_TRUE(rested());
    MonitorRecording recording(server_.address());
    engine.play();
    ASSERT_TRUE(waitUntilStopped(engine, std::chrono::seconds(10)));
    std::this_thread::sleep_for(milliseconds(300));
    const Heard heard = hearEdges(recording.stop(), kFileFrames);
    ASSERT_FALSE(heard.runs.empty()) << heard.describe();
    EXPECT_EQ(heard.runs.front().from, 0) << heard.describe();
    EXPECT_EQ(heard.runs.back().to, kFileFrames) << heard.describe();
    EXPECT_TRUE(heard.inOrder()) << heard.describe();
    EXPECT_EQ(heard.stray, 0u) << heard.describe();
    EXPECT_LT(heard.step, kLargestStep) << heard.describe();
  }
}

}  // namespace
}  // namespace qep::test

// The engine when its output fails: no output could be had for a Play, or
// it went away while playing. Driven through the manual test output, which
// reports the failure as the output's own thread would.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backends.h"
#include "engine_helpers.h"
#include "media_engine.h"
#include "media_error.h"
#include "ramp_device.h"

namespace qep {
namespace {

using test::RampDevice;
const Backends& kRampBackends = test::rampBackends();

// Plays and has the output take 100 ms, as its audio thread would.
void playAWhile(MediaEngine& engine, test::ManualSink& sink) {
  engine.play();
  std::vector<float> out(4410 * kOutputChannels);
  sink.render(out.data(), 4410);
}

TEST(OutputFailure, StopsPlaybackWhereItWasOnceAndTheNextPlayTriesAgain) {
  struct Case {
    const char* name;
    void (*before)(MediaEngine&, test::ManualSink&);  // from a fresh open
    Mode after;
    bool reported;
    TimeMs position;
  };
  const Case cases[] = {
      {"playing, nothing heard yet", [](MediaEngine& e, test::ManualSink&) { e.play(); }, Mode::Stopped, true, 0},
      {"playing, 100 ms heard", playAWhile, Mode::Stopped, true, 100},
      {"paused",
       [](MediaEngine& e, test::ManualSink& s) {
         playAWhile(e, s);
         e.pause();
       },
       Mode::Paused, false, 100},
      {"stopped after playing",
       [](MediaEngine& e, test::ManualSink& s) {
         playAWhile(e, s);
         e.stop();
       },
       Mode::Stopped, false, 0},
      {"never played", [](MediaEngine&, test::ManualSink&) {}, Mode::Stopped, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RampDevice::prepares = RampDevice::rests = 0;
    auto owned = std::make_unique<test::ManualSink>();
    test::ManualSink& sink = *owned;
    MediaEngine engine(kRampBackends, std::move(owned));
    engine.open("ramp.wav");
    c.before(engine, sink);

    sink.fail("No audio output: the sound server went away (Connection terminated)");
    ASSERT_TRUE(test::eventPending(engine));
    EXPECT_EQ(test::reportedFailure(engine),
              c.reported ? "No audio output: the sound server went away (Connection terminated)" : "");
    EXPECT_EQ(engine.mode(), c.after);
    EXPECT_EQ(engine.position(), c.position);
    EXPECT_FALSE(sink.asked()) << "the output is told the engine rests";
    EXPECT_EQ(RampDevice::rests, RampDevice::prepares) << "every device rests";
    EXPECT_EQ(test::reportedFailure(engine), "") << "reported once";
    EXPECT_FALSE(test::eventPending(engine));

    // The next Play asks the output again and goes on from there.
    engine.play();
    EXPECT_TRUE(sink.asked());
    EXPECT_EQ(engine.mode(), Mode::Playing);
    std::vector<float> out(512 * kOutputChannels);
    sink.render(out.data(), 512);
    // Past the fade-in of a resume, the frames follow the one it stopped at.
    EXPECT_EQ(out[300 * kOutputChannels], static_cast<float>(c.position * 441 / 10 + 300));
  }
}

// A failure that reaches the engine through a command (Stop, say, applies
// it before the event is handled) is still reported once, by handleEvents.
TEST(OutputFailure, AFailureAppliedByACommandIsStillReportedOnce) {
  auto owned = std::make_unique<test::ManualSink>();
  test::ManualSink& sink = *owned;
  MediaEngine engine(kRampBackends, std::move(owned));
  engine.open("ramp.wav");
  engine.play();
  sink.fail("No audio output: the sound server does not answer");
  engine.stop();
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  EXPECT_EQ(test::reportedFailure(engine), "No audio output: the sound server does not answer");
  EXPECT_EQ(test::reportedFailure(engine), "");
}

// Closing the file drops a failure that was not reported yet: it concerned
// the file that is gone.
TEST(OutputFailure, ClosingTheFileDropsAFailureNotYetReported) {
  auto owned = std::make_unique<test::ManualSink>();
  test::ManualSink& sink = *owned;
  MediaEngine engine(kRampBackends, std::move(owned));
  engine.open("ramp.wav");
  engine.play();
  sink.fail("No audio output: the sound server does not answer");
  engine.close();
  engine.open("ramp.wav");
  EXPECT_EQ(test::reportedFailure(engine), "");
  EXPECT_EQ(engine.mode(), Mode::Stopped);
}

}  // namespace
}  // namespace qep

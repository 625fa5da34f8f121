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

// A failure that comes after the command that applies it (Stop applies it
// before the event is handled) is still reported once, by handleEvents; one
// that comes before the file is closed concerned that file, and goes with it.
TEST(OutputFailure, AFailureAppliedByACommandIsReportedOnceAndClosingTheFileDropsIt) {
  struct Case {
    const char* name;
    void (*command)(MediaEngine&);
    const char* reported;
  };
  const Case cases[] = {
      {"stop", [](MediaEngine& e) { e.stop(); }, "No audio output: the sound server does not answer"},
      {"close and open again",
       [](MediaEngine& e) {
         e.close();
         e.open("ramp.wav");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<test::ManualSink>();
    test::ManualSink& sink = *owned;
    MediaEngine engine(kRampBackends, std::move(owned));
    engine.open("ramp.wav");
    engine.play();
    sink.fail("No audio output: the sound server does not answer");
    c.command(engine);
    EXPECT_EQ(engine.mode(), Mode::Stopped);
    EXPECT_EQ(test::reportedFailure(engine), c.reported);
    EXPECT_EQ(test::reportedFailure(engine), "");
  }
}

}  // namespace
}  // namespace qep

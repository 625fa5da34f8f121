// The engine over an output that keeps audio queued ahead of the ear, as the
// sound server's does: the position and the end of the media follow what is
// heard, a command has the output take back what was not heard, and
// playback goes on from where the sound stopped. The manual test output
// plays the queue; the ramp device's frames are their own indices, so what
// the output receives shows where the device was.

#include <gtest/gtest.h>

#include <vector>

#include "engine_helpers.h"
#include "media_engine.h"
#include "ramp_device.h"

namespace qep {
namespace {

constexpr std::int64_t kQueue = 22050;  // half a second
constexpr std::int64_t kBlock = 2205;   // 50 ms

struct QueuedEngine {
  QueuedEngine() {
    auto owned = std::make_unique<test::ManualSink>();
    sink = owned.get();
    sink->queue = kQueue;
    engine = std::make_unique<MediaEngine>(test::rampBackends(), std::move(owned));
    engine->open("ramp.wav");
  }

  // Renders `frames` frames as the output's audio thread would; returns them.
  std::vector<float> render(std::int64_t frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * kOutputChannels);
    for (std::int64_t done = 0; done < frames; done += kBlock)
      sink->render(out.data() + done * kOutputChannels, static_cast<std::size_t>(std::min(kBlock, frames - done)));
    return out;
  }

  test::ManualSink* sink = nullptr;
  std::unique_ptr<MediaEngine> engine;
};

TEST(QueuedOutput, ThePositionIsWhatIsHeard) {
  QueuedEngine q;
  q.engine->play();
  q.render(kQueue);  // the queue fills: nothing heard yet
  EXPECT_EQ(q.engine->position(), 0);
  q.render(10 * kBlock);
  EXPECT_EQ(q.engine->position(), 500) << "a second handed over, half of it heard";
}

// A pause takes back what was not heard, and the resume goes on from the
// frame where the sound stopped, not from where the device had got to.
TEST(QueuedOutput, APauseStopsWhereTheEarIsAndTheResumeGoesOnFromThere) {
  QueuedEngine q;
  q.engine->play();
  q.render(kQueue + 8 * kBlock);  // 400 ms heard, 900 ms handed over
  const std::int64_t heard = q.sink->heardFrame();
  q.engine->pause();
  EXPECT_EQ(q.sink->cuts, 1);
  EXPECT_EQ(q.engine->mode(), Mode::Paused);
  const std::int64_t stoppedAt = heard + test::ManualSink::kCutAhead;  // the ramp's frame there
  EXPECT_EQ(q.engine->position(), framesToMs(stoppedAt, kOutputRate));
  q.engine->play();
  const std::vector<float> out = q.render(kBlock);
  // Past the resume's fade-in, the frames that were taken back.
  EXPECT_EQ(out[300 * kOutputChannels], static_cast<float>(stoppedAt + 300));
}

TEST(QueuedOutput, StopSeekAndNextTakeBackWhatIsQueued) {
  struct Case {
    const char* name;
    void (*command)(MediaEngine&);
    Mode after;
    TimeMs position;
  };
  const Case cases[] = {
      {"stop", [](MediaEngine& e) { e.stop(); }, Mode::Stopped, 0},
      {"seek while playing", [](MediaEngine& e) { e.seek(800); }, Mode::Playing, 800},
      {"next", [](MediaEngine& e) { e.seek(e.length()); }, Mode::Stopped, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueuedEngine q;
    q.engine->play();
    q.render(kQueue + 4 * kBlock);
    c.command(*q.engine);
    EXPECT_EQ(q.sink->cuts, 1) << "the queue is taken back";
    EXPECT_EQ(q.engine->mode(), c.after);
    if (c.after == Mode::Playing) {
      const std::vector<float> out = q.render(kBlock);
      EXPECT_EQ(out[300 * kOutputChannels], static_cast<float>(msToFrames(c.position, kOutputRate) + 300));
    } else {
      EXPECT_EQ(q.engine->position(), c.position);
    }
  }
}

// The end of the media comes when its last frame is heard, and what the
// output holds then plays out: the end takes nothing back.
TEST(QueuedOutput, TheEndComesWhenItsLastFrameIsHeard) {
  QueuedEngine q;
  q.engine->play();
  q.render(kOutputRate + kBlock);  // the whole second handed over, half of it heard
  ASSERT_TRUE(test::eventPending(*q.engine));
  q.engine->handleEvents();
  EXPECT_EQ(q.engine->mode(), Mode::Playing) << "the end is not heard yet";
  EXPECT_EQ(q.engine->position(), framesToMs(q.sink->heardFrame(), kOutputRate));
  EXPECT_EQ(q.sink->heardTarget, kOutputRate) << "the output is to say when the last frame is heard";

  q.sink->hear(kOutputRate - 1);
  EXPECT_FALSE(test::eventPending(*q.engine));
  q.sink->hear(kOutputRate);
  ASSERT_TRUE(test::eventPending(*q.engine));
  q.engine->handleEvents();
  EXPECT_EQ(q.engine->mode(), Mode::Stopped);
  EXPECT_EQ(q.engine->position(), 1000);
  EXPECT_EQ(q.sink->cuts, 0) << "what the output holds plays out";
}

// The render has reached the end while the output still holds the last
// half second: a pause there pauses where the sound stopped, the resume
// plays the rest, and the end then comes when its last frame is heard.
TEST(QueuedOutput, APauseInTheLastHalfSecondPausesAndTheResumePlaysTheRest) {
  QueuedEngine q;
  q.engine->play();
  q.render(kOutputRate + kBlock);  // the whole second handed over, half of it heard
  q.engine->handleEvents();
  ASSERT_EQ(q.engine->mode(), Mode::Playing);
  const std::int64_t stoppedAt = q.sink->heardFrame() + test::ManualSink::kCutAhead;
  q.engine->pause();
  EXPECT_EQ(q.engine->mode(), Mode::Paused);
  EXPECT_EQ(q.engine->position(), framesToMs(stoppedAt, kOutputRate));

  q.engine->resume();
  const std::vector<float> out = q.render(kOutputRate - stoppedAt + kBlock);
  EXPECT_EQ(out[300 * kOutputChannels], static_cast<float>(stoppedAt + 300)) << "the rest, from where it stopped";
  const std::size_t last = static_cast<std::size_t>(kOutputRate - 1 - stoppedAt);
  EXPECT_EQ(out[last * kOutputChannels], static_cast<float>(kOutputRate - 1)) << "to the last frame";
  q.engine->handleEvents();
  q.sink->hear(q.sink->heardTarget);
  q.engine->handleEvents();
  EXPECT_EQ(q.engine->mode(), Mode::Stopped);
  EXPECT_EQ(q.engine->position(), 1000);
}

}  // namespace
}  // namespace qep

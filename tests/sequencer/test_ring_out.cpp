// What sounds after the end of a MIDI file: the synthesizer rings out with
// no further events, offline and through an output, and the transport around
// that tail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "sequencer_helpers.h"

namespace qep::test {
namespace {

constexpr std::size_t kSecond = kOutputRate;
constexpr std::size_t kTailLimit = 3 * kSecond;
constexpr float kFloor = 1e-4f;     // -80 dBFS
constexpr float kSounding = 0.01f;  // a note at the test's velocities peaks near 0.2
constexpr std::size_t kFadeFrames = 256;
constexpr int kStrings = 48;

// A string note from the start, released by the file's last event at 1 s.
std::vector<std::uint8_t> releasedAtTheEnd() {
  Track t;
  t.program(0, 0, kStrings).noteOn(0, 0, 57, 110).noteOff(960, 0, 57).end(0);
  return smfFile(0, kPpqn, {t});
}

// The same note still held when the file ends at 1 s.
std::vector<std::uint8_t> heldPastTheEnd() {
  Track t;
  t.program(0, 0, kStrings).noteOn(0, 0, 57, 110).end(960);
  return smfFile(0, kPpqn, {t});
}

// Nothing sounding at the end at 1 s: the tail is only the 50 ms it takes
// to find it quiet, and the closing fade.
std::vector<std::uint8_t> silentAtTheEnd() {
  Track t;
  t.program(0, 0, kStrings).end(960);
  return smfFile(0, kPpqn, {t});
}

// The largest sample-to-sample step over frames [from, to), either channel;
// frames past the end count as silence.
float largestStep(const std::vector<float>& frames, std::size_t from, std::size_t to) {
  const std::size_t count = frames.size() / kOutputChannels;
  const auto at = [&](std::size_t f, int c) { return f < count ? frames[f * kOutputChannels + c] : 0.0f; };
  float step = 0.0f;
  for (std::size_t f = std::max<std::size_t>(from, 1); f < to; ++f)
    for (int c = 0; c < kOutputChannels; ++c) step = std::max(step, std::fabs(at(f, c) - at(f - 1, c)));
  return step;
}

// Everything an offline engine renders from Play on, as `qep-media render`
// writes it: until a call produces nothing.
std::vector<float> renderAll(MediaEngine& engine) {
  std::vector<float> out;
  std::vector<float> block(1000 * kOutputChannels);
  while (out.size() < 60 * kSecond * kOutputChannels) {
    const std::size_t got = engine.renderOffline(block.data(), 1000);
    if (got == 0) break;
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got * kOutputChannels));
  }
  return out;
}

// Renders `blocks` blocks of `frames` through a ManualSink, as its audio
// thread would, appending them to `out`.
void renderLive(const ManualSink& sink, std::vector<float>& out, std::size_t frames, int blocks = 1) {
  std::vector<float> block(frames * kOutputChannels);
  for (int i = 0; i < blocks; ++i) {
    sink.render(block.data(), frames);
    out.insert(out.end(), block.begin(), block.end());
  }
}

TEST(RingOut, TheTailFollowsTheLengthAndDiesAwaySmoothlyWithinThreeSeconds) {
  TempDir dir;
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    bool decays;  // dies away on its own before the limit
  } cases[] = {
      {"released by the last event", releasedAtTheEnd(), true},
      {"held past the end", heldPastTheEnd(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MediaEngine engine(linkedBackends(), makeOfflineSink());
    engine.open(writeMidi(dir.path("song.mid"), c.file));
    ASSERT_EQ(engine.length(), 1000);
    engine.play();
    const std::vector<float> out = renderAll(engine);
    const std::size_t end = kSecond;
    const std::size_t total = out.size() / kOutputChannels;
    ASSERT_GT(total, end) << "nothing after the length";
    EXPECT_EQ(engine.length(), 1000) << "the length leaves the tail out";
    EXPECT_GT(peak(out, end, end + kSecond / 100), kSounding) << "the tail starts where the media stops";
    EXPECT_LE(total - end, kTailLimit);
    if (c.decays) {
      EXPECT_LT(total - end, kTailLimit) << "a tail that has died away stops before the limit";
      EXPECT_LT(peak(out, total - kSecond / 20), kFloor);
    } else {
      EXPECT_EQ(total - end, kTailLimit);
    }
    // No step into the tail, nor out of it into silence, is larger than the
    // signal's own steps just before.
    EXPECT_LE(largestStep(out, end, end + 1), largestStep(out, end - kSecond / 100, end));
    EXPECT_LE(largestStep(out, total, total + 1), largestStep(out, total - kSecond / 100, total));
    EXPECT_EQ(engine.mode(), Mode::Stopped);
    EXPECT_EQ(engine.position(), 1000);
    EXPECT_FALSE(engine.ringingOut());
  }
}

// Played again on the same engine, a file rings out as it did the first
// time, however the first play-through ended: its tail is whole again.
TEST(RingOut, EveryPlayThroughHasItsWholeTail) {
  TempDir dir;
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    std::size_t tailBeforePlay;  // of the first play-through, or kNone for all of it
  } cases[] = {
      {"released, after the tail", releasedAtTheEnd(), kNone},
      {"held, after the tail", heldPastTheEnd(), kNone},
      {"silent, after the tail", silentAtTheEnd(), kNone},
      {"released, in the tail", releasedAtTheEnd(), kSecond / 5},
      {"held, in the tail", heldPastTheEnd(), kSecond / 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MediaEngine engine(linkedBackends(), makeOfflineSink());
    engine.open(writeMidi(dir.path("song.mid"), c.file));
    engine.play();
    const std::vector<float> first = renderAll(engine);
    const std::size_t firstTail = first.size() / kOutputChannels - kSecond;
    ASSERT_GT(firstTail, c.tailBeforePlay == kNone ? 0 : c.tailBeforePlay);
    if (c.tailBeforePlay != kNone) {
      // The same file again, played only into its tail this time.
      engine.play();
      const std::size_t until = kSecond + c.tailBeforePlay;
      std::vector<float> block(1000 * kOutputChannels);
      std::size_t played = 0;
      for (std::size_t got = 1; got > 0 && played < until; played += got)
        got = engine.renderOffline(block.data(), std::min<std::size_t>(1000, until - played));
      EXPECT_EQ(played, until) << "the second play-through reaches its tail";
    }
    engine.play();
    const std::vector<float> again = renderAll(engine);
    EXPECT_EQ(again.size() / kOutputChannels, kSecond + firstTail) << "the tail is as long as the first time";
    // (A string note's attack differs by some 5e-5 each time it is played
    // from a reset synthesizer.)
    EXPECT_LE(maxDifference(again, first), 0.01f * peak(first)) << "the same sound";
    EXPECT_EQ(engine.mode(), Mode::Stopped);
    EXPECT_EQ(engine.position(), 1000);
    EXPECT_FALSE(engine.ringingOut());
  }
}

// Through an output: the end is reported when the last frame of the media
// goes out, with the tail following it in the same buffer; the tail's own
// end comes later, and only lets the output rest.
TEST(RingOut, TheEndIsReportedAtTheLengthAndTheTailFollowsSeamlessly) {
  TempDir dir;
  const std::string song = writeMidi(dir.path("song.mid"), releasedAtTheEnd());
  MediaEngine offline(linkedBackends(), makeOfflineSink());
  offline.open(song);
  offline.play();
  const std::vector<float> expected = renderAll(offline);

  auto owned = std::make_unique<ManualSink>();
  const ManualSink& sink = *owned;
  MediaEngine engine(linkedBackends(), std::move(owned));
  engine.open(song);
  engine.play();
  std::vector<float> out;
  constexpr std::size_t kBlock = 512;
  while (engine.position() < engine.length()) {
    ASSERT_FALSE(eventPending(engine)) << "before the end, at " << out.size() / kOutputChannels;
    renderLive(sink, out, kBlock);
  }
  EXPECT_TRUE(eventPending(engine)) << "the block that reaches the end reports it";
  engine.handleEvents();
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  EXPECT_EQ(engine.position(), engine.length());
  EXPECT_TRUE(engine.ringingOut());

  while (!eventPending(engine) && out.size() < expected.size() + kSecond * kOutputChannels)
    renderLive(sink, out, kBlock);
  ASSERT_GE(out.size(), expected.size());
  // The same samples as offline from just before the end on. (A synthesizer
  // the pool has used before may differ from a fresh one by 5e-5 in the
  // first note's attack, so the start is left out.)
  const std::size_t from = (kSecond - kSecond / 100) * kOutputChannels;
  EXPECT_LT(maxDifference({out.begin() + from, out.end()}, {expected.begin() + from, expected.end()}), 1e-6f);
  EXPECT_LT(peak(out, expected.size() / kOutputChannels), 1e-9f) << "silence after the tail";
  EXPECT_TRUE(engine.ringingOut()) << "until the owner handles the tail's end";
  engine.handleEvents();
  EXPECT_FALSE(engine.ringingOut());
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  EXPECT_EQ(engine.position(), engine.length());
}

// A command in the tail: Play starts the file again from the beginning; the
// others end the tail with the short fade-out.
TEST(RingOut, ACommandInTheTailFadesItOut) {
  TempDir dir;
  const std::string song = writeMidi(dir.path("song.mid"), heldPastTheEnd());
  const struct {
    const char* name;
    std::function<void(MediaEngine&)> command;
    Mode mode;
    TimeMs position;
  } cases[] = {
      {"play", [](MediaEngine& e) { e.play(); }, Mode::Playing, 0},
      {"stop", [](MediaEngine& e) { e.stop(); }, Mode::Stopped, 0},
      {"previous", [](MediaEngine& e) { e.seek(0); }, Mode::Stopped, 0},
      {"open", [&song](MediaEngine& e) { e.open(song); }, Mode::Stopped, 0},
      {"close", [](MediaEngine& e) { e.close(); }, Mode::NotOpen, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<ManualSink>();
    ManualSink& sink = *owned;
    MediaEngine engine(linkedBackends(), std::move(owned));
    engine.open(song);
    engine.play();
    std::vector<float> media;
    while (engine.mode() == Mode::Playing) {
      renderLive(sink, media, 500);
      engine.handleEvents();
    }
    std::vector<float> tail;
    renderLive(sink, tail, 500, 20);  // 0.2 s into the tail
    ASSERT_TRUE(engine.ringingOut());
    ASSERT_GT(peak(tail, tail.size() / kOutputChannels - 500), kSounding);

    std::vector<float> fade;
    sink.beforeFadeWait = [&] { renderLive(sink, fade, 500); };
    c.command(engine);
    ASSERT_EQ(fade.size(), 500u * kOutputChannels) << "the command waited for a fade-out";
    EXPECT_FALSE(engine.ringingOut());
    EXPECT_EQ(engine.mode(), c.mode);
    if (c.position >= 0) {
      EXPECT_EQ(engine.position(), c.position);
    }
    // The fade goes on from the tail without a step and is silent after it.
    std::vector<float> joined(tail.end() - 100 * kOutputChannels, tail.end());
    joined.insert(joined.end(), fade.begin(), fade.end());
    EXPECT_LE(largestStep(joined, 100, 101), largestStep(joined, 0, 100));
    EXPECT_GT(peak(fade, 0, kFadeFrames / 2), kSounding);
    EXPECT_EQ(peak(fade, kFadeFrames), 0.0f);

    std::vector<float> after;
    renderLive(sink, after, 500, static_cast<int>(kSecond / 2 / 500));
    if (c.mode == Mode::Playing) {
      // (A string note's attack differs by some 5e-5 each time it is played
      // from a reset synthesizer, tail or not.)
      EXPECT_LT(maxDifference(after, media), 0.01f * peak(media)) << "the file again from its beginning";
    } else {
      EXPECT_EQ(peak(after), 0.0f);
    }
  }
}

}  // namespace
}  // namespace qep::test

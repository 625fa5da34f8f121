// The engine's transport and its failures, rendered offline frame by frame.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "media_error.h"

namespace qep {
namespace {

// Drives a MediaEngine through open, play, pause, seek and close on generated WAV files, and
// checks mode, position, events and the samples themselves. Most tests use the fixture's engine
// with an offline sink: time moves only when the test renders frames, so every position follows
// exactly from a frame count. Where rendering has to happen inside an engine call, or as the audio
// thread would do it, a test builds its own engine around a ManualSink and calls that sink's
// render directly. In that case the end of the file takes effect on the mode only at
// handleEvents().
constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Expects `action` to throw MediaError with a message containing `text`.
void expectMediaError(const std::function<void()>& action, const std::string& text) {
  // ADD_FAILURE records the failure without throwing, so it never reaches the handler below. An
  // exception of another type is not caught here either; it leaves the helper and GoogleTest fails
  // the test for it.
  try {
    action();
    ADD_FAILURE() << "no failure; expected one containing \"" << text << "\"";
  } catch (const MediaError& e) {
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  }
}

// GoogleTest builds a new fixture for each test, so no open device, gain or pending event passes
// from one test to the next. Within a test the engine is reused, and the tables below rely on
// open() replacing the device that is still open.
class EngineTest : public ::testing::Test {
 protected:
  // Two seconds of the test signal at the output format.
  std::string twoSeconds() { return test::writeWav(dir_.path("two.wav"), kPcm16, 44100, 2, 2 * 44100); }

  // Declared before the engine so that it is destroyed after it: the engine goes first, while the
  // folder object its files came from still exists.
  test::TempDir dir_;
  MediaEngine engine_{linkedBackends(), makeOfflineSink()};
};

TEST_F(EngineTest, EveryOperationWithoutADeviceFailsWithNoDeviceOpen) {
  // Each entry wraps one call in a lambda, so that calls with different return types share one
  // table and their results are dropped.
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"length", [&] { engine_.length(); }},     {"position", [&] { engine_.position(); }},
      {"play", [&] { engine_.play(); }},         {"pause", [&] { engine_.pause(); }},
      {"resume", [&] { engine_.resume(); }},     {"stop", [&] { engine_.stop(); }},
      {"seek", [&] { engine_.seek(0); }},        {"deviceType", [&] { engine_.deviceType(); }},
      {"canEject", [&] { engine_.canEject(); }},
  };
  // The first round runs on an engine that never had a device, the second on one whose device was
  // closed at the end of the first. The open and close after the second round leave the engine
  // closed for the mode check that follows.
  for (int round = 0; round < 2; ++round) {
    for (const auto& [name, op] : operations) {
      SCOPED_TRACE(name);
      try {
        op();
        ADD_FAILURE() << "no failure";
      } catch (const MediaError& e) {
        EXPECT_STREQ(e.what(), "No MCI device open");
      }
    }
    // The same holds after a device was opened and closed again.
    engine_.open(twoSeconds());
    engine_.close();
  }
  EXPECT_EQ(engine_.mode(), Mode::NotOpen);
}

TEST_F(EngineTest, PlayingToTheEndLeavesTheDeviceStoppedAtTheEnd) {
  engine_.open(twoSeconds());
  EXPECT_EQ(engine_.mode(), Mode::Stopped);
  EXPECT_EQ(engine_.length(), 2000);
  EXPECT_EQ(engine_.position(), 0);
  EXPECT_FALSE(test::eventPending(engine_));

  // Nothing plays until frames are asked for. The result is interleaved, so its size is frames
  // times channels, and frame f has its left sample at f * 2 and its right one at f * 2 + 1.
  engine_.play();
  const std::vector<float> out = test::renderUntilStopped(engine_);
  EXPECT_EQ(out.size(), 2u * 44100 * kOutputChannels);
  EXPECT_TRUE(test::eventPending(engine_)) << "the owner is told about the end";
  // The mode is already Stopped here although the event is still pending: being told about the end
  // and being at the end are separate, and handleEvents() below clears only the first.
  EXPECT_EQ(engine_.mode(), Mode::Stopped);
  EXPECT_EQ(engine_.position(), 2000);
  // The samples are the file's, bit for bit up to 16-bit quantisation.
  for (std::size_t f = 0; f < out.size() / 2; f += 997)
    for (int ch = 0; ch < 2; ++ch)
      ASSERT_NEAR(out[f * 2 + ch], test::testSignal(static_cast<double>(f) / 44100, ch), 1.0 / 32768) << f;

  engine_.handleEvents();
  EXPECT_FALSE(test::eventPending(engine_));
  // Play at the end starts again from the beginning.
  engine_.play();
  EXPECT_EQ(engine_.mode(), Mode::Playing);
  EXPECT_EQ(engine_.position(), 0);
  // 441 frames at 44100 Hz are exactly 10 ms, the position expected below.
  const std::vector<float> again = test::renderFrames(engine_, 441);
  EXPECT_NEAR(again[0], test::testSignal(0, 0), 1.0 / 32768);
  EXPECT_EQ(engine_.position(), 10);
}

TEST_F(EngineTest, PositionCountsTheFramesDelivered) {
  engine_.open(twoSeconds());
  engine_.play();
  // The frames add up over the steps and the position rounds down: 44 frames are 0.998 ms and give
  // 0, one more makes 45 frames or 1.02 ms and gives 1. Then 44055 more reach 44100 frames, 1000
  // ms, and 22050 more reach 1500 ms.
  const std::pair<std::size_t, TimeMs> steps[] = {{44, 0}, {1, 1}, {44100 - 45, 1000}, {22050, 1500}};
  for (const auto& [frames, ms] : steps) {
    test::renderFrames(engine_, frames);
    EXPECT_EQ(engine_.position(), ms);
  }
}

TEST_F(EngineTest, StopReturnsToTheStart) {
  engine_.open(twoSeconds());
  engine_.play();
  // Moves to about 680 ms first, so that the position 0 expected after the stop cannot be one that
  // never moved.
  test::renderFrames(engine_, 30000);
  engine_.stop();
  EXPECT_EQ(engine_.mode(), Mode::Stopped);
  EXPECT_EQ(engine_.position(), 0);
  // Stopped renders silence and does not move.
  const std::vector<float> silent = test::renderFrames(engine_, 1000);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float s) { return s == 0.0f; }));
  EXPECT_EQ(engine_.position(), 0);
}

TEST_F(EngineTest, PauseHoldsThePositionAndResumeContinuesFromIt) {
  engine_.open(twoSeconds());
  engine_.play();
  test::renderFrames(engine_, 22050);
  engine_.pause();
  EXPECT_EQ(engine_.mode(), Mode::Paused);
  EXPECT_EQ(engine_.position(), 500);
  // The output goes on asking for frames during a pause. These 5000, about 113 ms, must not count,
  // or the position would read 613 instead of 500.
  test::renderFrames(engine_, 5000);
  EXPECT_EQ(engine_.position(), 500);

  engine_.pause();  // pausing again changes nothing
  EXPECT_EQ(engine_.mode(), Mode::Paused);
  engine_.resume();
  EXPECT_EQ(engine_.mode(), Mode::Playing);
  const std::vector<float> out = test::renderFrames(engine_, 2000);
  // After a short fade-in the samples continue from where playback paused.
  for (std::size_t f = 300; f < 2000; f += 101)
    EXPECT_NEAR(out[f * 2], test::testSignal(static_cast<double>(22050 + f) / 44100, 0), 1.0 / 32768);
  // Compares the left sample of frame f - 1, at f * 2 - 2, with that of frame f, which is why f
  // starts at 1. Over the fade-in the magnitude may not drop by more than 0.05 between
  // neighbouring frames; the allowance leaves room for the signal's own swing.
  for (std::size_t f = 1; f < 256; ++f) EXPECT_LE(std::abs(out[f * 2 - 2]), std::abs(out[f * 2]) + 0.05);
}

// The audio thread's fade-out for a pause meets the end of the media: the
// engine settles at the end, stopped, and says so as for any end.
TEST_F(EngineTest, APauseWhoseFadeOutMeetsTheEndStopsThereAndNotifies) {
  // The engine takes ownership of the sink, so a reference is kept before the move. It is valid
  // only as long as the engine lives.
  auto owned = std::make_unique<test::ManualSink>();
  test::ManualSink& sink = *owned;
  MediaEngine engine(linkedBackends(), std::move(owned));
  engine.open(test::writeWav(dir_.path("short.wav"), kPcm16, 44100, 2, 1000));
  engine.play();
  test::renderFrames(engine, 900);
  ASSERT_FALSE(test::eventPending(engine));
  std::vector<float> block(512 * kOutputChannels);
  // The hook runs within pause() on this same thread and takes the audio thread's part, which
  // makes the meeting of fade and end happen the same way on each run. Of the file's 1000 frames,
  // 900 are already rendered.
  sink.beforeFadeWait = [&] { sink.render(block.data(), 512); };  // 100 frames left, fewer than the fade
  engine.pause();
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  // Compared with length() and not with a number, because 1000 frames are 22.68 ms and the
  // rounding is left to the engine.
  EXPECT_EQ(engine.position(), engine.length());
  EXPECT_TRUE(test::eventPending(engine));
}

// Queries only read: the end the audio thread reached takes effect when the
// owner handles the event, not when something (a paint, say) asks.
TEST_F(EngineTest, QueriesLeaveTheEndOfTheMediaForTheOwnerToHandle) {
  auto owned = std::make_unique<test::ManualSink>();
  test::ManualSink& sink = *owned;
  MediaEngine engine(linkedBackends(), std::move(owned));
  engine.open(test::writeWav(dir_.path("short.wav"), kPcm16, 44100, 2, 1000));
  engine.play();
  std::vector<float> block(2048 * kOutputChannels);
  sink.render(block.data(), 2048);  // as the audio thread: past the end
  ASSERT_TRUE(test::eventPending(engine));
  // The mode is read before and after the position, to show that asking for the position does not
  // settle the end either. Position and mode disagree on purpose until handleEvents(): the
  // position is at the end, the mode still Playing.
  EXPECT_EQ(engine.mode(), Mode::Playing);
  EXPECT_EQ(engine.position(), engine.length());
  EXPECT_EQ(engine.mode(), Mode::Playing);
  engine.handleEvents();
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  EXPECT_EQ(engine.position(), engine.length());
  EXPECT_FALSE(test::eventPending(engine));
}

// A wave has nothing after its data: offline, rendering until nothing comes
// gives the data alone; through an output, the output rests at the end.
TEST_F(EngineTest, AWaveEndsWhereItsDataEnds) {
  engine_.open(twoSeconds());
  engine_.play();
  std::vector<float> block(1000 * kOutputChannels);
  std::size_t total = 0;
  // `got` starts at 1 only to enter the loop. The 88200 frames come as 88 blocks of 1000 and one
  // of 200; the next call returns 0, which adds nothing and ends the loop.
  for (std::size_t got = 1; got > 0; total += got) got = engine_.renderOffline(block.data(), 1000);
  EXPECT_EQ(total, 2u * 44100);
  EXPECT_FALSE(engine_.ringingOut());

  auto owned = std::make_unique<test::ManualSink>();
  test::ManualSink& sink = *owned;
  MediaEngine engine(linkedBackends(), std::move(owned));
  engine.open(test::writeWav(dir_.path("short.wav"), kPcm16, 44100, 2, 1000));
  engine.play();
  std::vector<float> out(2048 * kOutputChannels);
  sink.render(out.data(), 2048);
  engine.handleEvents();
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  EXPECT_FALSE(engine.ringingOut());
  // The sink was asked for 2048 frames and the file has 1000, so the remaining 1048 must be exact
  // zeros.
  EXPECT_TRUE(std::all_of(out.begin() + 1000 * kOutputChannels, out.end(), [](float s) { return s == 0.0f; }));
}

TEST_F(EngineTest, ResumeAndPauseOnlyActInTheirModes) {
  engine_.open(twoSeconds());
  engine_.resume();
  EXPECT_EQ(engine_.mode(), Mode::Stopped);
  engine_.pause();
  EXPECT_EQ(engine_.mode(), Mode::Stopped);
  engine_.play();
  engine_.resume();
  EXPECT_EQ(engine_.mode(), Mode::Playing);
  engine_.pause();
  engine_.play();  // play while paused resumes
  EXPECT_EQ(engine_.mode(), Mode::Playing);
}

TEST_F(EngineTest, SeekKeepsTheModeAndTheEndStopsPlayback) {
  struct Case {
    const char* name;
    Mode before;
    TimeMs target;
    Mode after;
    TimeMs position;
  };
  // Targets are clamped to the file: -40 becomes 0 and 999999 becomes 2000. Reaching the end stops
  // a playing and a paused device alike, while seeking to the start keeps the mode.
  const Case cases[] = {
      {"stopped, middle", Mode::Stopped, 700, Mode::Stopped, 700},
      {"playing, middle", Mode::Playing, 1200, Mode::Playing, 1200},
      {"paused, middle", Mode::Paused, 300, Mode::Paused, 300},
      {"playing, start", Mode::Playing, 0, Mode::Playing, 0},
      {"negative", Mode::Stopped, -40, Mode::Stopped, 0},
      {"playing, end", Mode::Playing, 2000, Mode::Stopped, 2000},
      {"paused, past the end", Mode::Paused, 999999, Mode::Stopped, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.open(twoSeconds());
    if (c.before != Mode::Stopped) engine_.play();
    // 100 ms of playback, a position that no case seeks to, so a seek that did nothing would show.
    // In the stopped cases this renders silence and the position stays at 0.
    test::renderFrames(engine_, 4410);
    if (c.before == Mode::Paused) engine_.pause();
    ASSERT_EQ(engine_.mode(), c.before);
    engine_.seek(c.target);
    EXPECT_EQ(engine_.mode(), c.after);
    EXPECT_EQ(engine_.position(), c.position);
  }
}

// Playing 100 ms after a seek: the file is heard from the target, and the
// position counts on from it. A target before the start is the start.
TEST_F(EngineTest, PlaybackAfterASeekGoesOnFromThere) {
  struct Case {
    const char* name;
    TimeMs target;
    std::int64_t heardFrom;  // the file's frame heard first
    TimeMs positionAfter;
  };
  // 1500 ms is frame 66150, and the 4410 frames rendered below add 100 ms, giving 1600. From 1950
  // ms only 2205 frames are left, so the position ends at 2000 and not at 2050.
  const Case cases[] = {
      {"middle", 1500, msToFrames(1500, 44100), 1600},
      {"start", 0, 0, 100},
      {"before the start", -40, 0, 100},
      {"50 ms before the end", 1950, msToFrames(1950, 44100), 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.open(twoSeconds());
    engine_.seek(c.target);
    engine_.play();
    const std::vector<float> out = test::renderFrames(engine_, 4410);
    // Starts at frame 300, the margin the resume test also leaves for a fade-in, and ends below
    // 1000, well within the 2205 frames the last case still has.
    for (std::size_t f = 300; f < 1000; f += 53)
      EXPECT_NEAR(out[f * 2 + 1], test::testSignal(static_cast<double>(c.heardFrom + f) / 44100, 1), 1.0 / 32768);
    EXPECT_EQ(engine_.position(), c.positionAfter);
  }
}

TEST_F(EngineTest, ExtensionsAreComparedWithoutRegardToCase) {
  for (const char* name : {"a.wav", "b.WAV", "c.Wav"}) {
    // 800 frames at 8000 Hz are 100 ms. The length has to be counted at the file's own rate; at
    // 44100 Hz it would be 18 ms.
    engine_.open(test::writeWav(dir_.path(name), kPcm16, 8000, 1, 800));
    EXPECT_EQ(engine_.deviceType(), DeviceType::WaveAudio) << name;
    EXPECT_EQ(engine_.length(), 100);
  }
}

TEST_F(EngineTest, BadInputFailsClearlyAndTheNextGoodFilePlays) {
  const std::string good = twoSeconds();
  // Holds the whole good file, not just its header. The cases with a wrong or absent extension use
  // it so that only the name can be the reason for the refusal.
  const std::vector<std::uint8_t> header = test::readBytes(good);

  auto bytes = [&](const std::string& name, const std::vector<std::uint8_t>& content) {
    test::writeBytes(dir_.path(name), content);
    return dir_.path(name);
  };
  // Starts from the default WavBytes and lets the caller change it, so that each case differs from
  // that default in a single field.
  auto wavWith = [&](const std::string& name, const std::function<void(test::WavBytes&)>& change) {
    test::WavBytes wav;
    change(wav);
    return bytes(name, wav.bytes());
  };
  const std::string gone = bytes("gone.wav", header);
  std::filesystem::remove(gone);  // chosen, then removed before opening
  const std::string aiff = test::writeWav(dir_.path("aiff.wav"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 100);

  struct Case {
    const char* name;
    std::string path;
    const char* message;
  };
  // The files are written while this table is being built, so they all exist, apart from the
  // removed one, before the first case runs. Cutting at 20 bytes keeps the 12-byte RIFF header and
  // the fmt chunk's id and size, but nothing of its body.
  const Case cases[] = {
      {"removed before opening", gone, "the file does not exist"},
      {"truncated inside the fmt chunk", bytes("short.wav", {header.begin(), header.begin() + 20}),
       "the file is truncated"},
      {"another container", aiff, "it is not a WAV file"},
      {"zero channels", wavWith("zero-ch.wav", [](auto& w) { w.channels = 0; }), "Cannot open"},
      {"sample rate 0", wavWith("rate0.wav", [](auto& w) { w.rate = 0; }), "Cannot open"},
      {"absurd sample rate", wavWith("rate-huge.wav", [](auto& w) { w.rate = 2000000000; }), "sample rate"},
      {"fmt chunk larger than the file", wavWith("fmt-big.wav", [](auto& w) { w.fmtSize = 1u << 30; }), "Cannot open"},
      {"unsupported encoding", wavWith("mp3tag.wav", [](auto& w) { w.formatTag = 0x1234; }), "Cannot open"},
      {"unknown extension", bytes("song.mp3", header), "unknown file type"},
      {"no extension", bytes("song", header), "unknown file type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened anew for each case: only with a device open beforehand does the check below show that
    // the failed open closed it.
    engine_.open(good);
    expectMediaError([&] { engine_.open(c.path); }, c.message);
    EXPECT_FALSE(engine_.isOpen()) << "a failed open closes the previous device and opens none";
    EXPECT_EQ(engine_.mode(), Mode::NotOpen);
  }
  engine_.open(good);
  engine_.play();
  EXPECT_EQ(test::renderUntilStopped(engine_).size(), 2u * 44100 * kOutputChannels);
}

TEST_F(EngineTest, AnEmptyDataChunkOpensWithLengthZeroAndEndsAtOnce) {
  test::WavBytes wav;
  wav.data.clear();
  test::writeBytes(dir_.path("silent.wav"), wav.bytes());
  engine_.open(dir_.path("silent.wav"));
  EXPECT_EQ(engine_.length(), 0);
  // Play must still come to an end by itself with no frame to deliver; otherwise the engine would
  // stay in Playing.
  engine_.play();
  EXPECT_TRUE(test::renderUntilStopped(engine_).empty());
  EXPECT_EQ(engine_.mode(), Mode::Stopped);
  EXPECT_EQ(engine_.position(), 0);
}

// The gain scales every rendered sample, kept across files and whatever is
// asked; what cannot be a level (below 0, above 1, NaN) is clamped, never
// turned into louder or invalid samples.
TEST_F(EngineTest, GainScalesWhatIsRendered) {
  // Pairs of the level asked for and the level expected. NaN needs its own case because it
  // compares false with both bounds, so a plain range check can let it through; here it has to
  // become 0.
  const std::pair<float, float> levels[] = {{1.0f, 1.0f},  {0.3f, 0.3f}, {0.0f, 0.0f},
                                            {-0.5f, 0.0f}, {2.0f, 1.0f}, {std::nanf(""), 0.0f}};
  const std::string file = twoSeconds();
  for (const auto& [asked, heard] : levels) {
    SCOPED_TRACE(asked);
    // Set before open(), so the level has to survive the change of file. From the second round on,
    // the previous file is still playing when the level changes, as only one of its two seconds
    // was rendered.
    engine_.setGain(asked);
    EXPECT_EQ(engine_.gain(), heard);
    engine_.open(file);
    engine_.play();
    const std::vector<float> out = test::renderFrames(engine_, 44100);
    for (std::size_t f = 1000; f < out.size() / 2; f += 997)
      for (int ch = 0; ch < 2; ++ch)
        ASSERT_NEAR(out[f * 2 + ch], heard * test::testSignal(static_cast<double>(f) / 44100, ch), 1.0 / 32768) << f;
  }
}

}  // namespace
}  // namespace qep

// The transport under load: thousands of opens, closes, seeks, pauses and
// resumes from the owner thread, for WAV and MIDI files, through two
// outputs. Through SDL's dummy output its audio thread plays alongside; run
// under ThreadSanitizer by ./test.sh, where any data race between the owner
// and the audio thread fails it. Through the manual test output the test
// renders between the commands, as the audio thread would, so it can listen.
// Either way every command leaves the mode it asks for and the position
// holds while the transport rests; after the storm it holds at rest, moves
// when played, and a last Play is heard.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "midi_bytes.h"
#include "output_format.h"

namespace qep::test {
namespace {

constexpr int kOperations = 1500;
constexpr int kRate = 44100;
// Play decodes this much of a WAV file itself, so it renders at once
// whatever the decoding thread has done; a MIDI file always renders at once.
constexpr std::size_t kReadyAfterStart = 8192;
constexpr float kSounding = 0.01f;  // both files' signals peak far above it

// Three seconds of notes on two channels, with the sustain pedal down for
// the second half, so halts have notes and a pedal to let go of.
Bytes threeSecondsOfMidi() {
  Track t;
  t.program(0, 0, 48).control(0, 1, 64, 0);
  for (int beat = 0; beat < 6; ++beat) {
    const std::uint32_t rest = beat == 0 ? 0 : 80;
    if (beat == 3) t.control(rest, 1, 64, 127);
    t.noteOn(beat == 3 ? 0 : rest, 0, 60 + beat, 100).noteOn(0, 1, 48 + beat, 90);
    t.noteOff(400, 0, 60 + beat).noteOff(0, 1, 48 + beat);
  }
  t.end(80);
  return smfFile(0, 480, {t});
}

enum class Op { Play, Pause, Resume, Stop, Seek, Reopen, HandleEvents, Wait };

const char* opName(Op op) {
  static const char* const names[] = {"play", "pause", "resume", "stop", "seek", "reopen", "handleEvents", "wait"};
  return names[static_cast<int>(op)];
}

struct State {
  Mode mode;
  TimeMs position;
};

// Whether `after` is what `op` asks for from `before`. A playing transport
// may have reached the end before the command, which applies that first:
// stopped at the end. Positions while playing move on by themselves.
::testing::AssertionResult leavesAsAsked(Op op, State before, TimeMs target, TimeMs length, State after) {
  const auto is = [&after](Mode mode, TimeMs position) { return after.mode == mode && after.position == position; };
  const bool wasPlaying = before.mode == Mode::Playing;
  const bool ended = wasPlaying && is(Mode::Stopped, length);
  const bool unchanged = wasPlaying ? after.mode == Mode::Playing || ended : is(before.mode, before.position);
  bool asked = false;
  switch (op) {
    case Op::Play: asked = after.mode == Mode::Playing; break;
    case Op::Pause: asked = wasPlaying ? is(Mode::Paused, after.position) || ended : unchanged; break;
    case Op::Resume: asked = before.mode == Mode::Paused ? after.mode == Mode::Playing : unchanged; break;
    case Op::Stop:
    case Op::Reopen: asked = is(Mode::Stopped, 0); break;
    case Op::Seek:
      if (target >= length) {
        asked = is(Mode::Stopped, length);
      } else if (wasPlaying) {
        // Or the end came first, and the seek moved the stopped transport.
        asked = (after.mode == Mode::Playing && after.position >= target) || is(Mode::Stopped, target);
      } else {
        asked = is(before.mode, target);
      }
      break;
    case Op::HandleEvents:
    case Op::Wait: asked = unchanged; break;
  }
  if (asked) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << opName(op) << (op == Op::Seek ? " to " + std::to_string(target) : "")
                                       << " went from " << modeName(before.mode) << " at " << before.position
                                       << " ms to " << modeName(after.mode) << " at " << after.position << " ms";
}

float peak(const std::vector<float>& samples) {
  float p = 0.0f;
  for (float s : samples) p = std::max(p, std::abs(s));
  return p;
}

// The output the storm plays through, and what the test can see of it.
class Output {
 public:
  virtual ~Output() = default;
  virtual std::unique_ptr<AudioSink> sink() = 0;
  // Before each command: the fade-out a halt waits for is rendered during
  // it, as by a live output, except now and then, as by a stalled one.
  virtual void beforeCommand(std::mt19937&) {}
  // Between commands: time passes for the audio thread. Returns what was
  // rendered where the test can hear it, else nothing.
  virtual std::vector<float> pass(std::mt19937& random) = 0;
  // Lets the playing transport advance; false when it stood still.
  virtual bool advance(MediaEngine& engine, std::vector<float>& heard) = 0;
  virtual bool canHear() const = 0;
};

class SdlOutput final : public Output {
 public:
  std::unique_ptr<AudioSink> sink() override {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    return nullptr;
  }
  std::vector<float> pass(std::mt19937& random) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
    return {};
  }
  bool advance(MediaEngine& engine, std::vector<float>&) override {
    const TimeMs from = engine.position();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine.position() == from && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return engine.position() != from;
  }
  bool canHear() const override { return false; }
};

class ManualOutput final : public Output {
 public:
  std::unique_ptr<AudioSink> sink() override {
    auto owned = std::make_unique<ManualSink>();
    sink_ = owned.get();
    return owned;
  }
  void beforeCommand(std::mt19937& random) override {
    if (random() % 200 == 0) {
      sink_->beforeFadeWait = {};
    } else {
      sink_->beforeFadeWait = [this] { render(kFadeBlock); };
    }
  }
  std::vector<float> pass(std::mt19937& random) override { return render(64 + random() % 1985); }
  bool advance(MediaEngine&, std::vector<float>& heard) override {
    heard = render(kReadyAfterStart);
    return true;
  }
  bool canHear() const override { return true; }

  // Until the engine has opened the sink, nothing renders.
  void opened() { open_ = true; }

 private:
  static constexpr std::size_t kFadeBlock = 512;

  std::vector<float> render(std::size_t frames) {
    std::vector<float> out(frames * kOutputChannels);
    if (open_) sink_->render(out.data(), frames);
    return out;
  }

  ManualSink* sink_ = nullptr;
  bool open_ = false;
};

class TransportStress : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(TransportStress, EveryCommandLeavesTheModeItAsksForAndTheLastPlayIsHeard) {
  ::setenv("QEP_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 0);
  TempDir dir;
  const bool wav = std::string(std::get<0>(GetParam())) == "wav";
  const bool manual = std::string(std::get<1>(GetParam())) == "manual";
  const std::string file = dir.path(wav ? "a.wav" : "a.mid");
  if (wav) {
    writeWav(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3 * 44100);
  } else {
    writeBytes(file, threeSecondsOfMidi());
  }
  std::unique_ptr<Output> output;
  if (manual) {
    output = std::make_unique<ManualOutput>();
  } else {
    output = std::make_unique<SdlOutput>();
  }
  std::unique_ptr<AudioSink> sink = output->sink();
  const auto engine = sink ? std::make_unique<MediaEngine>(linkedBackends(), std::move(sink))
                           : std::make_unique<MediaEngine>(linkedBackends());

  engine->open(file);
  const TimeMs length = engine->length();
  std::mt19937 random(7);
  // Frames rendered since the transport last (re)started: up to
  // kReadyAfterStart of them are there to render at once.
  std::size_t sinceStart = 0;
  for (int i = 0; i < kOperations; ++i) {
    const Op op = static_cast<Op>(random() % 8);
    const TimeMs target = static_cast<TimeMs>(random() % 3200);
    const State before{engine->mode(), engine->position()};
    output->beforeCommand(random);
    std::vector<float> heard;
    switch (op) {
      case Op::Play:
        engine->play();
        if (manual) static_cast<ManualOutput&>(*output).opened();
        break;
      case Op::Pause: engine->pause(); break;
      case Op::Resume: engine->resume(); break;
      case Op::Stop: engine->stop(); break;
      case Op::Seek: engine->seek(target); break;
      case Op::Reopen:
        engine->close();
        engine->open(file);
        break;
      case Op::HandleEvents: engine->handleEvents(); break;
      case Op::Wait: heard = output->pass(random); break;
    }
    ASSERT_TRUE(engine->isOpen()) << "operation " << i;
    const State after{engine->mode(), engine->position()};
    ASSERT_GE(after.position, 0) << "operation " << i;
    ASSERT_LE(after.position, length) << "operation " << i;
    ASSERT_TRUE(leavesAsAsked(op, before, target, length, after)) << "operation " << i;
    if (op != Op::Wait && after.mode == Mode::Playing && before.mode != Mode::Playing) sinceStart = 0;
    if (op == Op::Seek && before.mode == Mode::Playing) sinceStart = 0;
    const std::size_t frames = heard.size() / kOutputChannels;
    if (frames == 0) continue;
    sinceStart += frames;
    // Resting: not a frame goes by, and the output is silent once the fade
    // (and any tail after the end) is over.
    if (after.mode == Mode::Paused || (after.mode == Mode::Stopped && !engine->ringingOut())) {
      ASSERT_EQ(after.position, before.position) << "operation " << i;
      ASSERT_EQ(peak(heard), 0.0f) << "operation " << i << ", " << modeName(after.mode);
    } else if (after.mode == Mode::Playing && sinceStart <= kReadyAfterStart) {
      // Playing: every frame rendered is a frame further, up to the end.
      const TimeMs moved = static_cast<TimeMs>(static_cast<std::int64_t>(frames) * 1000 / kRate);
      ASSERT_TRUE(after.position >= before.position + moved - 1 || after.position == length)
          << "operation " << i << ": " << frames << " frames rendered, from " << before.position << " ms to "
          << after.position << " ms";
    }
  }

  std::vector<float> heard;
  // Left playing, it plays on. (The manual output renders only right after
  // a start, where the storm checked it already.)
  if (!manual && engine->mode() == Mode::Playing) {
    ASSERT_TRUE(output->advance(*engine, heard)) << "stood still at " << engine->position() << " ms";
  }

  // Resting where the storm left it, the position holds.
  engine->pause();
  const TimeMs rested = engine->position();
  if (output->canHear()) {
    output->advance(*engine, heard);
    EXPECT_EQ(engine->position(), rested);
    if (engine->mode() == Mode::Paused) {
      EXPECT_EQ(peak(heard), 0.0f);
    }
  }

  // Playing, it moves.
  engine->play();
  ASSERT_EQ(engine->mode(), Mode::Playing);
  const TimeMs from = engine->position();
  ASSERT_TRUE(output->advance(*engine, heard)) << "stood still at " << from << " ms";
  const TimeMs moved = static_cast<TimeMs>(static_cast<std::int64_t>(heard.size() / kOutputChannels) * 1000 / kRate);
  EXPECT_TRUE(engine->position() >= from + moved - 1 || engine->position() == length)
      << "from " << from << " ms to " << engine->position() << " ms";

  engine->stop();
  EXPECT_EQ(engine->position(), 0);
  EXPECT_EQ(engine->mode(), Mode::Stopped);

  // A last Play from the start is heard.
  engine->play();
  ASSERT_TRUE(output->advance(*engine, heard)) << "stood still after the last Play";
  EXPECT_GT(engine->position(), 0);
  if (output->canHear()) {
    EXPECT_GT(peak(heard), kSounding) << "the last Play was not heard";
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, TransportStress,
                         ::testing::Combine(::testing::Values("wav", "midi"), ::testing::Values("sdl", "manual")),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, const char*>>& p) {
                           return std::string(std::get<0>(p.param)) + "_" + std::get<1>(p.param);
                         });

}  // namespace
}  // namespace qep::test

// A play() that comes just as the output's thread, the client resting, has
// decided to hold its stream or to let it go, and before it does: through a
// private PulseAudio server, with the output's thread stopped at that point
// until the play() has been made. What the play() rendered is heard, and the
// file goes on from where it was paused to its end, no frame of it lost or
// heard twice.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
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

constexpr std::int64_t kFileFrames = 3 * 44100;

// Stops the output's thread at one step, the first time it comes, until
// the test opens it.
class StepGate {
 public:
  explicit StepGate(OutputStep step) : step_(step) {}

  void pass(OutputStep step) {
    if (step != step_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (reached_) return;
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }

  bool awaitReached() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return reached_; });
  }

  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  const OutputStep step_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

// What is wrong with what was heard: it starts at the first frame, each run
// goes on from where the one before fell silent, the last reaches the end.
std::string problems(const Heard& heard) {
  std::ostringstream out;
  if (heard.runs.empty()) return "nothing heard";
  if (heard.runs.front().from != 0) out << "starts at " << heard.runs.front().from << "; ";
  for (std::size_t r = 1; r < heard.runs.size(); ++r) {
    const std::int64_t from = heard.runs[r].from, before = heard.runs[r - 1].to;
    if (from > before + kFadeSlack) out << "frames " << before << "-" << from << " lost; ";
  }
  if (!heard.inOrder()) out << "frames heard again; ";
  if (heard.runs.back().to != kFileFrames) out << "the end not heard; ";
  if (heard.stray != 0) out << "sound that is not the file; ";
  if (heard.step >= kLargestStep) out << "a click; ";
  return out.str();
}

struct Case {
  const char* name;
  OutputStep step;
};

class PlayMeetsRest : public ::testing::TestWithParam<Case> {
 public:
  void SetUp() override {
    ::setenv("PULSE_SERVER", server_.address().c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "none", 1);
    file_ = writeEdgeWav(dir_.path("edge.wav"), kFileFrames);
  }

  TempDir dir_;
  PulseServer server_;
  std::string file_;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A busy machine can hold the resume's first piece back past the ear, so
// each case gets three tries, each with a new output; the fault (the
// play()'s audio dropped by the hold's resume or with the stream) loses
// frames in every one.
TEST_P(PlayMeetsRest, KeepsWhatThePlayRendered) {
  std::string wrong = "not tried";
  Heard heard;
  for (int attempt = 0; attempt < 3 && !wrong.empty(); ++attempt) {
    auto gate = std::make_shared<StepGate>(GetParam().step);
    DesktopOutputOptions options;
    options.rest = milliseconds(300);
    options.beforeStep = [gate](OutputStep step) { gate->pass(step); };
    MediaEngine engine(linkedBackends(), makeDesktopSink(options));
    engine.open(file_);
    engine.warmUpOutput();
    MonitorRecording recording(server_.address());
    engine.play();
    ASSERT_TRUE(eventually([&] { return engine.position() >= 600; }, milliseconds(10000)));
    engine.pause();
    ASSERT_TRUE(gate->awaitReached()) << "the output's thread never came to the step";
    engine.play();
    gate->open();
    ASSERT_TRUE(waitUntilStopped(engine, std::chrono::seconds(15)));
    std::this_thread::sleep_for(milliseconds(300));  // the monitor's recording trails the sink
    heard = hearEdges(recording.stop(), kFileFrames);
    wrong = problems(heard);
  }
  EXPECT_EQ(wrong, "") << heard.describe();
}

INSTANTIATE_TEST_SUITE_P(Steps, PlayMeetsRest,
                         ::testing::Values(Case{"Hold", OutputStep::kHold}, Case{"LetGo", OutputStep::kLetGo}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qep::test

// The desktop output against a sound server that misbehaves: none there, one
// that refuses, one that accepts and stays mute, one that answers late, and
// a real one killed mid-stream and started again. Whatever the player was
// doing, a fault leads to a state from which the next Play works once the
// server is back; a Play that cannot be given sound says so once, and then
// every thread rests.

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "media_error.h"
#include "output/desktop_sink.h"
#include "output/output_driver.h"
#include "pulse_server.h"
#include "server_stand_in.h"

namespace qep::test {
namespace {

using std::chrono::milliseconds;
using Behaviour = ServerStandIn::Behaviour;

constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr const char* kRefused = "No audio output: cannot reach the sound server (Connection refused)";
constexpr const char* kMute = "No audio output: the sound server does not answer";
constexpr const char* kWentAway = "No audio output: the sound server went away";

// A short rest keeps the table quick (the player's own is 3 s); the
// timeout is the player's own, which a busy machine needs to connect
// through the stand-in.
DesktopOutputOptions quickOutput() {
  DesktopOutputOptions options;
  options.rest = milliseconds(400);
  return options;
}

// The process's threads now, by id.
std::set<std::string> threadIds() {
  std::set<std::string> ids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(task.path().filename().string());
  return ids;
}

// How often the threads started since `before` woke (voluntary context
// switches) over `span`: the player's, not the test's own or a sanitizer's.
long wakeUpsOfNewThreads(const std::set<std::string>& before, milliseconds span) {
  const auto count = [&before] {
    long total = 0;
    for (const std::string& id : threadIds()) {
      if (before.count(id) != 0) continue;
      std::ifstream status("/proc/self/task/" + id + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
    }
    return total;
  };
  const long first = count();
  std::this_thread::sleep_for(span);
  return count() - first;
}

// Whether what the server plays now is the test signal (RMS 0.29).
bool heard(const PulseServer& server) {
  const double level = rms(recordMonitor(server.address(), milliseconds(400)));
  if (level <= 0.1) ADD_FAILURE() << "heard at RMS " << level;
  return level > 0.1;
}

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

enum class Before { kStopped, kPlaying, kPausedHolding, kPausedRested };

struct Row {
  const char* name;
  Before before;
  Behaviour fault;
  const char* playFails;  // what a Play during the fault reports
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class OutputFaults : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    ::setenv("PULSE_SERVER", standIn_.address().c_str(), 1);
    // SDL2 never stands in here.
    ::setenv("SDL_AUDIODRIVER", "none", 1);
    standIn_.become(Behaviour::kForwarding);
  }

  std::string longWav() { return writeWav(dir_.path("long.wav"), kPcm16, 44100, 2, 20 * 44100); }

  TempDir dir_;
  PulseServer server_;
  ServerStandIn standIn_{server_.socketPath()};
};

TEST_P(OutputFaults, TheNextPlayAfterTheServerIsBackIsHeard) {
  const Row& row = GetParam();
  const std::set<std::string> testThreads = threadIds();
  MediaEngine engine(linkedBackends(), makeDesktopSink(quickOutput()));
  engine.open(longWav());
  engine.warmUpOutput();  // as the player does once a file is open
  if (row.before != Before::kStopped) {
    engine.play();
    ASSERT_TRUE(eventually([&] { return engine.position() > 300; })) << "playing before the fault";
  }
  if (row.before == Before::kPausedHolding || row.before == Before::kPausedRested) engine.pause();
  if (row.before == Before::kPausedRested) {
    ASSERT_TRUE(eventually([&] { return streamCount(server_.address()) == 0; })) << "the stream goes after the rest";
  }
  const Mode mode = engine.mode();
  const TimeMs where = engine.position();

  standIn_.become(row.fault);
  if (row.before == Before::kPlaying) {
    ASSERT_TRUE(waitForEvent(engine, milliseconds(3000))) << "a loss while playing is reported";
    EXPECT_PRED2(startsWith, reportedFailure(engine), kWentAway);
    EXPECT_EQ(engine.mode(), Mode::Stopped);
    EXPECT_GE(engine.position(), where) << "stopped where it was";
  } else {
    EXPECT_FALSE(waitForEvent(engine, milliseconds(300))) << "a resting player is not told";
    EXPECT_EQ(engine.mode(), mode);
    EXPECT_EQ(engine.position(), where);
  }
  const TimeMs kept = engine.position();

  // Play while the fault lasts: refused once, stopped where it was, and
  // nothing keeps running.
  engine.play();
  EXPECT_EQ(engine.mode(), Mode::Playing) << "Play answers at once";
  ASSERT_TRUE(waitForEvent(engine, milliseconds(3000)));
  EXPECT_EQ(reportedFailure(engine), row.playFails);
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  EXPECT_EQ(engine.position(), kept);
  EXPECT_EQ(reportedFailure(engine), "") << "reported once";
  // Told to rest, the output's thread, the file's reader and the sound
  // server connection's loop may each take one last turn (on a busy machine,
  // within this second); a thread that polls would wake ten times or more.
  EXPECT_LE(wakeUpsOfNewThreads(testThreads, milliseconds(1000)), 3) << "every thread rests after a failed Play";

  // The server is back: the next Play is heard, from where it stopped.
  standIn_.become(Behaviour::kForwarding);
  engine.play();
  ASSERT_TRUE(eventually([&] { return engine.position() > kept + 300; })) << "playing again";
  EXPECT_TRUE(heard(server_));
  EXPECT_EQ(engine.mode(), Mode::Playing);
  EXPECT_FALSE(waitForEvent(engine, milliseconds(0)));
}

INSTANTIATE_TEST_SUITE_P(
    ServerAndPlayer, OutputFaults,
    ::testing::Values(Row{"StoppedNoServer", Before::kStopped, Behaviour::kMissing, kRefused},
                      Row{"StoppedRefused", Before::kStopped, Behaviour::kRefusing, kRefused},
                      Row{"StoppedMute", Before::kStopped, Behaviour::kMute, kMute},
                      Row{"PlayingServerGone", Before::kPlaying, Behaviour::kRefusing, kRefused},
                      Row{"PlayingServerTurnsMute", Before::kPlaying, Behaviour::kMute, kMute},
                      Row{"PausedInTheRestServerGone", Before::kPausedHolding, Behaviour::kRefusing, kRefused},
                      Row{"PausedInTheRestServerTurnsMute", Before::kPausedHolding, Behaviour::kMute, kMute},
                      Row{"PausedAfterTheRestServerGone", Before::kPausedRested, Behaviour::kRefusing, kRefused},
                      Row{"PausedAfterTheRestServerTurnsMute", Before::kPausedRested, Behaviour::kMute, kMute}),
    [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

// A server that takes a while to answer, within the time the output gives
// it, is waited for and heard.
TEST_F(OutputFaults, ASlowServerIsWaitedFor) {
  standIn_.become(Behaviour::kForwarding, milliseconds(300));
  MediaEngine engine(linkedBackends(), makeDesktopSink(quickOutput()));
  engine.open(longWav());
  engine.play();
  ASSERT_TRUE(eventually([&] { return engine.position() > 300; }));
  EXPECT_TRUE(heard(server_));
  EXPECT_FALSE(waitForEvent(engine, milliseconds(0)));
}

// A server that is there but does not answer is not reached a second time
// through SDL2, whose ALSA default device leads to the same server (through
// the PulseAudio plugin's hook, where it is installed): the failure comes
// after the output's own timeout, from one connection.
// Nor through SDL's own driver for that server, where SDL_AUDIODRIVER names
// it (as many desktops do for games): SDL would wait on the mute server
// inside its device's opening, without end, and the Play would stay silent
// with no word. Either way the user hears of it once.
TEST_F(OutputFaults, AMuteServerIsNotReachedAgainThroughSdl) {
  for (const char* chosen : {static_cast<const char*>(nullptr), "pulseaudio"}) {
    SCOPED_TRACE(chosen != nullptr ? chosen : "SDL_AUDIODRIVER unset");
    if (chosen != nullptr) {
      ::setenv("SDL_AUDIODRIVER", chosen, 1);
    } else {
      ::unsetenv("SDL_AUDIODRIVER");
    }
    standIn_.become(Behaviour::kMute);
    const int acceptedBefore = standIn_.accepted();
    MediaEngine engine(linkedBackends(), makeDesktopSink(quickOutput()));
    engine.open(longWav());
    engine.play();
    ASSERT_TRUE(waitForEvent(engine, milliseconds(10000)));
    EXPECT_EQ(reportedFailure(engine), kMute);
    EXPECT_EQ(engine.mode(), Mode::Stopped);
    EXPECT_EQ(standIn_.accepted() - acceptedBefore, 1);
    EXPECT_FALSE(waitForEvent(engine, milliseconds(500))) << "one failure, once";
  }
}

// A driver's render and lost callbacks: a steady level, and a count.
void renderLevel(void*, float* out, std::size_t frames, std::int64_t) noexcept {
  std::fill(out, out + frames * kOutputChannels, 0.25f);
}
void countLoss(void* losses) noexcept { static_cast<std::atomic<int>*>(losses)->fetch_add(1); }

// What the server sends about a stream after the output let it go reaches
// no one. On a slow link the answer to the timing request of a stream's
// first writes comes after a Stop that followed at once.
TEST_F(OutputFaults, AnswersAboutAStreamLetGoReachNoOne) {
  standIn_.become(Behaviour::kForwarding, milliseconds(0), milliseconds(50));
  std::atomic<int> losses{0};
  const DriverEvents events{renderLevel, countLoss, &losses};
  const std::unique_ptr<OutputDriver> driver = makePulseDriver(events, PulseTiming{});
  ASSERT_TRUE(driver->connect().done());
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(driver->startStream().done());  // ready, and its first writes made
    driver->stopStream();
  }
  std::this_thread::sleep_for(milliseconds(200));  // the late answers arrive

  ASSERT_TRUE(driver->startStream().done());
  EXPECT_TRUE(eventually([&] { return driver->heardFrame() > 0; })) << "the next stream plays";
  driver->disconnect();
  EXPECT_EQ(losses.load(), 0);
}

// The real server killed while playing, then started again.
TEST_F(OutputFaults, AServerKilledMidStreamAndStartedAgain) {
  ::setenv("PULSE_SERVER", server_.address().c_str(), 1);
  MediaEngine engine(linkedBackends(), makeDesktopSink(quickOutput()));
  engine.open(longWav());
  engine.play();
  ASSERT_TRUE(eventually([&] { return engine.position() > 300; }));
  server_.kill();
  ASSERT_TRUE(waitForEvent(engine, milliseconds(3000)));
  EXPECT_PRED2(startsWith, reportedFailure(engine), kWentAway);
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  const TimeMs where = engine.position();
  EXPECT_GT(where, 300);

  engine.play();
  ASSERT_TRUE(waitForEvent(engine, milliseconds(3000)));
  EXPECT_EQ(reportedFailure(engine), kRefused);
  EXPECT_EQ(engine.position(), where);

  server_.start();
  engine.play();
  ASSERT_TRUE(eventually([&] { return engine.position() > where + 300; }));
  EXPECT_TRUE(heard(server_));
}

// After the sound server is lost, the output chooses anew: SDL2 where no
// server answers, the server again once it is back and SDL2 has rested.
TEST_F(OutputFaults, AfterALossTheOutputIsChosenAnew) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  MediaEngine engine(linkedBackends(), makeDesktopSink(quickOutput()));
  engine.open(longWav());
  engine.play();
  ASSERT_TRUE(eventually([&] { return engine.position() > 300; }));
  ASSERT_EQ(streamCount(server_.address()), 1) << "the server plays first";

  standIn_.become(Behaviour::kRefusing);
  ASSERT_TRUE(waitForEvent(engine, milliseconds(3000)));
  EXPECT_PRED2(startsWith, reportedFailure(engine), kWentAway);
  const TimeMs where = engine.position();
  engine.play();
  EXPECT_TRUE(eventually([&] { return engine.position() > where + 300; })) << "SDL2 plays";
  EXPECT_FALSE(waitForEvent(engine, milliseconds(0)));

  engine.pause();
  standIn_.become(Behaviour::kForwarding);
  std::this_thread::sleep_for(quickOutput().rest + milliseconds(300));  // SDL2's device rests and closes
  engine.play();
  EXPECT_TRUE(eventually([&] { return streamCount(server_.address()) == 1; })) << "the server again";
  EXPECT_TRUE(heard(server_));
}

}  // namespace
}  // namespace qep::test

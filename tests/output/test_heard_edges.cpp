// What the listener hears at every edge of playback, through a private
// PulseAudio server and through a private PipeWire (pipewire-pulse): the
// null sink's monitor is recorded and cut into runs of the file's frames
// (heard_audio.h). Every frame of the file is heard at
// most once and in order, the sound starts where it should, nothing else is
// heard, and nothing clicks: no step from one sample to the next larger
// than the file's own pace with a fade's.

#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "heard_audio.h"
#include "media_engine.h"
#include "output/desktop_sink.h"
#include "pipewire_server.h"
#include "pulse_server.h"
#include "server_stand_in.h"

namespace qep::test {
namespace {

using std::chrono::milliseconds;

constexpr std::int64_t kFileFrames = 66150;  // 1.5 s

// The player's rest is 3 s; a short one keeps the table quick. A new
// stream through the test's PipeWire waits for WirePlumber to link it,
// which under a sanitizer, with the other shards' servers busy beside it,
// can take longer than the player's 1.5 s: what is heard is the question
// here, not how soon a server answers.
DesktopOutputOptions quickRest() {
  DesktopOutputOptions options;
  options.rest = milliseconds(300);
  options.pulse.connectMs = 5000;
  return options;
}

enum class Server { kPulseAudio, kPipeWire };

std::string nameOf(Server server) { return server == Server::kPulseAudio ? "PulseAudio" : "PipeWire"; }

// The edges against a server of their own, the file played, and what the
// commands need.
class HeardThroughServer : public ::testing::Test {
 public:
  void start(Server server) {
    if (server == Server::kPulseAudio) {
      server_ = std::make_unique<PulseServer>();
    } else {
      server_ = std::make_unique<PipeWireServer>();
    }
    ::setenv("PULSE_SERVER", server_->address().c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "none", 1);
    file_ = writeEdgeWav(dir_.path("edge.wav"), kFileFrames);
  }

  // Waits until the output has let its stream go.
  bool rested() {
    return eventually([&] { return streamCount(server_->address()) == 0; }, milliseconds(10000));
  }

  // Waits until the engine's position passes `ms`.
  static bool reaches(MediaEngine& engine, TimeMs ms) {
    return eventually([&] { return engine.position() >= ms; }, milliseconds(10000));
  }

  TempDir dir_;
  std::unique_ptr<SoundServer> server_;
  std::string file_;
};

class HeardEdges : public HeardThroughServer, public ::testing::WithParamInterface<Server> {
 public:
  void SetUp() override { start(GetParam()); }
};

// The PipeWire the edges run against keeps its graph at the file's rate:
// what a client plays in the player's format comes back from the monitor
// sample for sample (resampled, nothing would line up with the file).
TEST(PipeWireServerTest, GivesBackWhatIsPlayedSampleForSample) {
  PipeWireServer server;
  constexpr std::int64_t kFrames = 13230;  // 0.3 s
  std::vector<float> played(static_cast<std::size_t>(kFrames) * 2);
  for (std::int64_t k = 0; k < kFrames; ++k)
    for (int c = 0; c < 2; ++c) played[static_cast<std::size_t>(k * 2 + c)] = edgeSignal(k, c, kFrames);
  MonitorRecording recording(server.address());
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 44100, 2};
  int error = 0;
  pa_simple* player = pa_simple_new(server.address().c_str(), "qep-test", PA_STREAM_PLAYBACK, nullptr, "played", &spec,
                                    nullptr, nullptr, &error);
  ASSERT_NE(player, nullptr) << pa_strerror(error);
  EXPECT_EQ(pa_simple_write(player, played.data(), played.size() * sizeof(float), &error), 0) << pa_strerror(error);
  EXPECT_EQ(pa_simple_drain(player, &error), 0) << pa_strerror(error);
  pa_simple_free(player);
  std::this_thread::sleep_for(milliseconds(200));  // the monitor's recording trails the sink
  const std::vector<float> heard = recording.stop();
  const Heard runs = hearRuns(heard, played);
  ASSERT_EQ(runs.runs.size(), 1u) << runs.describe();
  ASSERT_EQ(runs.runs.front().from, 0) << runs.describe();
  ASSERT_EQ(runs.runs.front().to, kFrames) << runs.describe();
  const std::size_t at = runs.runs.front().at;
  float largest = 0;
  for (std::size_t i = 0; i < played.size(); ++i) largest = std::max(largest, std::fabs(heard[at * 2 + i] - played[i]));
  EXPECT_LT(largest, 1e-6f) << "the largest difference from what was played";
}

TEST_P(HeardEdges, TheFirstPlayStartsAtTheFirstFrame) {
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
  const auto whole = [](const Heard& h) {
    return !h.runs.empty() && h.runs.front().from == 0 && h.runs.back().to == kFileFrames && h.inOrder() &&
           h.stray == 0 && h.step < kLargestStep;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The test's PipeWire, without realtime priority, now and then misses
    // a cycle on a busy machine and drops a quantum mid-file; so a case
    // gets three tries. A fault at the start fails every one.
    Heard heard;
    for (int attempt = 0; attempt < 3 && (attempt == 0 || !whole(heard)); ++attempt) {
      MediaEngine engine(linkedBackends(), makeDesktopSink(quickRest()));
      engine.open(file_);
      if (c.warm) engine.warmUpOutput();
      if (c.afterARest) {
        engine.play();
        ASSERT_TRUE(reaches(engine, 300));
        engine.stop();
      }
      ASSERT_TRUE(rested());
      MonitorRecording recording(server_->address());
      engine.play();
      ASSERT_TRUE(waitUntilStopped(engine, std::chrono::seconds(10)));
      std::this_thread::sleep_for(milliseconds(300));
      heard = hearEdges(recording.stop(), kFileFrames);
    }
    ASSERT_FALSE(heard.runs.empty()) << heard.describe();
    EXPECT_EQ(heard.runs.front().from, 0) << heard.describe();
    EXPECT_EQ(heard.runs.back().to, kFileFrames) << heard.describe();
    EXPECT_TRUE(heard.inOrder()) << heard.describe();
    EXPECT_EQ(heard.stray, 0u) << heard.describe();
    EXPECT_LT(heard.step, kLargestStep) << heard.describe();
  }
}

void playTo(MediaEngine& engine, TimeMs ms) {
  if (engine.mode() != Mode::Playing) engine.play();
  ASSERT_TRUE(HeardThroughServer::reaches(engine, ms)) << "playing on to " << ms << " ms";
}

// Once the end has been heard and handled, the output has nothing more to
// tell: a request to hear of a frame is answered once, not again and again
// (which would keep the output's thread spinning at rest). The end of the
// media's tail is told once too, and may come after the heard end when the
// output asks for more only then (PipeWire's larger requests, a busy
// machine): the engine is quiet once both are handled.
TEST_P(HeardEdges, TheEndIsToldOnce) {
  MediaEngine engine(linkedBackends(), makeDesktopSink(quickRest()));
  engine.open(file_);
  engine.play();
  ASSERT_TRUE(waitUntilQuiet(engine, std::chrono::seconds(10)));
  EXPECT_EQ(engine.position(), kFileFrames * 1000 / 44100);
  engine.handleEvents();
  if (waitForEvent(engine, milliseconds(500))) {
    ADD_FAILURE() << "an event after the end (mode " << static_cast<int>(engine.mode()) << ", position "
                  << engine.position() << "): " << reportedFailure(engine);
  }
}

// A file shorter than the server's queue is handed over whole with the new
// stream's first fill, before the output has finished starting: its end is
// reported once its last frame is heard all the same, not at hand-over. (The
// monitor's recording trails the sink, and under load the test server's
// null sink falls behind its clock, so the end gets three tries; reported
// at hand-over, every try comes up short.)
TEST_P(HeardEdges, TheEndOfAFileShorterThanTheQueueIsReportedWhenHeard) {
  constexpr std::int64_t kShort = 13230;  // 0.3 s
  const std::string file = writeEdgeWav(dir_.path("short.wav"), kShort);
  std::int64_t heardTo = 0;
  for (int attempt = 0; attempt < 3 && heardTo < kShort; ++attempt) {
    MediaEngine engine(linkedBackends(), makeDesktopSink(quickRest()));
    engine.open(file);
    engine.warmUpOutput();
    MonitorRecording recording(server_->address());
    engine.play();
    ASSERT_TRUE(waitUntilStopped(engine, std::chrono::seconds(10)));
    std::this_thread::sleep_for(milliseconds(150));
    const Heard heard = hearEdges(recording.stop(), kShort);
    heardTo = heard.runs.empty() ? 0 : heard.runs.back().to;
    SCOPED_TRACE(heard.describe());
  }
  EXPECT_EQ(heardTo, kShort) << "heard by 150 ms after the end was reported";
}

// A server slow to answer (here, everything it sends held back 80 ms, as
// a busy machine holds it back) leaves the output's idea of what is heard
// behind the ear, and a cut 20 ms ahead of it comes after the ear has
// passed: no fade, a click. The output sees it in the server's timing after
// the write, and the lead grows until the cuts fade where they should.
TEST_P(HeardEdges, ACutTakenLateGrowsTheLead) {
  ServerStandIn slow(server_->socketPath());
  slow.become(ServerStandIn::Behaviour::kForwarding, milliseconds(0), milliseconds(80));
  ::setenv("PULSE_SERVER", slow.address().c_str(), 1);
  MediaEngine engine(linkedBackends(), makeDesktopSink(quickRest()));
  engine.open(writeEdgeWav(dir_.path("long.wav"), 10 * 44100));
  for (int pause = 0; pause < 6; ++pause) {
    playTo(engine, engine.position() + 300);
    engine.pause();
  }
  // A busy machine can hold a pause back past even the grown lead; a lead
  // that never grows clicks at every one, so one of three must fade.
  bool faded = false;
  std::string last;
  for (int attempt = 0; attempt < 3 && !faded; ++attempt) {
    MonitorRecording recording(server_->address());
    playTo(engine, engine.position() + 300);
    engine.pause();
    std::this_thread::sleep_for(milliseconds(400));  // the monitor's recording trails the sink
    const Heard heard = hearEdges(recording.stop(), 10 * 44100);
    faded = heard.runs.size() == 1 && heard.step < kLargestStep;
    last = heard.describe();
  }
  EXPECT_TRUE(faded) << "the last pause: " << last;
}

// A server slow to answer takes the first pause's cut late: the ear hears
// the file on past the fade's start, up to where it was when the cut came
// (here about 170 ms on). Play then goes on after what the server says was
// heard, not from where the fade was written. How far the monitor's ear
// got is known only to a few milliseconds (the server's figures are taken
// as it answers, and its sink renders ahead of them), so a little may be
// heard twice or skipped. The click of the late cut itself cannot be
// helped; the lead grows after it.
TEST_P(HeardEdges, APauseTakenLateResumesAfterWhatWasHeard) {
  ServerStandIn slow(server_->socketPath());
  slow.become(ServerStandIn::Behaviour::kForwarding, milliseconds(0), milliseconds(200));
  ::setenv("PULSE_SERVER", slow.address().c_str(), 1);
  constexpr std::int64_t kFrames = 3 * 44100;
  constexpr std::int64_t kFewMs = 44100 / 20;
  MediaEngine engine(linkedBackends(), makeDesktopSink(quickRest()));
  engine.open(writeEdgeWav(dir_.path("long.wav"), kFrames));
  MonitorRecording recording(server_->address());
  playTo(engine, 500);
  engine.pause();
  std::this_thread::sleep_for(milliseconds(700));  // the server's answer comes back late
  playTo(engine, 1500);
  engine.pause();
  std::this_thread::sleep_for(milliseconds(700));  // the monitor's recording trails the sink
  const Heard heard = hearEdges(recording.stop(), kFrames);
  ASSERT_GE(heard.runs.size(), 2u) << heard.describe();
  EXPECT_LT(heard.runs[0].to - heard.runs[1].from, kFewMs) << "frames heard twice; " << heard.describe();
  EXPECT_LT(heard.runs[1].from - heard.runs[0].to, kFewMs) << "frames skipped; " << heard.describe();
}

// A WAV device whose seek, while armed, waits until the output has played
// on for slowSeekFrames past where it began: a seek that takes a while, as
// on a busy machine.
AudioSink* slowSeekSink = nullptr;
std::int64_t slowSeekFrames = 0;  // armed while above 0

class SlowSeekDevice final : public Device {
 public:
  explicit SlowSeekDevice(std::unique_ptr<Device> inner) : inner_(std::move(inner)) {}
  DeviceType type() const noexcept override { return inner_->type(); }
  TimeMs lengthMs() const noexcept override { return inner_->lengthMs(); }
  std::int64_t lengthFrames() const noexcept override { return inner_->lengthFrames(); }
  void seek(std::int64_t frame) override {
    if (const std::int64_t wait = std::exchange(slowSeekFrames, 0); wait > 0) {
      const std::int64_t from = slowSeekSink->heardFrame();
      EXPECT_TRUE(eventually([&] { return slowSeekSink->heardFrame() >= from + wait; }));
    }
    inner_->seek(frame);
  }
  void prepare() override { inner_->prepare(); }
  void rest() noexcept override { inner_->rest(); }
  void halt() noexcept override { inner_->halt(); }
  RenderResult render(float* out, std::size_t frames) noexcept override { return inner_->render(out, frames); }
  std::size_t renderTail(float* out, std::size_t frames) noexcept override { return inner_->renderTail(out, frames); }

 private:
  std::unique_ptr<Device> inner_;
};

std::unique_ptr<Device> openSlowSeek(const std::string& path) {
  return std::make_unique<SlowSeekDevice>(linkedBackends().openDevice(path));
}

// A seek while playing that takes its time: the file plays on meanwhile.
// Done within the server's queue (100 ms), the fade of the cut runs
// straight into the new place, with no silence between (cut at once, the
// 100 ms went by as silence after the fade); done later (700 ms), what was
// queued fades out at its end, and silence follows until the new place. A
// busy machine can hold the fade back past the ear (see EveryEdge), so each
// case gets three tries; a fault fails every one.
TEST_P(HeardEdges, ASlowSeekPlaysOnUntilItIsDone) {
  struct Case {
    const char* name;
    std::int64_t frames;  // the seek's time in frames of output
    bool silenceBetween;
  };
  const Case cases[] = {
      {"100 ms", 4410, false},
      {"700 ms", 30870, true},
  };
  static const Backends backends{kBackendAbi, &openSlowSeek, linkedBackends().makeOutput};
  const std::string file = writeEdgeWav(dir_.path("long.wav"), 3 * 44100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string wrong = "not tried";
    Heard heard;
    for (int attempt = 0; attempt < 3 && !wrong.empty(); ++attempt) {
      // The player's rest (3 s): the stream is kept while the seek goes on.
      DesktopOutputOptions options = quickRest();
      options.rest = DesktopOutputOptions{}.rest;
      std::unique_ptr<AudioSink> sink = makeDesktopSink(options);
      slowSeekSink = sink.get();
      MediaEngine engine(backends, std::move(sink));
      engine.open(file);
      engine.warmUpOutput();
      MonitorRecording recording(server_->address());
      playTo(engine, 700);
      slowSeekFrames = c.frames;
      engine.seek(200);
      ASSERT_TRUE(waitUntilStopped(engine, std::chrono::seconds(10)));
      std::this_thread::sleep_for(milliseconds(300));  // the monitor's recording trails the sink
      heard = hearEdges(recording.stop(), 3 * 44100);
      std::ostringstream out;
      if (heard.runs.size() != 2) {
        out << "runs: " << heard.runs.size() << ", not 2; ";
      } else {
        const HeardRun& before = heard.runs[0];
        const HeardRun& after = heard.runs[1];
        if (after.from != 8820) out << "the new place starts at " << after.from << "; ";
        // The fade's last frames are too quiet to match: some slack.
        const std::size_t fellSilent = before.at + static_cast<std::size_t>(before.to - before.from);
        const bool silence = after.at > fellSilent + static_cast<std::size_t>(kFadeSlack);
        if (silence != c.silenceBetween) out << (silence ? "silence" : "no silence") << " between; ";
      }
      if (heard.step >= kLargestStep) out << "a click; ";
      wrong = out.str();
    }
    EXPECT_EQ(wrong, "") << heard.describe();
  }
}

// A command at an edge of playback, and what must be heard around it.
struct Edge {
  const char* name;
  // Plays the file, gives the command, and goes on as a listener would;
  // the engine is gone when it returns for a quit.
  void (*act)(HeardThroughServer& test, std::unique_ptr<MediaEngine>& engine);
  // Runs that start again from an earlier frame (a seek back, Stop, Prev).
  std::vector<std::size_t> restarts;
  // Where each run starts: a file frame, or kGoesOn for where the run
  // before it fell silent.
  std::vector<std::int64_t> starts;
  bool heardToTheEnd;  // the last run reaches the file's last frame
};

constexpr std::int64_t kGoesOn = -1;
constexpr TimeMs kLength = kFileFrames * 1000 / 44100;
// The fade that ends what is heard, in recorded frames: within 10 ms.
constexpr std::size_t kLastFade = 441;

void playToTheEnd(MediaEngine& engine) { ASSERT_TRUE(waitUntilStopped(engine, std::chrono::seconds(10))); }

const Edge kEdges[] = {
    {"PauseAtTheStart",
     [](HeardThroughServer&, auto& e) {
       playTo(*e, 30);
       e->pause();
       e->play();
       playToTheEnd(*e);
     },
     {},
     {0, kGoesOn},
     true},
    {"PauseWhileConnecting",
     [](HeardThroughServer&, auto& e) {
       e->play();
       e->pause();
       e->play();
       playToTheEnd(*e);
     },
     {},
     {0},
     true},
    {"PauseInTheMiddleResumeWithinTheHold",
     [](HeardThroughServer&, auto& e) {
       playTo(*e, 600);
       e->pause();
       e->play();
       playToTheEnd(*e);
     },
     {},
     {0, kGoesOn},
     true},
    {"PauseInTheMiddleResumeAfterARest",
     [](HeardThroughServer& t, auto& e) {
       playTo(*e, 600);
       e->pause();
       ASSERT_TRUE(t.rested());
       e->play();
       playToTheEnd(*e);
     },
     {},
     {0, kGoesOn},
     true},
    // The new stream's first cut falls well before where the old stream's
    // last one did.
    {"PauseSoonAfterARest",
     [](HeardThroughServer& t, auto& e) {
       playTo(*e, 1200);
       e->stop();
       ASSERT_TRUE(t.rested());
       playTo(*e, 300);
       e->pause();
       e->play();
       playToTheEnd(*e);
     },
     {1},
     {0, 0, kGoesOn},
     true},
    {"PauseInTheLast500Ms",
     [](HeardThroughServer&, auto& e) {
       playTo(*e, kLength - 250);
       e->pause();
       ASSERT_EQ(e->mode(), Mode::Paused);
       e->play();
       playToTheEnd(*e);
     },
     {},
     {0, kGoesOn},
     true},
    // The cut would fall past the last frame: the end was heard whole, and
    // Play starts from the top.
    {"PauseAtTheLastFrame",
     [](HeardThroughServer&, auto& e) {
       playTo(*e, kLength - 5);
       e->pause();
       EXPECT_EQ(e->mode(), Mode::Stopped);
       e->play();
       playToTheEnd(*e);
     },
     {1},
     {0, 0},
     true},
    {"StopInTheMiddle",
     [](HeardThroughServer&, auto& e) {
       playTo(*e, 600);
       e->stop();
       e->play();
       playToTheEnd(*e);
     },
     {1},
     {0, 0},
     true},
    {"SeekBackInTheMiddle",
     [](HeardThroughServer&, auto& e) {
       playTo(*e, 700);
       e->seek(200);
       playToTheEnd(*e);
     },
     {1},
     {0, 8820},
     true},
    {"PrevInTheLast500Ms",
     [](HeardThroughServer&, auto& e) {
       playTo(*e, kLength - 300);
       e->seek(0);
       playToTheEnd(*e);
     },
     {1},
     {0, 0},
     true},
    {"NextInTheMiddle",
     [](HeardThroughServer&, auto& e) {
       playTo(*e, 600);
       e->seek(e->length());
       EXPECT_EQ(e->mode(), Mode::Stopped);
     },
     {},
     {0},
     false},
    {"QuitWhilePlaying",
     [](HeardThroughServer&, auto& e) {
       playTo(*e, 600);
       e.reset();
     },
     {},
     {0},
     false},
};

void PrintTo(const Edge& edge, std::ostream* out) { *out << edge.name; }

class EveryEdge : public HeardThroughServer, public ::testing::WithParamInterface<std::tuple<Server, Edge>> {
 public:
  void SetUp() override { start(std::get<Server>(GetParam())); }
};

// What is wrong with what was heard for an edge; empty when nothing is.
std::string problems(const Edge& edge, const Heard& heard) {
  std::ostringstream out;
  if (heard.runs.size() != edge.starts.size()) {
    out << "runs: " << heard.runs.size() << ", not " << edge.starts.size() << "; ";
  } else {
    for (std::size_t r = 0; r < heard.runs.size(); ++r) {
      const std::int64_t from = heard.runs[r].from;
      if (edge.starts[r] != kGoesOn) {
        if (from != edge.starts[r]) out << "run " << r << " starts at " << from << ", not " << edge.starts[r] << "; ";
      } else if (from < heard.runs[r - 1].to || from > heard.runs[r - 1].to + kFadeSlack) {
        out << "run " << r << " does not go on from where the one before stopped; ";
      }
    }
  }
  if (!heard.inOrder(edge.restarts)) out << "frames heard again; ";
  if (edge.heardToTheEnd && (heard.runs.empty() || heard.runs.back().to != kFileFrames)) out << "the end not heard; ";
  if (heard.stray != 0) out << "sound that is not the file; ";
  if (heard.step >= kLargestStep) out << "a click; ";
  if (!heard.runs.empty()) {
    const HeardRun& last = heard.runs.back();
    if (last.at + static_cast<std::size_t>(last.to - last.from) - last.exactTo > kLastFade) out << "a long last fade; ";
  }
  return out.str();
}

// A server held up past the cut's lead takes a fade too late on a busy
// machine (under ThreadSanitizer most of all), and the lead learns only
// from that; so each edge gets three tries, each with a new output. A fault
// at an edge fails every try.
TEST_P(EveryEdge, IsHeardInOrderFromWhereItShouldAndFadesOut) {
  const Edge& edge = std::get<Edge>(GetParam());
  std::string wrong = "not tried";
  Heard heard;
  for (int attempt = 0; attempt < 3 && !wrong.empty(); ++attempt) {
    auto engine = std::make_unique<MediaEngine>(linkedBackends(), makeDesktopSink(quickRest()));
    engine->open(file_);
    engine->warmUpOutput();
    MonitorRecording recording(server_->address());
    edge.act(*this, engine);
    if (HasFatalFailure()) return;
    // The monitor's recording trails the sink.
    std::this_thread::sleep_for(milliseconds(300));
    heard = hearEdges(recording.stop(), kFileFrames);
    wrong = problems(edge, heard);
  }
  EXPECT_EQ(wrong, "") << heard.describe();
}

INSTANTIATE_TEST_SUITE_P(Through, HeardEdges, ::testing::Values(Server::kPulseAudio, Server::kPipeWire),
                         [](const auto& info) { return nameOf(info.param); });
INSTANTIATE_TEST_SUITE_P(Through, EveryEdge,
                         ::testing::Combine(::testing::Values(Server::kPulseAudio, Server::kPipeWire),
                                            ::testing::ValuesIn(kEdges)),
                         [](const auto& info) {
                           return nameOf(std::get<Server>(info.param)) + "_" + std::get<Edge>(info.param).name;
                         });

}  // namespace
}  // namespace qep::test

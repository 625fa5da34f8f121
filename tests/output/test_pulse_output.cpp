// The desktop output against a real (private) PulseAudio server: what plays
// reaches it as the player's music, a paused or stopped player keeps its
// stream a few seconds and then asks the server for nothing, a resume within
// those seconds keeps the stream, and a MIDI file's tail is heard before the
// rest begins. Faults of the server: test_output_faults.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "midi_bytes.h"
#include "output/desktop_sink.h"
#include "output/wrapped_sink.h"
#include "pulse_server.h"

namespace qep::test {
namespace {

using std::chrono::milliseconds;

constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Counts the render calls the output makes and the frames they hand over.
class CountingSink final : public WrappedSink {
 public:
  using WrappedSink::WrappedSink;
  std::atomic<int> calls{0};
  std::atomic<std::int64_t> frames{0};

 private:
  void onRender(float* out, std::size_t n, std::int64_t at) noexcept override {
    calls.fetch_add(1);
    frames.fetch_add(static_cast<std::int64_t>(n));
    renderClient(out, n, at);
  }
};

// The frames of one channel of interleaved stereo.
std::vector<float> channel(const std::vector<float>& frames, int c) {
  std::vector<float> out;
  for (std::size_t i = c; i < frames.size(); i += kOutputChannels) out.push_back(frames[i]);
  return out;
}

// Where a recording sounds: its first and last samples louder than -60 dBFS.
std::pair<std::size_t, std::size_t> soundingSpan(const std::vector<float>& samples) {
  std::size_t first = samples.size(), last = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) < 1e-3f) continue;
    first = std::min(first, i);
    last = i;
  }
  return {first, last};
}

// Whether render calls keep coming over `span`.
bool rendersOn(const CountingSink& sink, milliseconds span) {
  const int before = sink.calls.load();
  std::this_thread::sleep_for(span);
  return sink.calls.load() > before;
}

class PulseOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PULSE_SERVER", server_.address().c_str(), 1);
    // Were the sound server's connection to fail, SDL could not stand in.
    ::setenv("SDL_AUDIODRIVER", "none", 1);
  }

  std::string wav(const std::string& name, std::int64_t frames) {
    return writeWav(dir_.path(name), kPcm16, 44100, 2, frames);
  }

  TempDir dir_;
  PulseServer server_;
};

TEST_F(PulseOutput, WhatPlaysReachesTheServerAsThePlayersMusic) {
  MediaEngine engine(linkedBackends());
  engine.open(wav("five.wav", 5 * 44100));
  engine.play();
  ASSERT_TRUE(eventually([&] { return engine.position() > 300; }));
  const PlayerStreams info = playerStreams(server_.address());
  EXPECT_EQ(info.streams, 1);
  EXPECT_FALSE(info.corked);
  EXPECT_EQ(info.role, "music");
  EXPECT_EQ(info.icon, "qep98");
  // The null sink renders ahead of its clock by as much as a second and a
  // half, in bursts, so its monitor hears the music when the sink gets to it.
  EXPECT_TRUE(eventually([&] { return rms(recordMonitor(server_.address(), milliseconds(300))) > 0.1; }))
      << "the test signal (RMS 0.29) is heard";
}

// The server holds up to half a second ahead of the ear; the position is
// what is heard, not what was handed over. How far it trails varies with
// the server's requests and its sink's bursts, so it is watched a while.
TEST_F(PulseOutput, ThePositionIsWhatIsHeard) {
  auto owned = std::make_unique<CountingSink>(makeDesktopSink());
  CountingSink& sink = *owned;
  MediaEngine engine(linkedBackends(), std::move(owned));
  engine.open(wav("long.wav", 20 * 44100));
  engine.play();
  ASSERT_TRUE(eventually([&] { return sink.frames.load() >= 22050; })) << "the queue fills";
  std::int64_t widest = 0;  // ms
  for (const auto until = std::chrono::steady_clock::now() + milliseconds(1500);
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(milliseconds(5))) {
    const std::int64_t handed = sink.frames.load() * 1000 / 44100;  // read first: the position only grows
    widest = std::max(widest, handed - engine.position());
  }
  EXPECT_GE(widest, 300) << "the most the position trailed what was handed over, in ms";
}

// What one pause sounded like at the server's monitor.
struct PauseHeard {
  bool heard = false;   // the music played and the monitor heard it
  float step = 0;       // the largest step from one sample to the next while it sounds
  float lastLevel = 1;  // its last sounding sample
  double restMs = 0;    // the silence after it
  double soundMs = 0;   // how long it sounded
  int positionMs = 0;   // where the engine says it paused

  bool clean() const {
    return heard && step < 0.025f && lastLevel < 0.01f && restMs > 500 && std::fabs(soundMs - positionMs) <= 30;
  }
};

PauseHeard pauseAndListen(const std::string& address, const std::string& file) {
  MediaEngine engine(linkedBackends());
  engine.open(file);
  MonitorRecording recording(address);
  engine.play();
  if (!eventually([&] { return engine.position() > 700; })) return {};
  engine.pause();
  // The queue that was there would still be playing; the monitor's
  // recording trails the sink by a few hundred milliseconds on a busy machine.
  std::this_thread::sleep_for(milliseconds(1200));
  const std::vector<float> heard = channel(recording.stop(), 1);
  const auto [first, last] = soundingSpan(heard);
  if (first >= last) return {};
  PauseHeard h;
  h.heard = true;
  for (std::size_t i = first + 1; i <= last + 1 && i < heard.size(); ++i)
    h.step = std::max(h.step, std::fabs(heard[i] - heard[i - 1]));
  h.lastLevel = std::fabs(heard[last]);
  h.restMs = static_cast<double>(heard.size() - last) * 1000 / 44100;
  h.soundMs = static_cast<double>(last - first) * 1000 / 44100;
  h.positionMs = engine.position();
  return h;
}

// A pause fades out at the ear what the server holds, without a step in
// the wave (a click), and the rest of the queue is silent. The fade is
// written 20 ms ahead of the ear; a server held up longer than that takes
// it too late (about one pause in ten on a machine busy with CPU and
// memory churners), so a pause gets three tries. Without the fade, or with
// it written at the ear with no lead, every try clicks.
TEST_F(PulseOutput, APauseFadesOutAtTheEarWithoutAClick) {
  const std::string file = wav("long.wav", 20 * 44100);
  PauseHeard h;
  for (int attempt = 0; attempt < 3 && !h.clean(); ++attempt) h = pauseAndListen(server_.address(), file);
  ASSERT_TRUE(h.heard) << "the music played and the monitor heard it";
  // The test signal's right channel, 330 Hz at 0.4 with an offset of -0.05,
  // moves at most 0.019 from one sample to the next.
  EXPECT_LT(h.step, 0.025f) << "the largest step from one sample to the next";
  EXPECT_LT(h.lastLevel, 0.01f) << "the sound fades to nothing";
  EXPECT_GT(h.restMs, 500) << "the rest is silence";
  EXPECT_NEAR(h.soundMs, h.positionMs, 30) << "paused where the sound stopped";
}

// The end of the media comes once its last frame has been heard: of a
// one-second file, the frames the monitor heard by then (plus a moment,
// as the recording trails the sink). An end reported at hand-over would
// have half a second still queued. On a busy machine the test server's
// null sink can fall behind its own clock by as much, so the end gets
// three tries; reported at hand-over, every try comes up short.
TEST_F(PulseOutput, TheEndIsReportedWhenItsLastFrameIsHeard) {
  const std::string file = wav("second.wav", 44100);
  std::size_t heard = 0;
  for (int attempt = 0; attempt < 3 && heard <= 44100u - 2205; ++attempt) {
    MediaEngine engine(linkedBackends());
    engine.open(file);
    MonitorRecording recording(server_.address());
    engine.play();
    ASSERT_TRUE(waitUntilStopped(engine, std::chrono::seconds(5)));
    std::this_thread::sleep_for(milliseconds(250));
    const auto [first, last] = soundingSpan(channel(recording.stop(), 0));
    ASSERT_LT(first, last);
    heard = last - first;
  }
  EXPECT_GT(heard, 44100u - 2205) << "heard before the end was reported";
}

// A resting player keeps its stream a few seconds (a quick resume needs no
// new one), then lets it go, so the server may rest too; from then on no
// render call comes.
TEST_F(PulseOutput, ARestingPlayerAsksForNothing) {
  auto owned = std::make_unique<CountingSink>(makeDesktopSink());
  CountingSink& sink = *owned;
  MediaEngine engine(linkedBackends(), std::move(owned));
  engine.open(wav("long.wav", 20 * 44100));
  engine.warmUpOutput();  // as the player does once a file is open
  const auto rests = [&](const char* state) {
    SCOPED_TRACE(state);
    EXPECT_TRUE(eventually([&] { return streamCount(server_.address()) == 0; }, milliseconds(10000)));
    EXPECT_FALSE(rendersOn(sink, milliseconds(500)));
  };
  rests("open, not played yet");
  engine.play();
  EXPECT_TRUE(eventually([&] { return sink.calls.load() > 10; }));
  EXPECT_EQ(streamCount(server_.address()), 1);
  engine.pause();
  EXPECT_EQ(streamCount(server_.address()), 1) << "just after pausing";
  rests("paused");
  engine.resume();
  EXPECT_TRUE(eventually([&] { return streamCount(server_.address()) == 1; }));
  engine.stop();
  rests("stopped");
  engine.seek(19900);
  engine.play();
  ASSERT_TRUE(waitUntilStopped(engine, std::chrono::seconds(5)));
  rests("at the end");
}

// Playing again within the rest keeps the stream for as long as it plays,
// and the next rest lets it go again.
TEST_F(PulseOutput, AResumeWithinTheRestKeepsTheStreamAndTheNextRestLetsItGo) {
  DesktopOutputOptions options;
  options.rest = milliseconds(400);
  auto owned = std::make_unique<CountingSink>(makeDesktopSink(options));
  CountingSink& sink = *owned;
  MediaEngine engine(linkedBackends(), std::move(owned));
  engine.open(wav("long.wav", 20 * 44100));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int first = sink.calls.load();
    engine.play();
    ASSERT_TRUE(eventually([&] { return sink.calls.load() > first + 10; }));
    const std::uint32_t stream = playerStreams(server_.address()).index;
    engine.pause();
    std::this_thread::sleep_for(options.rest / 4);
    engine.play();
    const int resumed = sink.calls.load();
    // Well past where the first rest would have ended.
    const auto until = std::chrono::steady_clock::now() + 2 * options.rest;
    while (std::chrono::steady_clock::now() < until) {
      const PlayerStreams now = playerStreams(server_.address());
      ASSERT_EQ(now.streams, 1) << "the stream stays while playing";
      ASSERT_EQ(now.index, stream) << "the same stream";
      std::this_thread::sleep_for(milliseconds(50));
    }
    // (PulseAudio's null sink may hold a new stream's second request up to
    // two seconds after it idled; the stream is what counts.)
    EXPECT_TRUE(eventually([&] { return sink.calls.load() > resumed + 10; })) << "render calls go on";
    engine.pause();
    EXPECT_TRUE(eventually([&] { return streamCount(server_.address()) == 0; })) << "the rest lets it go";
  }
}

// What rings on after a MIDI file's end reaches the server before the
// output rests, and the stream still goes once the tail and the rest are
// over.
TEST_F(PulseOutput, TheTailAfterAMidiFilesEndIsHeardAndTheOutputRestsAfterIt) {
  ::setenv("QEP_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 0);
  Track t;
  t.program(0, 0, 48).noteOn(0, 0, 57, 110).noteOff(480, 0, 57).end(0);  // strings, released at the end, 0.5 s
  writeBytes(dir_.path("song.mid"), smfFile(0, 480, {t}));
  MediaEngine engine(linkedBackends());
  engine.open(dir_.path("song.mid"));
  engine.warmUpOutput();
  MonitorRecording recording(server_.address());
  engine.play();
  ASSERT_TRUE(waitUntilStopped(engine, std::chrono::seconds(5)));
  EXPECT_EQ(engine.position(), 500);
  ASSERT_TRUE(waitUntilQuiet(engine, std::chrono::seconds(5)));
  EXPECT_EQ(streamCount(server_.address()), 1) << "the rest begins when the tail is over";
  EXPECT_TRUE(eventually([&] { return streamCount(server_.address()) == 0; }));

  // From the first sound to the last above -60 dBFS: the half second of
  // the file and more than as much again of its tail.
  const std::vector<float> heard = recording.stop();
  std::size_t first = heard.size(), last = 0;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (std::fabs(heard[i]) < 1e-3f) continue;
    first = std::min(first, i);
    last = i;
  }
  ASSERT_LT(first, heard.size());
  EXPECT_GT((last - first) / kOutputChannels, 44100u) << "sounding for " << (last - first) / 2 << " frames";
}

}  // namespace
}  // namespace qep::test

// The desktop output against a real (private) PulseAudio server: what plays
// reaches it, a paused or stopped player asks it for nothing, a server that
// dies leaves the engine stopped and told, and one that comes back is used
// again; with no server at all, SDL plays instead.

#include <gtest/gtest.h>
#include <poll.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "media_error.h"
#include "midi_bytes.h"
#include "output/desktop_sink.h"
#include "output/wrapped_sink.h"
#include "pulse_server.h"

namespace qep::test {
namespace {

using std::chrono::milliseconds;

constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Counts the render calls the output makes.
class CountingSink final : public WrappedSink {
 public:
  using WrappedSink::WrappedSink;
  std::atomic<int> calls{0};

 private:
  void onRender(float* out, std::size_t frames) noexcept override {
    calls.fetch_add(1);
    renderClient(out, frames);
  }
};

// What the server knows of the player's stream: its properties and whether
// it is corked ("" entries when there is no stream).
struct StreamInfo {
  int streams = 0;
  bool corked = false;
  std::string application, role, icon;
};

StreamInfo streamInfo(const std::string& address) {
  StreamInfo info;
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "qep-test-inspect");
  pa_context_connect(context, address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
  while (pa_context_get_state(context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
    pa_mainloop_iterate(loop, 1, nullptr);
  bool done = false;
  struct Seen {
    StreamInfo* info;
    bool* done;
  } seen{&info, &done};
  pa_operation* op = pa_context_get_sink_input_info_list(
      context,
      [](pa_context*, const pa_sink_input_info* i, int eol, void* data) {
        auto* s = static_cast<Seen*>(data);
        if (eol != 0) {
          *s->done = true;
          return;
        }
        const auto prop = [i](const char* key) {
          const char* v = pa_proplist_gets(i->proplist, key);
          return std::string(v != nullptr ? v : "");
        };
        if (prop(PA_PROP_APPLICATION_NAME) != "RAVadave") return;
        ++s->info->streams;
        s->info->corked = i->corked != 0;
        s->info->application = prop(PA_PROP_APPLICATION_NAME);
        s->info->role = prop(PA_PROP_MEDIA_ROLE);
        s->info->icon = prop(PA_PROP_APPLICATION_ICON_NAME);
      },
      &seen);
  while (!done && op != nullptr && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
    pa_mainloop_iterate(loop, 1, nullptr);
  if (op != nullptr) pa_operation_unref(op);
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return info;
}

// Polls `done` until it holds or `timeout` passes. (PulseAudio's null sink
// can take most of a second to ask a new stream for its second buffer.)
template <typename Done>
bool eventually(Done done, milliseconds timeout = milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// Waits for the engine's event descriptor, as the window does.
bool waitForEvent(const MediaEngine& engine, milliseconds timeout) {
  pollfd fd{engine.eventFd(), POLLIN, 0};
  return ::poll(&fd, 1, static_cast<int>(timeout.count())) == 1;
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
  engine.open(wav("two.wav", 2 * 44100));
  auto recording = std::async(std::launch::async, [&] { return recordMonitor(server_.address(), milliseconds(1500)); });
  std::this_thread::sleep_for(milliseconds(200));  // the recorder is connected
  engine.play();
  std::this_thread::sleep_for(milliseconds(300));
  const StreamInfo info = streamInfo(server_.address());
  EXPECT_EQ(info.streams, 1);
  EXPECT_FALSE(info.corked);
  EXPECT_EQ(info.role, "music");
  EXPECT_EQ(info.icon, "qep98");
  EXPECT_GT(rms(recording.get()), 0.1);  // the test signal's is 0.29
}

// A resting player keeps its stream a few seconds (a quick resume needs no
// new one), then lets it go, so the server may rest too.
TEST_F(PulseOutput, ARestingPlayerAsksForNothing) {
  auto owned = std::make_unique<CountingSink>(makeDesktopSink());
  CountingSink& sink = *owned;
  MediaEngine engine(linkedBackends(), std::move(owned));
  engine.open(wav("long.wav", 20 * 44100));
  engine.warmUpOutput();  // as the player does once a file is open
  const auto rests = [&](const char* state, milliseconds after) {
    SCOPED_TRACE(state);
    std::this_thread::sleep_for(after);
    EXPECT_EQ(streamInfo(server_.address()).streams, 0);
    const int before = sink.calls.load();
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(sink.calls.load(), before);
  };
  rests("open, not played yet", milliseconds(0));
  engine.play();
  EXPECT_TRUE(eventually([&] { return sink.calls.load() > 10; }));
  EXPECT_EQ(streamInfo(server_.address()).streams, 1);
  engine.pause();
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_EQ(streamInfo(server_.address()).streams, 1) << "a second after pausing";
  rests("paused", milliseconds(2600));
  engine.resume();
  std::this_thread::sleep_for(milliseconds(200));
  engine.stop();
  rests("stopped", milliseconds(3600));
  engine.seek(19900);
  engine.play();
  ASSERT_TRUE(waitUntilStopped(engine, std::chrono::seconds(5)));
  rests("at the end", milliseconds(3600));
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
  auto recording = std::async(std::launch::async, [&] { return recordMonitor(server_.address(), milliseconds(3000)); });
  std::this_thread::sleep_for(milliseconds(200));  // the recorder is connected
  engine.play();
  ASSERT_TRUE(waitUntilStopped(engine, std::chrono::seconds(5)));
  EXPECT_EQ(engine.position(), 500);
  ASSERT_TRUE(waitUntilQuiet(engine, std::chrono::seconds(5)));
  EXPECT_EQ(streamInfo(server_.address()).streams, 1) << "the rest begins when the tail is over";
  EXPECT_TRUE(eventually([&] { return streamInfo(server_.address()).streams == 0; }));

  // From the first sound to the last above -60 dBFS: the half second of
  // the file and more than as much again of its tail.
  const std::vector<float> heard = recording.get();
  std::size_t first = heard.size(), last = 0;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (std::fabs(heard[i]) < 1e-3f) continue;
    first = std::min(first, i);
    last = i;
  }
  ASSERT_LT(first, heard.size());
  EXPECT_GT((last - first) / kOutputChannels, 44100u) << "sounding for " << (last - first) / 2 << " frames";
}

TEST_F(PulseOutput, AServerThatDiesStopsPlaybackWhereItWasAndOneThatReturnsIsUsedAgain) {
  MediaEngine engine(linkedBackends());
  engine.open(wav("long.wav", 10 * 44100));
  engine.play();
  ASSERT_TRUE(eventually([&] { return engine.position() > 500; }));
  server_.kill();
  ASSERT_TRUE(waitForEvent(engine, milliseconds(3000))) << "the owner is told";
  engine.handleEvents();
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  const TimeMs where = engine.position();
  EXPECT_GT(where, 500);
  EXPECT_LT(where, 9000);

  // No server: Play fails at once with the reason, and the engine stays usable.
  const auto started = std::chrono::steady_clock::now();
  try {
    engine.play();
    ADD_FAILURE() << "played without a server";
  } catch (const MediaError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("No audio output: ", 0), 0u) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1000));
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  EXPECT_EQ(engine.position(), where);

  // The server is back: Stop, Play, and it is heard.
  server_.start();
  engine.stop();
  auto recording = std::async(std::launch::async, [&] { return recordMonitor(server_.address(), milliseconds(1000)); });
  std::this_thread::sleep_for(milliseconds(200));
  engine.play();
  EXPECT_GT(rms(recording.get()), 0.1);
  EXPECT_EQ(engine.mode(), Mode::Playing);
}

// With no sound server answering, the desktop output is SDL's.
TEST(DesktopOutput, WithNoSoundServerSdlPlays) {
  TempDir dir;
  ::setenv("PULSE_SERVER", ("unix:" + dir.path("nobody-listens")).c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  MediaEngine engine(linkedBackends());
  engine.open(writeWav(dir.path("tenth.wav"), kPcm16, 44100, 2, 4410));
  engine.play();
  ASSERT_TRUE(waitUntilStopped(engine, std::chrono::seconds(5)));
  EXPECT_EQ(engine.position(), 100);
}

}  // namespace
}  // namespace qep::test

// What the listener hears at the edges of playback, through the sound
// server (PULSE_SERVER's, else the default one), recorded at its default
// sink's monitor and cut into runs of the file's frames (heard_audio.h).
//
//   edge_bench DIR RUNS [LEAD_MS]
//
// LEAD_MS sets the silence a new stream starts with (the player's own
// without it), to compare.
// Writes a 1 s edge-signal WAV into DIR, then prints one line per
// measurement:
//   first_play KIND RUN LOST STEP  RUNS first Plays of a WAV and of a MIDI
//                                  file (an organ note from its first tick,
//                                  compared with the file rendered offline),
//                                  each on a new stream: file frames lost
//                                  before the first heard (-1: nothing
//                                  matched), the largest step
//   command NAME STEP              pause, stop, seek, prev, next and quit in
//                                  the middle: the largest step heard

#include <poll.h>
#include <pulse/simple.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backends/linked_backends.h"
#include "heard_audio.h"
#include "media_engine.h"
#include "midi_bytes.h"
#include "output/desktop_sink.h"

namespace {

using std::chrono::milliseconds;
constexpr std::int64_t kFileFrames = 44100;

// Records the default sink's monitor on a thread of its own until stop().
class Recording {
 public:
  Recording() {
    thread_ = std::thread([this] {
      const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 44100, 2};
      pa_buffer_attr attr{};
      attr.maxlength = static_cast<std::uint32_t>(-1);
      attr.fragsize = 441 * 2 * sizeof(float);
      int error = 0;
      pa_simple* record = pa_simple_new(nullptr, "edge_bench", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor", &spec,
                                        nullptr, &attr, &error);
      std::vector<float> block(441 * 2);
      for (;;) {
        const bool ok = record != nullptr && pa_simple_read(record, block.data(), block.size() * 4, &error) >= 0;
        std::lock_guard<std::mutex> lock(mutex_);
        if (ok && started_) frames_.insert(frames_.end(), block.begin(), block.end());
        started_ = true;
        failed_ = !ok;
        changed_.notify_all();
        if (!ok || stop_) break;
      }
      if (record != nullptr) pa_simple_free(record);
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
    if (failed_) {
      lock.unlock();
      thread_.join();
      throw std::runtime_error("cannot record the sink's monitor");
    }
  }
  std::vector<float> stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    thread_.join();
    return std::move(frames_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false, stop_ = false, failed_ = false;
  std::vector<float> frames_;
  std::thread thread_;
};

bool waitFor(const std::function<bool()>& done, milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

bool playedToTheEnd(qep::MediaEngine& engine) {
  return waitFor(
      [&] {
        pollfd fd{engine.eventFd(), POLLIN, 0};
        ::poll(&fd, 1, 0);
        engine.handleEvents();
        return engine.mode() != qep::Mode::Playing;
      },
      milliseconds(10000));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: edge_bench DIR RUNS [LEAD_MS]\n");
    return 2;
  }
  qep::DesktopOutputOptions options;
  if (argc == 4) options.pulse.startLeadMs = std::atol(argv[3]);
  const auto makeEngine = [&options] {
    return std::make_unique<qep::MediaEngine>(qep::linkedBackends(), qep::makeDesktopSink(options));
  };
  const std::string file = qep::test::writeEdgeWav(std::string(argv[1]) + "/edge.wav", kFileFrames);
  const int runs = std::atoi(argv[2]);
  try {
    qep::test::Track organ;
    organ.program(0, 0, 19).noteOn(0, 0, 69, 100).noteOff(960, 0, 69).end(0);  // 1 s at 120 bpm
    const std::string midi = std::string(argv[1]) + "/organ.mid";
    const qep::test::Bytes bytes = qep::test::smfFile(0, 480, {organ});
    std::ofstream(midi, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::vector<float> midiReference;
    {
      qep::MediaEngine offline(qep::linkedBackends(), qep::makeOfflineSink());
      offline.open(midi);
      offline.play();
      std::vector<float> block(1024 * qep::kOutputChannels);
      while (offline.mode() == qep::Mode::Playing) {
        const std::size_t got = offline.renderOffline(block.data(), 1024);
        midiReference.insert(midiReference.end(), block.begin(), block.begin() + got * qep::kOutputChannels);
      }
    }
    const struct {
      const char* kind;
      std::string path;
    } kinds[] = {{"wav", file}, {"midi", midi}};
    for (const auto& kind : kinds) {
      for (int run = 0; run < runs; ++run) {
        auto engine = makeEngine();
        engine->open(kind.path);
        engine->warmUpOutput();
        Recording recording;
        engine->play();
        if (!playedToTheEnd(*engine)) std::printf("timeout first_play %s %d\n", kind.kind, run);
        std::this_thread::sleep_for(milliseconds(300));  // the monitor trails the sink
        const std::vector<float> heardNow = recording.stop();
        const qep::test::Heard heard = kind.path == file ? qep::test::hearEdges(heardNow, kFileFrames)
                                                         : qep::test::hearRuns(heardNow, midiReference);
        const long long lost = heard.runs.empty() ? -1 : static_cast<long long>(heard.runs.front().from);
        std::printf("first_play %s %d %lld %.4f\n", kind.kind, run, lost, heard.step);
        std::fflush(stdout);
      }
    }
    const struct {
      const char* name;
      void (*command)(std::unique_ptr<qep::MediaEngine>&);
    } commands[] = {
        {"pause", [](auto& e) { e->pause(); }},          {"stop", [](auto& e) { e->stop(); }},
        {"seek", [](auto& e) { e->seek(700); }},         {"prev", [](auto& e) { e->seek(0); }},
        {"next", [](auto& e) { e->seek(e->length()); }}, {"quit", [](auto& e) { e.reset(); }},
    };
    for (const auto& c : commands) {
      auto engine = makeEngine();
      engine->open(file);
      engine->warmUpOutput();
      Recording recording;
      engine->play();
      if (!waitFor([&] { return engine->position() >= 400; }, milliseconds(10000)))
        std::printf("timeout command %s\n", c.name);
      c.command(engine);
      std::this_thread::sleep_for(milliseconds(700));
      engine.reset();
      std::this_thread::sleep_for(milliseconds(300));
      const qep::test::Heard heard = qep::test::hearEdges(recording.stop(), kFileFrames);
      std::printf("command %s %.4f\n", c.name, heard.step);
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "edge_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}

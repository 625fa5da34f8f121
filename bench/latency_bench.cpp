// Transport latency as the listener meets it: how long after play(),
// pause(), resume(), stop(), Next (seek to the end) and Prev (seek to the
// start) the sound server plays the first sound or falls silent. The engine
// plays through the desktop output (the sound server), and a recording of
// the sink's monitor, in 1 ms blocks stamped with when the server played
// them, tells what was played when.
//
//   latency_bench [--output desktop|sdl] [--cycles N] [--settle-ms MS] DIR
//   latency_bench [--output desktop|sdl] --play FILE SECONDS [--prev-every MS]
//
// --output sdl plays through SDL2 alone (on the driver SDL_AUDIODRIVER
// names), as the player does where no sound server answers. --prev-every
// presses Prev (a seek to the start) each time the position reaches MS,
// and prints how many presses there were. --play only
// plays FILE for SECONDS, for recordings made elsewhere (dropouts).
//
// Writes into DIR tone files that sound from their first frame, and
// "gap" files that are silent for their first 0.4 s (where Prev lands), as
// WAV and as MIDI (a piano for the tone, a church organ, which sustains,
// for the gap), then runs N cycles of each command a file. Prints one line per measurement:
//   KIND ACTION CYCLE ms
// The monitor is PULSE_SINK's, else the default sink's.

#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backends/linked_backends.h"
#include "media_engine.h"
#include "output/desktop_sink.h"
#include "output_format.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = qep::kOutputRate;
constexpr int kBlockFrames = kRate / 1000;  // 1 ms (44 frames)
constexpr float kLoud = 0.01f;              // -40 dBFS: sound
constexpr float kQuiet = 1e-3f;             // -60 dBFS: silence
constexpr int kQuietBlocks = 50;            // silence counts once it lasts 50 ms

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Records the sink's monitor in 1 ms blocks: for each, when it was played
// (steady clock, ns) and its peak.
class MonitorRecording {
 public:
  MonitorRecording() {
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "latency_bench");
    pa_context_set_state_callback(
        context_,
        [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        loop_);
    pa_threaded_mainloop_start(loop_);
    pa_threaded_mainloop_lock(loop_);
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
        pa_threaded_mainloop_unlock(loop_);
        throw std::runtime_error("no sound server to record from");
      }
      pa_threaded_mainloop_wait(loop_);
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(kRate), 1};
    stream_ = pa_stream_new(context_, "monitor", &spec, nullptr);
    pa_stream_set_state_callback(
        stream_,
        [](pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        loop_);
    pa_stream_set_read_callback(stream_, &MonitorRecording::read, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(5 * kBlockFrames * sizeof(float));
    const char* sink = std::getenv("PULSE_SINK");
    const std::string monitor = sink != nullptr ? std::string(sink) + ".monitor" : "@DEFAULT_MONITOR@";
    pa_stream_connect_record(stream_, monitor.c_str(), &attr,
                             static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                            PA_STREAM_AUTO_TIMING_UPDATE));
    while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
        pa_threaded_mainloop_unlock(loop_);
        throw std::runtime_error("cannot record " + monitor);
      }
      pa_threaded_mainloop_wait(loop_);
    }
    pa_threaded_mainloop_unlock(loop_);
  }

  ~MonitorRecording() {
    pa_threaded_mainloop_stop(loop_);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
  }

  // Milliseconds from `fromNs` to the first played block at least `loud`
  // (true) or to the start of lasting silence (false); -1 if not seen within
  // `limit`.
  double until(std::int64_t fromNs, bool loud, std::chrono::milliseconds limit) {
    const std::int64_t endNs = fromNs + std::chrono::nanoseconds(limit).count();
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        int quiet = 0;
        std::int64_t quietFrom = 0;
        for (const Block& b : blocks_) {
          if (b.ns < fromNs) continue;
          if (loud && b.peak >= kLoud) return (b.ns - fromNs) / 1e6;
          if (!loud) {
            if (b.peak < kQuiet) {
              if (quiet++ == 0) quietFrom = b.ns;
              if (quiet >= kQuietBlocks) return (quietFrom - fromNs) / 1e6;
            } else {
              quiet = 0;
            }
          }
        }
        if (!blocks_.empty() && blocks_.back().ns > endNs) return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void forgetBefore(std::int64_t ns) {
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.erase(blocks_.begin(),
                  std::find_if(blocks_.begin(), blocks_.end(), [ns](const Block& b) { return b.ns >= ns; }));
  }

 private:
  struct Block {
    std::int64_t ns;
    float peak;
  };

  // Main loop thread: each chunk's frames were played before now by the
  // source's latency (what is buffered on their way here).
  static void read(pa_stream* stream, std::size_t, void* self) {
    auto* rec = static_cast<MonitorRecording*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) >= 0 && bytes > 0) {
      pa_usec_t latency = 0;
      int negative = 0;
      if (pa_stream_get_latency(stream, &latency, &negative) < 0 || negative) latency = 0;
      const std::size_t frames = bytes / sizeof(float);
      const std::int64_t endNs = nowNs() - static_cast<std::int64_t>(latency) * 1000;
      const std::int64_t startNs = endNs - static_cast<std::int64_t>(frames) * 1'000'000'000 / kRate;
      const auto* samples = static_cast<const float*>(data);
      std::lock_guard<std::mutex> lock(rec->mutex_);
      for (std::size_t i = 0; i + kBlockFrames <= frames; i += kBlockFrames) {
        float peak = 0;
        if (samples != nullptr)
          for (int j = 0; j < kBlockFrames; ++j) peak = std::max(peak, std::fabs(samples[i + j]));
        rec->blocks_.push_back({startNs + static_cast<std::int64_t>(i) * 1'000'000'000 / kRate, peak});
      }
      pa_stream_drop(stream);
    }
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::mutex mutex_;
  std::vector<Block> blocks_;
};

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xffff);
}

// A format 0 file, 480 ticks a beat at 120 bpm: A4 held from `startTicks`
// for twenty seconds on `program` (a piano sounds at once; a church organ
// sustains).
std::string writeMidi(const std::string& path, unsigned startTicks, std::uint8_t program) {
  std::vector<std::uint8_t> events = {0x00, 0xC0, program};
  const auto delta = [&events](std::uint32_t ticks) {
    std::uint8_t bytes[4];
    int n = 0;
    do {
      bytes[n++] = static_cast<std::uint8_t>(ticks & 0x7F);
      ticks >>= 7;
    } while (ticks != 0);
    while (n > 1) events.push_back(static_cast<std::uint8_t>(bytes[--n] | 0x80));
    events.push_back(bytes[0]);
  };
  delta(startTicks);
  events.insert(events.end(), {0x90, 69, 100});
  delta(20 * 960);
  events.insert(events.end(), {0x80, 69, 64});
  delta(0);
  events.insert(events.end(), {0xFF, 0x2F, 0x00});
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
  put32(file, 6);
  put16(file, 0);
  put16(file, 1);
  put16(file, 480);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  put32(file, static_cast<std::uint32_t>(events.size()));
  file.insert(file.end(), events.begin(), events.end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return path;
}

// Twenty seconds of a 440 Hz cosine from `startMs` on, silence before it.
std::string writeWav(const std::string& path, int startMs) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = qep::kOutputChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  std::vector<float> block(1024 * qep::kOutputChannels);
  const long start = static_cast<long>(startMs) * kRate / 1000;
  const long total = start + 20L * kRate;
  for (long done = 0; done < total; done += 1024) {
    for (long i = 0; i < 1024; ++i) {
      const long f = done + i;
      const float v = f < start ? 0.0f : static_cast<float>(0.5 * std::cos(2.0 * M_PI * 440.0 * (f - start) / kRate));
      block[i * 2] = block[i * 2 + 1] = v;
    }
    sf_writef_float(file, block.data(), 1024);
  }
  sf_close(file);
  return path;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Commands land at random points of the output's requests: fixed pauses
// between them would keep hitting the same point.
int jitterMs() {
  static std::mt19937 random(98);
  return std::uniform_int_distribution<int>(0, 50)(random);
}

struct Runner {
  qep::MediaEngine& engine;
  MonitorRecording& monitor;
  const char* kind;
  int cycle;

  void measure(const char* action, bool sound, const std::function<void()>& command) {
    const std::int64_t start = nowNs();
    command();
    const double ms = monitor.until(start, sound, std::chrono::milliseconds(2000));
    if (ms < 0) {
      std::printf("%s %s %d timeout\n", kind, action, cycle);
    } else {
      std::printf("%s %s %d %.1f\n", kind, action, cycle, ms);
    }
    std::fflush(stdout);
    monitor.forgetBefore(start);
  }

  // Plays, and returns once the sound is heard, so that the command after
  // acts on sound that plays whatever the output's queue.
  void playUntilHeard() {
    const std::int64_t start = nowNs();
    engine.play();
    monitor.until(start, true, std::chrono::milliseconds(3000));
    monitor.forgetBefore(start);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int cycles = 5;
  int settleMs = 3000;
  std::string dir, output = "desktop", playFile;
  int playSeconds = 0;
  int prevEveryMs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--cycles" && i + 1 < argc) {
      cycles = std::atoi(argv[++i]);
    } else if (arg == "--settle-ms" && i + 1 < argc) {
      settleMs = std::atoi(argv[++i]);
    } else if (arg == "--output" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--play" && i + 2 < argc) {
      playFile = argv[++i];
      playSeconds = std::atoi(argv[++i]);
    } else if (arg == "--prev-every" && i + 1 < argc) {
      prevEveryMs = std::atoi(argv[++i]);
    } else {
      dir = arg;
    }
  }
  if ((dir.empty() && playFile.empty()) || cycles < 1 || (output != "desktop" && output != "sdl")) {
    std::fprintf(stderr,
                 "usage: latency_bench [--output desktop|sdl] [--cycles N] [--settle-ms MS] DIR\n"
                 "       latency_bench [--output desktop|sdl] --play FILE SECONDS [--prev-every MS]\n");
    return 1;
  }
  const auto makeOutput = [&output] { return output == "sdl" ? qep::makeSdlSink() : qep::makeDesktopSink(); };
  try {
    if (!playFile.empty()) {
      qep::MediaEngine engine(qep::linkedBackends(), makeOutput());
      engine.open(playFile);
      engine.play();
      if (prevEveryMs <= 0) {
        sleepMs(playSeconds * 1000);
        return 0;
      }
      int presses = 0;
      for (const auto until = Clock::now() + std::chrono::seconds(playSeconds); Clock::now() < until;) {
        if (engine.position() >= prevEveryMs) {
          engine.seek(0);
          ++presses;
          std::printf("prev %d\n", presses);
          std::fflush(stdout);
        }
        sleepMs(5);
      }
      return 0;
    }
    struct Kind {
      const char* name;
      std::string tone, gap;
      bool resumes;  // a MIDI file's held notes are let go on pause: nothing sounds on resume until the next note
    };
    const Kind kinds[] = {
        {"wav", writeWav(dir + "/tone.wav", 0), writeWav(dir + "/gap.wav", 400), true},
        {"midi", writeMidi(dir + "/tone.mid", 0, 0), writeMidi(dir + "/gap.mid", 384, 19), false},
    };
    MonitorRecording monitor;
    qep::MediaEngine engine(qep::linkedBackends(), makeOutput());
    bool first = true;
    for (const Kind& kind : kinds) {
      for (int cycle = 0; cycle < cycles; ++cycle) {
        Runner run{engine, monitor, kind.name, cycle};
        engine.open(kind.tone);
        // The output connects just after the file opens, as in the player;
        // the first MIDI open loads the SoundFont in the background.
        engine.warmUpOutput();
        sleepMs((first ? settleMs : 500) + jitterMs());
        first = false;
        run.measure("play", true, [&] { engine.play(); });
        sleepMs(600 + jitterMs());
        run.measure("pause", false, [&] { engine.pause(); });
        sleepMs(300 + jitterMs());
        if (kind.resumes) {
          run.measure("resume", true, [&] { engine.resume(); });
        } else {
          engine.resume();
        }
        engine.stop();  // from the start again, for a note sounding at the stop
        run.playUntilHeard();
        sleepMs(600 + jitterMs());
        run.measure("stop", false, [&] { engine.stop(); });
        run.playUntilHeard();
        sleepMs(600 + jitterMs());
        run.measure("next", false, [&] { engine.seek(engine.length()); });
        engine.open(kind.gap);
        run.playUntilHeard();  // the sound after the gap
        sleepMs(600 + jitterMs());
        run.measure("prev", false, [&] { engine.seek(0); });
        engine.stop();
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "latency_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}

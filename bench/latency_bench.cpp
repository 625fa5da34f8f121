// Transport latency through the real audio output: how long after play(),
// pause() and stop() the output is handed the first frame that sounds (or,
// for pause and stop, the first frame of silence). The desktop output (the
// sound server, else SDL) is wrapped in a sink of our own whose render
// function calls the engine's and then timestamps the buffers it hands on,
// so the engine runs unchanged.
//
//   latency_bench [--cycles N] [--settle-ms MS] DIR
//
// Writes into DIR a tone WAV that sounds from its first frame and a tiny MIDI
// file with a note-on at tick 0, then for each file runs N cycles of
// open, play, pause, resume, stop. Prints one line per measurement:
//   KIND ACTION CYCLE handed_ms offset_ms buffer_ms total_ms
// handed_ms: command to the return of the render call that produced the
// frame; offset_ms: where the frame sits in that buffer; buffer_ms: the
// audio the output plays before a buffer it asked for, as it reports it;
// total = the sum.

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backends/linked_backends.h"
#include "media_engine.h"
#include "output/desktop_sink.h"
#include "output/wrapped_sink.h"
#include "time_units.h"

namespace {

using Clock = std::chrono::steady_clock;

// Quieter than this is silence (about -100 dBFS).
constexpr float kSilence = 1e-5f;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Passes everything to the wrapped sink; its render function watches what the
// engine hands to the output.
class ProbeSink final : public qep::WrappedSink {
 public:
  enum Watch : int { kNone, kSound, kQuiet };

  using WrappedSink::WrappedSink;

  // Owner thread: watch for the next buffer with sound (or silence).
  void arm(Watch watch) {
    hitNs_.store(0);
    hitOffset_.store(0);
    watch_.store(watch, std::memory_order_release);
  }

  // Waits for the armed event; returns false on timeout.
  bool wait(std::chrono::milliseconds timeout, std::int64_t& atNs, std::size_t& offset) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      const std::int64_t at = hitNs_.load(std::memory_order_acquire);
      if (at != 0) {
        atNs = at;
        offset = hitOffset_.load();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    watch_.store(kNone);
    return false;
  }

 private:
  static bool loud(const float* frame) {
    for (int c = 0; c < qep::kOutputChannels; ++c)
      if (std::fabs(frame[c]) > kSilence) return true;
    return false;
  }

  // Audio thread: no allocation, locks or I/O.
  void onRender(float* out, std::size_t frames, std::int64_t at) noexcept override {
    renderClient(out, frames, at);
    const int watch = watch_.load(std::memory_order_acquire);
    if (watch == kNone) return;
    const std::int64_t handed = nowNs();
    constexpr int ch = qep::kOutputChannels;
    std::size_t hit = frames;
    if (watch == kSound) {
      for (std::size_t i = 0; i < frames; ++i)
        if (loud(out + i * ch)) {
          hit = i;
          break;
        }
    } else if (frames > 0 && !loud(out + (frames - 1) * ch)) {
      // The first frame of the silence this buffer ends with.
      hit = frames - 1;
      while (hit > 0 && !loud(out + (hit - 1) * ch)) --hit;
    }
    if (hit == frames) return;
    hitOffset_.store(hit);
    hitNs_.store(handed, std::memory_order_release);
    watch_.store(kNone, std::memory_order_release);
  }

  std::atomic<int> watch_{kNone};
  std::atomic<std::int64_t> hitNs_{0};
  std::atomic<std::size_t> hitOffset_{0};
};

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xffff);
}

// A format 0 file, 480 ticks a beat at the default 120 bpm: piano middle C
// from tick 0 for four seconds, the track ending at ten.
std::string writeMidi(const std::string& dir) {
  const std::vector<std::uint8_t> events = {
      0x00, 0x90, 60,   100,         // tick 0: note on
      0x9E, 0x00, 0x80, 60,   64,    // +3840 ticks: note off
      0xAD, 0x00, 0xFF, 0x2F, 0x00,  // +5760 ticks (tick 9600): end of track
  };
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
  put32(file, 6);
  put16(file, 0);
  put16(file, 1);
  put16(file, 480);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  put32(file, static_cast<std::uint32_t>(events.size()));
  file.insert(file.end(), events.begin(), events.end());
  const std::string path = dir + "/note_at_zero.mid";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return path;
}

// Ten seconds of a 440 Hz cosine, so the very first frame is loud.
std::string writeWav(const std::string& dir) {
  const std::string path = dir + "/tone_at_zero.wav";
  SF_INFO info{};
  info.samplerate = qep::kOutputRate;
  info.channels = qep::kOutputChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error(std::string("cannot write ") + path);
  std::vector<float> block(1024 * qep::kOutputChannels);
  const long total = 10L * qep::kOutputRate;
  for (long done = 0; done < total; done += 1024) {
    for (long i = 0; i < 1024; ++i) {
      const float v =
          static_cast<float>(0.5 * std::cos(2.0 * M_PI * 440.0 * static_cast<double>(done + i) / qep::kOutputRate));
      block[i * 2] = block[i * 2 + 1] = v;
    }
    sf_writef_float(file, block.data(), 1024);
  }
  sf_close(file);
  return path;
}

struct Runner {
  qep::MediaEngine& engine;
  ProbeSink& probe;
  const char* kind;
  int cycle;

  void measure(const char* action, ProbeSink::Watch watch, void (qep::MediaEngine::*command)()) {
    probe.arm(watch);
    const std::int64_t start = nowNs();
    (engine.*command)();
    std::int64_t at = 0;
    std::size_t offset = 0;
    if (!probe.wait(std::chrono::milliseconds(3000), at, offset)) {
      std::printf("%s %s %d timeout\n", kind, action, cycle);
      return;
    }
    const double handed = static_cast<double>(at - start) / 1e6;
    const double offsetMs = 1000.0 * static_cast<double>(offset) / qep::kOutputRate;
    const double bufferMs = 1000.0 * static_cast<double>(engine.outputBufferFrames()) / qep::kOutputRate;
    std::printf("%s %s %d %.3f %.3f %.3f %.3f\n", kind, action, cycle, handed, offsetMs, bufferMs,
                handed + offsetMs + bufferMs);
    std::fflush(stdout);
  }
};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Commands land at random points of the output's callback period: fixed
// pauses between them would keep hitting the same point of the period.
int jitterMs() {
  static std::mt19937 random(98);
  return std::uniform_int_distribution<int>(0, 50)(random);
}

}  // namespace

int main(int argc, char** argv) {
  int cycles = 5;
  int settleMs = 3000;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--cycles" && i + 1 < argc) {
      cycles = std::atoi(argv[++i]);
    } else if (arg == "--settle-ms" && i + 1 < argc) {
      settleMs = std::atoi(argv[++i]);
    } else {
      dir = arg;
    }
  }
  if (dir.empty() || cycles < 1) {
    std::fprintf(stderr, "usage: latency_bench [--cycles N] [--settle-ms MS] DIR\n");
    return 1;
  }
  try {
    const std::string files[][2] = {{"wav", writeWav(dir)}, {"midi", writeMidi(dir)}};
    auto owned = std::make_unique<ProbeSink>(qep::makeDesktopSink());
    ProbeSink& probe = *owned;
    qep::MediaEngine engine(qep::linkedBackends(), std::move(owned));
    bool first = true;
    for (const auto& file : files) {
      for (int cycle = 0; cycle < cycles; ++cycle) {
        engine.open(file[1]);
        // The output opens just after the file, as in the player. A new
        // stream stalls for a while and the first MIDI open loads the
        // SoundFont in the background, so play only once both are done.
        engine.warmUpOutput();
        sleepMs((first ? settleMs : 500) + jitterMs());
        first = false;
        Runner run{engine, probe, file[0].c_str(), cycle};
        run.measure("play", ProbeSink::kSound, &qep::MediaEngine::play);
        sleepMs(300 + jitterMs());
        run.measure("pause", ProbeSink::kQuiet, &qep::MediaEngine::pause);
        sleepMs(200 + jitterMs());
        run.measure("resume", ProbeSink::kSound, &qep::MediaEngine::resume);
        sleepMs(300 + jitterMs());
        run.measure("stop", ProbeSink::kQuiet, &qep::MediaEngine::stop);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "latency_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}

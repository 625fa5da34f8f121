#include "wav/wav_device.h"

#include <pthread.h>

#include <chrono>

namespace qep {
namespace {

constexpr std::size_t kRingFrames = 65536;   // 1.5 s of decoded audio
constexpr std::size_t kDecodeFrames = 4096;  // decoded into the ring at a time
constexpr auto kReaderPoll = std::chrono::milliseconds(100);
static_assert(kFramesDecodedBeforePlay <= kRingFrames);

}  // namespace

WavDevice::WavDevice(const std::string& path)
    : decoder_(path),
      lengthMs_(decoder_.lengthMs()),
      lengthFrames_(decoder_.lengthFrames()),
      ring_(kRingFrames, kOutputChannels),
      chunk_(kDecodeFrames * kOutputChannels) {
  // One chunk now, so playback can start at once; the reader does the rest.
  fillLocked(kDecodeFrames);
  reader_ = std::thread([this] { readerLoop(); });
}

WavDevice::~WavDevice() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wakeReader_.notify_one();
  reader_.join();
}

void WavDevice::wakeReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = true;
  }
  wakeReader_.notify_one();
}

void WavDevice::prepare() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = true;
    const std::size_t ready = ring_.readable();
    if (ready < kFramesDecodedBeforePlay) fillLocked(kFramesDecodedBeforePlay - ready);
  }
  wakeReader();
}

void WavDevice::rest() noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = false;
    wake_ = true;
  }
  // Now, rather than at its next poll, the reader goes to sleep for good.
  wakeReader_.notify_one();
}

void WavDevice::fillLocked(std::size_t maxFrames) {
  std::size_t filled = 0;
  while (!decoded_.load(std::memory_order_relaxed) && filled < maxFrames && ring_.writable() >= kDecodeFrames) {
    const std::size_t got = decoder_.read(chunk_.data(), kDecodeFrames);
    ring_.write(chunk_.data(), got);
    filled += got;
    if (got < kDecodeFrames) decoded_.store(true, std::memory_order_release);
  }
}

void WavDevice::readerLoop() {
  pthread_setname_np(pthread_self(), kReaderThreadName);  // as `top -H` and the tests see it
  std::unique_lock<std::mutex> lock(mutex_);
  const auto told = [this] { return quit_ || wake_; };
  while (!quit_) {
    fillLocked(kRingFrames);
    dataReady_.notify_all();
    if (playing_ && !decoded_.load(std::memory_order_relaxed)) {
      wakeReader_.wait_for(lock, kReaderPoll, told);
    } else {
      wakeReader_.wait(lock, told);
    }
    wake_ = false;
  }
}

void WavDevice::seek(std::int64_t frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ring_.reset();
    decoder_.seek(frame);
    decoded_.store(false, std::memory_order_relaxed);
    fillLocked(kDecodeFrames);
  }
  wakeReader();
}

RenderResult WavDevice::render(float* out, std::size_t frames) noexcept {
  // Everything decoded was in the ring before decoded_ was set, so an empty
  // ring after that means the end, not an underrun.
  const bool decoded = decoded_.load(std::memory_order_acquire);
  const std::size_t got = ring_.read(out, frames);
  return RenderResult{got, got < frames && decoded && ring_.readable() == 0};
}

RenderResult WavDevice::renderBlocking(float* out, std::size_t frames) {
  RenderResult total;
  while (total.frames < frames) {
    const RenderResult part = render(out + total.frames * kOutputChannels, frames - total.frames);
    total.frames += part.frames;
    if (part.ended) {
      total.ended = true;
      break;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_ = true;
    wakeReader_.notify_one();
    dataReady_.wait_for(lock, std::chrono::milliseconds(5));
  }
  return total;
}

}  // namespace qep

#pragma once

// Single-producer, single-consumer ring of interleaved float frames.
// The producer thread calls write(), the consumer thread calls read(); both
// are wait-free and never allocate. reset() may only be called while neither
// side is running.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace qep {

class FrameRing {
 public:
  FrameRing(std::size_t capacityFrames, int channels)
      : channels_(channels), capacity_(capacityFrames), data_(capacityFrames * channels) {}

  std::size_t capacity() const { return capacity_; }

  std::size_t readable() const {
    return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
  }
  std::size_t writable() const {
    return capacity_ - (written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
  }

  std::size_t write(const float* in, std::size_t frames) {
    const std::size_t w = written_.load(std::memory_order_relaxed);
    frames = std::min(frames, writable());
    const Span s = span(w, frames);
    std::copy_n(in, s.first * ch(), data_.data() + s.start * ch());
    std::copy_n(in + s.first * ch(), (frames - s.first) * ch(), data_.data());
    written_.store(w + frames, std::memory_order_release);
    return frames;
  }

  std::size_t read(float* out, std::size_t frames) {
    const std::size_t r = read_.load(std::memory_order_relaxed);
    frames = std::min(frames, readable());
    const Span s = span(r, frames);
    std::copy_n(data_.data() + s.start * ch(), s.first * ch(), out);
    std::copy_n(data_.data(), (frames - s.first) * ch(), out + s.first * ch());
    read_.store(r + frames, std::memory_order_release);
    return frames;
  }

  void reset() {
    written_.store(0, std::memory_order_relaxed);
    read_.store(0, std::memory_order_relaxed);
  }

 private:
  // Where a run of frames starting at a running count lies in the ring, and
  // how many frames fit before it wraps.
  struct Span {
    std::size_t start;
    std::size_t first;
  };
  Span span(std::size_t at, std::size_t frames) const {
    const std::size_t start = at % capacity_;
    return {start, std::min(frames, capacity_ - start)};
  }
  std::size_t ch() const { return static_cast<std::size_t>(channels_); }

  const int channels_;
  const std::size_t capacity_;
  std::vector<float> data_;
  std::atomic<std::size_t> written_{0};  // frames ever written; owned by the producer
  std::atomic<std::size_t> read_{0};     // frames ever read; owned by the consumer
};

}  // namespace qep

#pragma once

// A private sound server a test starts and talks to through libpulse: a
// PulseAudio server, or PipeWire with pipewire-pulse. Each has a null sink,
// "qep_null", as its default sink, whose monitor records what is played.

#include <string>

namespace qep::test {

class SoundServer {
 public:
  virtual ~SoundServer() = default;
  // Its libpulse socket's path, and its address for PULSE_SERVER.
  virtual std::string socketPath() const = 0;
  std::string address() const { return "unix:" + socketPath(); }
};

}  // namespace qep::test

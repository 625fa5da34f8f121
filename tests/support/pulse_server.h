#pragma once

// A private PulseAudio server for the tests: its own runtime folder and
// socket, one null sink ("qep_null") whose monitor records what is played.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "fixtures.h"

namespace qep::test {

class PulseServer {
 public:
  // Starts the server and waits until it answers.
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Its address, for PULSE_SERVER.
  std::string address() const { return "unix:" + dir_.path("native"); }

  // Kills it outright, as a crash would; start() brings it back on the same
  // socket.
  void kill();
  void start();

  // Whether a client connects within `timeout`.
  bool answers(std::chrono::milliseconds timeout) const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
};

// Records `duration` of the null sink's monitor from the server at
// `address`: interleaved stereo float frames at 44.1 kHz.
std::vector<float> recordMonitor(const std::string& address, std::chrono::milliseconds duration);

// The root mean square of interleaved frames.
double rms(const std::vector<float>& frames);

}  // namespace qep::test

#pragma once

// A private PipeWire for the tests: pipewire, WirePlumber and
// pipewire-pulse in a runtime folder of their own, with a session bus of
// their own, reached through pipewire-pulse's socket. The graph runs at
// 44.1 kHz only, and the null sink "qep_null" takes 44.1 kHz float stereo,
// so a stream of the player's format reaches the sink's monitor without
// being resampled: sample for sample what was played.

#include <sys/types.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "sound_server.h"

namespace qep::test {

class PipeWireServer final : public SoundServer {
 public:
  // Starts the servers and waits until the null sink is the default one.
  PipeWireServer();
  ~PipeWireServer() override;
  PipeWireServer(const PipeWireServer&) = delete;
  PipeWireServer& operator=(const PipeWireServer&) = delete;

  std::string socketPath() const override { return dir_.path("run/pulse/native"); }

 private:
  // Starts `argv` with the servers' environment, its output to
  // <name>.log in the folder; `busFd`, when given, becomes its fd 3.
  pid_t spawn(const std::vector<std::string>& argv, int busFd = -1);
  void stopAll();
  std::string logs() const;

  TempDir dir_;
  std::string bus_;
  std::vector<pid_t> pids_;  // in the order they started
};

}  // namespace qep::test

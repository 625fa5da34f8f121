#pragma once

// A private PulseAudio server for the tests: its own runtime folder and
// socket, one null sink ("qep_null") whose monitor records what is played.

#include <pulse/pulseaudio.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "sound_server.h"

namespace qep::test {

class PulseServer final : public SoundServer {
 public:
  // Starts the server and waits until it answers.
  PulseServer();
  ~PulseServer() override;
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  std::string socketPath() const override { return dir_.path("native"); }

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

// Records the null sink's monitor in the background until stop(), which
// returns what was heard (interleaved stereo float frames at 44.1 kHz). The
// constructor returns once the recording has received its first audio, so
// whatever plays after it is caught from its start.
class MonitorRecording {
 public:
  explicit MonitorRecording(const std::string& address);
  ~MonitorRecording();
  MonitorRecording(const MonitorRecording&) = delete;
  MonitorRecording& operator=(const MonitorRecording&) = delete;

  std::vector<float> stop();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// What the server at `address` knows of the player's streams (application
// "RAVadave"): how many there are, and the last one's server-wide index
// (a new stream has a new one) and properties.
struct PlayerStreams {
  int streams = 0;
  std::uint32_t index = 0;
  bool corked = false;
  std::string application, role, icon;
};
// Connects to the server at `address`, starts one introspection query with
// `ask` and runs the connection until the query is over. Returns false, and
// asks nothing, when the server does not answer.
bool askServer(const std::string& address, const std::function<pa_operation*(pa_context*)>& ask);

PlayerStreams playerStreams(const std::string& address);
inline int streamCount(const std::string& address) { return playerStreams(address).streams; }

// The most audio the server at `address` holds now queued for any one
// playback stream, besides what its sink has taken and not yet played.
std::chrono::microseconds longestQueue(const std::string& address);

// The root mean square of interleaved frames.
double rms(const std::vector<float>& frames);

}  // namespace qep::test

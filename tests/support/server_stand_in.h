#pragma once

// A sound server's socket that misbehaves on request, in front of a real
// (private) PulseAudio server: the player is pointed at the stand-in's
// address, and the test decides what it meets there.
//
//   kMissing     no socket at all
//   kRefusing    a socket nobody listens on: connections are refused
//   kMute        connections are accepted and never answered
//   kForwarding  connections are accepted and, after a delay, joined to the
//                real server, byte for byte both ways; what the server sends
//                may be held back a while (a slow link or a busy server)
//
// A connection the real server drops is dropped here too, so a server
// killed mid-stream looks the same through the stand-in.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"

namespace qep::test {

class ServerStandIn {
 public:
  enum class Behaviour { kMissing, kRefusing, kMute, kForwarding };

  // `upstream` is the real server's socket path.
  explicit ServerStandIn(std::string upstream);
  ~ServerStandIn();
  ServerStandIn(const ServerStandIn&) = delete;
  ServerStandIn& operator=(const ServerStandIn&) = delete;

  // The address to give the player, for PULSE_SERVER.
  std::string address() const { return "unix:" + path_; }

  // Changes what the next connections meet; connections already there are
  // closed, as a server that stops would close them.
  // `delay` holds back the joining of each connection, `lag` everything the
  // server sends after it.
  void become(Behaviour behaviour, std::chrono::milliseconds delay = std::chrono::milliseconds(0),
              std::chrono::milliseconds lag = std::chrono::milliseconds(0));

  // Connections accepted so far.
  int accepted() const { return accepted_.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point due;
    std::string bytes;
  };
  struct Connection {
    int client = -1;
    int server = -1;  // -1 until joined
    Clock::time_point joinAt;
    std::deque<Held> toClient;  // from the server, held back by lag_
  };

  void run();
  void openSocket(bool listening);  // requires mutex_
  void closeAll();                  // requires mutex_
  void wakeLoop();

  TempDir dir_;
  const std::string path_;
  const std::string upstream_;
  std::mutex mutex_;
  Behaviour behaviour_ = Behaviour::kMissing;  // guarded by mutex_
  std::chrono::milliseconds delay_{0};         // guarded by mutex_
  std::chrono::milliseconds lag_{0};           // guarded by mutex_
  int listener_ = -1;                          // guarded by mutex_
  std::vector<Connection> connections_;        // guarded by mutex_
  std::uint64_t generation_ = 0;               // guarded by mutex_: counts become()
  std::atomic<int> accepted_{0};
  std::atomic<bool> quit_{false};
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace qep::test

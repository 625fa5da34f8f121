/*
 * Relays bytes between local clients and an upstream socket from one polling thread, with faults
 * switched on by the test. The thread takes a snapshot of the connections under mutex_, releases
 * it while it sleeps in poll, then takes it again to move data. become() replaces the whole state
 * from another thread in that gap, raises generation_ so that stale poll results are thrown away,
 * and writes to a pipe to end the sleep.
 */
#include "server_stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace qep::test {
namespace {

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero is copied too, so a path exactly as long as sun_path is already too long.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Writes everything, or gives up when the other side has gone.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
    // test. A partial send just advances the pointer.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ServerStandIn::ServerStandIn(std::string upstream) : path_(dir_.path("native")), upstream_(std::move(upstream)) {
  // Non-blocking at both ends: draining stops when the pipe is empty, and a write to a full pipe
  // fails harmlessly since a wake-up is already pending.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "qep-test-server");  // as `top -H` shows it
    run();
  });
}

ServerStandIn::~ServerStandIn() {
  // The flag is set before the wake-up: the other way round, the loop could drain the byte, see no
  // flag and sleep again.
  quit_.store(true);
  wakeLoop();
  thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  closeAll();
  if (listener_ >= 0) ::close(listener_);
  ::unlink(path_.c_str());
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void ServerStandIn::become(Behaviour behaviour, std::chrono::milliseconds delay, std::chrono::milliseconds lag) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closeAll();
    behaviour_ = behaviour;
    delay_ = delay;
    lag_ = lag;
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    ::unlink(path_.c_str());
    // A socket that is bound but not listening makes connecting fail with a refusal, whereas
    // kMissing leaves no path at all.
    if (behaviour != Behaviour::kMissing) openSocket(behaviour != Behaviour::kRefusing);
    ++generation_;
  }
  wakeLoop();
}

void ServerStandIn::openSocket(bool listening) {
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = addressOf(path_);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (listening && ::listen(listener_, 16) != 0))
    throw std::runtime_error("cannot open the stand-in's socket " + path_);
}

void ServerStandIn::closeAll() {
  for (const Connection& c : connections_) {
    ::close(c.client);
    if (c.server >= 0) ::close(c.server);
  }
  connections_.clear();
}

void ServerStandIn::wakeLoop() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
}

void ServerStandIn::run() {
  std::vector<pollfd> fds;
  char buffer[65536];
  while (!quit_.load()) {
    std::uint64_t generation = 0;
    int timeout = -1;
    fds.assign(1, pollfd{wake_[0], POLLIN, 0});
    {
      std::lock_guard<std::mutex> lock(mutex_);
      generation = generation_;
      const bool accepting = behaviour_ == Behaviour::kMute || behaviour_ == Behaviour::kForwarding;
      // poll skips negative descriptors, so unused places hold -1 and positions stay fixed: 0 is
      // the pipe, 1 the listener, then a client and server pair per connection.
      fds.push_back(pollfd{accepting ? listener_ : -1, POLLIN, 0});
      const auto now = Clock::now();
      const auto wakeAt = [&timeout, now](Clock::time_point due) {
        // The cast drops fractions, so one is added to avoid waking early: 1.6 ms becomes 1, then
        // 2.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1;
        timeout = timeout < 0 ? static_cast<int>(std::max<long>(wait, 0)) : std::min(timeout, static_cast<int>(wait));
      };
      for (const Connection& c : connections_) {
        // A connection waiting to be joined is not read: what the client
        // sent waits for the real server.
        const bool waiting = behaviour_ == Behaviour::kForwarding && c.server < 0;
        fds.push_back(pollfd{waiting ? -1 : c.client, POLLIN, 0});
        fds.push_back(pollfd{c.server, POLLIN, 0});
        if (waiting) wakeAt(c.joinAt);
        if (!c.toClient.empty()) wakeAt(c.toClient.front().due);
      }
    }
    ::poll(fds.data(), fds.size(), timeout);
    while (::read(wake_[0], buffer, sizeof buffer) > 0) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The polled descriptors may be closed by now and their positions no longer match
    // connections_.
    if (generation != generation_) continue;  // become() changed everything under us
    if (fds[1].revents & POLLIN) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        accepted_.fetch_add(1);
        connections_.push_back(Connection{client, -1, Clock::now() + delay_, {}});
      }
    }
    const auto now = Clock::now();
    // Six entries mean two polled connections; a third accepted above has no entry in fds until
    // the next round.
    const std::size_t polled = (fds.size() - 2) / 2;  // those accepted just now were not
    std::vector<Connection> kept;
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      Connection c = std::move(connections_[i]);
      bool open = true;
      if (i < polled) {
        const pollfd& fromClient = fds[2 + 2 * i];
        const pollfd& fromServer = fds[2 + 2 * i + 1];
        if (fromClient.revents & (POLLIN | POLLHUP | POLLERR)) {
          const ssize_t n = ::recv(c.client, buffer, sizeof buffer, 0);
          // With no server joined, as in kMute, the client's bytes are read and discarded. Zero or
          // an error from recv closes the connection.
          open = n > 0 && (c.server < 0 || writeAll(c.server, buffer, static_cast<std::size_t>(n)));
        }
        if (open && c.server >= 0 && (fromServer.revents & (POLLIN | POLLHUP | POLLERR))) {
          const ssize_t n = ::recv(c.server, buffer, sizeof buffer, 0);
          open = n > 0;
          // lag_ changes only in become(), which also drops all connections, so pieces in one
          // queue fall due in the order they arrived.
          if (open) c.toClient.push_back(Held{now + lag_, std::string(buffer, static_cast<std::size_t>(n))});
        }
      }
      while (open && !c.toClient.empty() && c.toClient.front().due <= now) {
        open = writeAll(c.client, c.toClient.front().bytes.data(), c.toClient.front().bytes.size());
        c.toClient.pop_front();
      }
      // The client's early bytes are still in its socket, as it was not polled while waiting; the
      // next round forwards them. A failed connect closes the client as well.
      if (open && behaviour_ == Behaviour::kForwarding && c.server < 0 && now >= c.joinAt) {
        c.server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(upstream_);
        open = c.server >= 0 && ::connect(c.server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      }
      if (open) {
        kept.push_back(c);
      } else {
        ::close(c.client);
        if (c.server >= 0) ::close(c.server);
      }
    }
    connections_ = std::move(kept);
  }
}

}  // namespace qep::test

#include "pipewire_server.h"

#include <fcntl.h>
#include <poll.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "pulse_server.h"

namespace qep::test {
namespace {

using Clock = std::chrono::steady_clock;

// The graph at the file's rate and no other, so nothing is resampled, and
// at the quantum the player's stream alone gets on a desktop (it asks for
// 50 ms, which PipeWire rounds to its largest default quantum, 2048
// frames): the monitor's recording asks for 10 ms pieces, which would drive
// the graph down to 256-frame cycles.
constexpr const char* kGraphConfig = R"(context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
    default.clock.min-quantum = 2048
}
)";

// The null sink in the player's own format, made as pipewire-pulse starts.
constexpr const char* kPulseConfig = R"(pulse.cmd = [
    { cmd = "load-module"
      args = "module-null-sink sink_name=qep_null rate=44100 channels=2 format=float32le channel_map=front-left,front-right"
      flags = [ ] }
]
)";

void writeFile(const std::string& path, const char* text) {
  std::ofstream out(path);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The default sink's name as the server at `address` reports it; empty if
// it does not answer.
std::string defaultSink(const std::string& address) {
  std::string sink;
  askServer(address, [&sink](pa_context* context) {
    return pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
          if (info != nullptr && info->default_sink_name != nullptr)
            *static_cast<std::string*>(data) = info->default_sink_name;
        },
        &sink);
  });
  return sink;
}

template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

PipeWireServer::PipeWireServer() {
  std::filesystem::create_directories(dir_.path("run"));
  std::filesystem::create_directories(dir_.path("state"));
  std::filesystem::create_directories(dir_.path("home"));
  std::filesystem::create_directories(dir_.path("config/pipewire/pipewire.conf.d"));
  std::filesystem::create_directories(dir_.path("config/pipewire/pipewire-pulse.conf.d"));
  writeFile(dir_.path("config/pipewire/pipewire.conf.d/qep-test.conf"), kGraphConfig);
  writeFile(dir_.path("config/pipewire/pipewire-pulse.conf.d/qep-test.conf"), kPulseConfig);
  try {
    // WirePlumber needs a session bus; the daemon prints its address once
    // it listens.
    int bus[2];
    if (::pipe2(bus, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3",
           "--address=unix:path=" + dir_.path("bus")},
          bus[1]);
    ::close(bus[1]);
    pollfd ready{bus[0], POLLIN, 0};
    char line[512] = {};
    const ssize_t got = ::poll(&ready, 1, 10000) == 1 ? ::read(bus[0], line, sizeof line - 1) : -1;
    ::close(bus[0]);
    if (got <= 0) throw std::runtime_error("the test's session bus did not start");
    bus_ = std::string(line, static_cast<std::size_t>(got));
    bus_ = bus_.substr(0, bus_.find('\n'));

    spawn({"pipewire"});
    // WirePlumber gives up on a PipeWire that is not there yet.
    if (!waitFor([&] { return std::filesystem::exists(dir_.path("run/pipewire-0")); }, std::chrono::seconds(10)))
      throw std::runtime_error("PipeWire did not start");
    spawn({"wireplumber"});
    spawn({"pipewire-pulse"});
    // Once WirePlumber has made the null sink the default one, a new
    // stream goes there.
    if (!waitFor([&] { return defaultSink(address()) == "qep_null"; }, std::chrono::seconds(15)))
      throw std::runtime_error("pipewire-pulse's null sink did not become the default");
  } catch (const std::runtime_error& e) {
    stopAll();
    throw std::runtime_error(std::string(e.what()) + "\n" + logs());
  }
}

PipeWireServer::~PipeWireServer() { stopAll(); }

pid_t PipeWireServer::spawn(const std::vector<std::string>& argv, int busFd) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir_.path("run"), "XDG_CONFIG_HOME=" + dir_.path("config"),
                                  "XDG_STATE_HOME=" + dir_.path("state"), "DBUS_SESSION_BUS_ADDRESS=" + bus_,
                                  "HOME=" + dir_.path("home")};
  for (const char* keep : {"PATH", "LANG"})
    if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
  std::vector<char*> envp, args;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (std::string& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string log = dir_.path(argv[0] + ".log");

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot start " + argv[0]);
  if (pid == 0) {
    // A test that dies takes its servers with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    if (busFd == 3) ::fcntl(busFd, F_SETFD, 0);
    if (busFd >= 0 && busFd != 3) ::dup2(busFd, 3);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  pids_.push_back(pid);
  return pid;
}

void PipeWireServer::stopAll() {
  for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
    ::kill(*it, SIGKILL);
    ::waitpid(*it, nullptr, 0);
  }
  pids_.clear();
}

std::string PipeWireServer::logs() const {
  std::ostringstream out;
  for (const char* name : {"dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse"}) {
    std::ifstream in(dir_.path(std::string(name) + ".log"));
    if (in) out << "--- " << name << ":\n" << in.rdbuf();
  }
  return out.str();
}

}  // namespace qep::test

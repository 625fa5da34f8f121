#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace qep::test {
namespace {

// Runs a program in a child that dies with the test, its output going to
// `log`. `keepFd` stays open in the child.
pid_t spawn(const char* const argv[], const char* display, const std::string& log, int keepFd) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (display != nullptr) ::setenv("DISPLAY", display, 1);
  const int null = ::open("/dev/null", O_RDONLY);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ::dup2(null, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(out, STDERR_FILENO);
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) ::close(fd);
  ::execvp(argv[0], const_cast<char* const*>(argv));
  ::_exit(127);
}

// Asked to end first, so the X server takes its socket and lock file with
// it; killed if it does not.
void end(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid = -1;
}

// Whether the display takes a client.
bool answers(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const bool connected = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return connected;
}

// Whether a window manager has announced itself on the display's root
// window (_NET_SUPPORTING_WM_CHECK).
bool managed(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  bool found = false;
  if (xcb_connection_has_error(c) == 0) {
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (atom != nullptr && atom->atom != XCB_ATOM_NONE) {
      xcb_get_property_reply_t* property =
          xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
      found = property != nullptr && xcb_get_property_value_length(property) == 4;
      std::free(property);
    }
    std::free(atom);
  }
  xcb_disconnect(c);
  return found;
}

// Whether the window manager takes on a window mapped now: a probe window is
// mapped and watched until the window manager sets its WM_STATE, which it
// does once it manages it.
bool managesNewWindows(const std::string& display, std::chrono::steady_clock::time_point deadline) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  bool managed = false;
  if (xcb_connection_has_error(c) == 0) {
    const char name[] = "WM_STATE";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t wmState = atom != nullptr ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(atom);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t probe = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_map_window(c, probe);
    xcb_flush(c);
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (!managed && xcb_connection_has_error(c) == 0 && std::chrono::steady_clock::now() < deadline) {
      ::poll(&fd, 1, 20);
      while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == wmState)
          managed = true;
        std::free(event);
      }
    }
    xcb_destroy_window(c, probe);
    xcb_flush(c);
  }
  xcb_disconnect(c);
  return managed;
}

}  // namespace

XSession::XSession() {
  // Xvfb writes the display number it chose to the pipe once it accepts
  // connections.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("no pipe for Xvfb");
  const std::string fd = std::to_string(pipeFds[1]);
  // -noreset: the server would start over whenever its last client leaves,
  // refusing whoever comes in that moment.
  // QEP_TEST_SCREEN ("1280x800") chooses another screen size.
  const char* size = std::getenv("QEP_TEST_SCREEN");
  const std::string screen = std::string(size != nullptr && *size != '\0' ? size : "1280x1024") + "x24";
  const char* const server[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                                screen.c_str(), "-nolisten",  "tcp",      "-noreset", nullptr};
  server_ = spawn(server, nullptr, dir_.path("log"), pipeFds[1]);
  ::close(pipeFds[1]);
  char number[16] = {};
  std::size_t got = 0;
  for (ssize_t n; got < sizeof number - 1 && (n = ::read(pipeFds[0], number + got, sizeof number - 1 - got)) > 0;) {
    got += static_cast<std::size_t>(n);
    if (std::memchr(number, '\n', got) != nullptr) break;
  }
  ::close(pipeFds[0]);
  if (got == 0) {
    fail("the test's Xvfb did not start");
  }
  display_ = ":" + std::string(number, std::strcspn(number, "\n"));
  // It names the display a moment before it takes clients on it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!answers(display_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      fail("the test's Xvfb does not answer on " + display_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // Openbox names itself on the root window early in its start-up, before it
  // loads its theme and fonts (seconds on a busy machine); a window mapped
  // in between can be left unmanaged and never shown. It runs its start-up
  // command once it has taken on the windows already there, just before it
  // serves requests; a probe window then shows that it does.
  const std::string ready = dir_.path("ready");
  const std::string startup = "touch " + ready;
  const char* const manager[] = {"openbox", "--sm-disable", "--startup", startup.c_str(), nullptr};
  windowManager_ = spawn(manager, display_.c_str(), dir_.path("log"), -1);
  const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!managed(display_) || ::access(ready.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > started || ::waitpid(windowManager_, nullptr, WNOHANG) != 0) {
      fail("the test's window manager did not start on " + display_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!managesNewWindows(display_, started)) fail("the test's window manager does not manage windows on " + display_);
}

XSession::~XSession() { stop(); }

void XSession::fail(const std::string& what) {
  stop();
  std::ifstream log(dir_.path("log"));
  throw std::runtime_error(what + ":\n" + std::string(std::istreambuf_iterator<char>(log), {}));
}

void XSession::stop() {
  end(windowManager_);
  end(server_);
}

}  // namespace qep::test

// Starts a program and times how long it takes until it maps a top-level
// window on the X display, from the X server's own MapNotify event (no
// polling), then ends the program.
//
//   map_wait [--name TEXT] [--timeout-ms MS] -- COMMAND [ARG...]
//
// --name: only a window whose title contains TEXT counts (the title must be
// set by the time the window maps). Prints:
//   mapped_ms UNIX_TIME_OF_MAP
// and exits 0, or prints "timeout" and exits 2. The program runs in a process
// group of its own, which gets SIGTERM (then SIGKILL) afterwards.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string windowTitle(Display* display, Window window) {
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

void endGroup(pid_t pid) {
  ::kill(-pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }  // a window may vanish before we ask about it

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  int timeoutMs = 20000;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--name" && i + 1 < argc) {
      name = argv[++i];
    } else if (arg == "--timeout-ms" && i + 1 < argc) {
      timeoutMs = std::atoi(argv[++i]);
    } else if (arg == "--") {
      ++i;
      break;
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: map_wait [--name TEXT] [--timeout-ms MS] -- COMMAND [ARG...]\n");
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "map_wait: cannot open the X display\n");
    return 1;
  }
  XSetErrorHandler(ignoreXErrors);
  // Top-level windows are children of the root (no window manager runs), so
  // their MapNotify reaches whoever selects SubstructureNotify on the root.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    ::setpgid(0, 0);
    ::close(ConnectionNumber(display));
    ::execvp(argv[i], argv + i);
    std::perror("map_wait: exec");
    ::_exit(127);
  }
  ::setpgid(pid, pid);

  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  while (Clock::now() < deadline) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || event.xmap.override_redirect) continue;
      const auto mapped = Clock::now();
      if (!name.empty() && windowTitle(display, event.xmap.window).find(name) == std::string::npos) continue;
      const double ms = std::chrono::duration<double, std::milli>(mapped - start).count();
      const double unixTime =
          std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
          std::chrono::duration<double>(Clock::now() - mapped).count();
      std::printf("%.3f %.6f\n", ms, unixTime);
      std::fflush(stdout);
      endGroup(pid);
      XCloseDisplay(display);
      return 0;
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      std::printf("exited\n");
      XCloseDisplay(display);
      return 2;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    ::poll(&fd, 1, static_cast<int>(std::max<long long>(1, std::min<long long>(left, 50))));
  }
  std::printf("timeout\n");
  endGroup(pid);
  XCloseDisplay(display);
  return 2;
}

#pragma once

// A private X display for the tests: Xvfb on a display number it picks
// itself, with openbox managing its windows, both ended with the object. Its
// screen is 1280 x 1024 unless QEP_TEST_SCREEN names another ("1280x800").
// Their output goes to a log that a failure to start reports.

#include <sys/types.h>

#include <string>

#include "fixtures.h"

namespace qep::test {

class XSession {
 public:
  // Starts both and waits until the window manager manages new windows.
  // Throws when either does not come up.
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }

 private:
  void stop();
  [[noreturn]] void fail(const std::string& what);

  TempDir dir_;
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  std::string display_;
};

}  // namespace qep::test

#pragma once

// The main window as the window tests start it: a fresh one for each test
// function, shown, exposed and active.

#include <QTest>
#include <memory>

#include "QEPlay.h"

// Null when the window did not come up.
inline std::unique_ptr<TfRAVadave> showMainWindow() {
  auto window = std::make_unique<TfRAVadave>();
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
  window->activateWindow();
  return window;
}

#pragma once

// The main window as the window tests start it: a fresh one for each test
// function, shown, exposed and active.

#include <QString>
#include <QTest>
#include <memory>

#include "IFMIDI.h"
#include "QEPlay.h"

// Null when the window did not come up.
inline std::unique_ptr<TfRAVadave> showMainWindow() {
  auto window = std::make_unique<TfRAVadave>();
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
  window->activateWindow();
  return window;
}

// Makes the window show one of its two message boxes: the panel's warning
// "Could not open file", by opening `unopenable`, or the application's error
// box, by pressing Play with nothing open.
inline void showMessageBox(TfRAVadave& window, const QString& text, const QString& unopenable) {
  if (text == QLatin1String("Could not open file")) {
    window.MediaPlayer1->setFileName(unopenable);
    window.midiPanel()->Open();
  } else {
    window.MediaPlayer1->setFocus();
    QTest::keyClick(window.MediaPlayer1, Qt::Key_Space);
  }
}

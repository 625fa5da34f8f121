#pragma once

// main() for a window test on a real X desktop: a private Xvfb with openbox
// (qep::test::XSession), then the test object under the application object,
// titled as the program titles it. The media back-ends are linked in.
// showTheProgramsWindows() makes the program's windows as it does.

#include <QTest>
#include <cstdio>
#include <exception>

#include "QEPlay.h"
#include "about.h"
#include "backends/linked_backends.h"
#include "components/application.h"
#include "x_session.h"

#define QEP_X_DESKTOP_TEST_MAIN(TestClass)                 \
  int main(int argc, char** argv) {                        \
    try {                                                  \
      qep::test::XSession desktop;                         \
      qputenv("DISPLAY", desktop.display().c_str());       \
      qputenv("QT_QPA_PLATFORM", "xcb");                   \
      TApplication app(argc, argv, qep::linkedBackends()); \
      app.setTitle(QStringLiteral("RAVadave"));            \
      TestClass test;                                      \
      return QTest::qExec(&test, argc, argv);              \
    } catch (const std::exception& e) {                    \
      std::fprintf(stderr, "%s\n", e.what());              \
      return 1;                                            \
    }                                                      \
  }

namespace qep::test {

// The main window and About, made as the program makes them (the first is
// the main window), and the main window shown; whether it was exposed.
inline bool showTheProgramsWindows() {
  fRAVadave = Application()->CreateForm<TfRAVadave>();
  AboutBox = Application()->CreateForm<TAboutBox>();
  fRAVadave->show();
  return QTest::qWaitForWindowExposed(fRAVadave);
}

}  // namespace qep::test

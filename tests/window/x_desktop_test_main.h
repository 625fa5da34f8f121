#pragma once

// main() for a window test on a real X desktop: a private Xvfb with openbox
// (qep::test::XSession), then the test object under the application object,
// titled as the program titles it. The media back-ends are linked in.

#include <QTest>
#include <cstdio>
#include <exception>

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

#pragma once

// main() for a window test: the test object runs under the application
// object, titled as the program titles it, so failures reach its error box.
// The media back-ends are linked in.

#include <QTest>

#include "backends/linked_backends.h"
#include "components/application.h"

#define QEP_WINDOW_TEST_MAIN(TestClass)                  \
  int main(int argc, char** argv) {                      \
    TApplication app(argc, argv, qep::linkedBackends()); \
    app.setTitle(QStringLiteral("RAVadave"));            \
    TestClass test;                                      \
    return QTest::qExec(&test, argc, argv);              \
  }

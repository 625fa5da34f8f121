#pragma once

// main() for a window test: the test object runs under the application
// object, titled as the program titles it, so failures reach its error box.

#include <QTest>

#include "components/application.h"

#define QEP_WINDOW_TEST_MAIN(TestClass)       \
  int main(int argc, char** argv) {           \
    TApplication app(argc, argv);             \
    app.setTitle(QStringLiteral("RAVadave")); \
    TestClass test;                           \
    return QTest::qExec(&test, argc, argv);   \
  }

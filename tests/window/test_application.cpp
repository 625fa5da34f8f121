// The application object started with Qt's own command-line options: the
// program takes no arguments, so none of them may change what it shows.

#include <QApplication>
#include <QDir>
#include <QTemporaryFile>
#include <QTest>
#include <memory>

#include "QEPlay.h"
#include "backends/linked_backends.h"
#include "components/application.h"
#include "main_window.h"

namespace {

// A style sheet Qt would load with -stylesheet.
QString redStyleSheet() {
  // Static, because a QTemporaryFile deletes its file when destroyed, and the application reads
  // the path only after this function has returned.
  static QTemporaryFile file(QDir::tempPath() + QStringLiteral("/qep-style-XXXXXX.qss"));
  if (file.open()) {
    file.write("QWidget { background: red; }");
    // The file stays open, so the text must be flushed for another reader to find it.
    file.flush();
  }
  return file.fileName();
}

}  // namespace

class TestApplication : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    window_ = showMainWindow();
    QVERIFY(window_);
  }
  void cleanupTestCase() { window_.reset(); }

  // The values are read here, after initTestCase has shown the window, so each row already holds
  // what the running program shows.
  void qtOptionsChangeNothing_data() {
    QTest::addColumn<QString>("seen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("-reverse") << (QGuiApplication::isRightToLeft() ? "right to left" : "left to right")
                              << "left to right";
    QTest::newRow("-stylesheet") << qApp->styleSheet() << "";
    // Taken from the QWindow, which holds the title handed to the window system, and not from the
    // widget.
    QTest::newRow("-qwindowtitle") << window_->windowHandle()->title() << "QEP '98 Version 1.0 ß";
  }
  void qtOptionsChangeNothing() {
    QFETCH(QString, seen);
    QFETCH(QString, expected);
    QCOMPARE(seen, expected);
  }

 private:
  std::unique_ptr<TfRAVadave> window_;
};

int main(int argc, char** argv) {
  const QByteArray styleSheet = redStyleSheet().toLocal8Bit();
  QByteArrayList options = {"-reverse", "-stylesheet", styleSheet, "-qwindowtitle", "Other title"};
  std::vector<char*> hostile = {argv[0]};
  // The pointers refer to the arrays' own storage, so options must stay alive and unchanged while
  // the application uses them.
  for (QByteArray& option : options) hostile.push_back(option.data());
  hostile.push_back(nullptr);
  // The closing null is not counted: seven entries give an argc of 6.
  TApplication app(static_cast<int>(hostile.size()) - 1, hostile.data(), qep::linkedBackends());
  app.setTitle(QStringLiteral("RAVadave"));
  TestApplication test;
  // QTest gets the real command line, so the options above reach only the application.
  return QTest::qExec(&test, argc, argv);
}

#include "test_application.moc"

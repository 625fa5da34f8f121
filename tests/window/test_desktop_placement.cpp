// Where windows stand once a window manager has framed them (openbox on a
// private X display, see under_openbox.sh): the user sees the frame, so a
// window centred on the screen is centred frame and all.

#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include "IFMIDI.h"
#include "QEPlay.h"
#include "fixtures.h"
#include "main_window.h"
#include "modal.h"
#include "window_test_main.h"

namespace {

bool framed(const QWidget* window) { return window->frameGeometry() != window->geometry(); }

QString describe(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

class TestDesktopPlacement : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }
  void init() {
    window_ = showMainWindow();
    QVERIFY(window_);
    QVERIFY2(QTest::qWaitFor([this] { return framed(window_.get()); }), "no window manager frames the window");
  }
  void cleanup() { window_.reset(); }

  void messageBoxesStandCentredWithTheirFrames_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("the panel's warning") << "Could not open file";
    QTest::newRow("the application's error box") << "No MCI device open.";
  }
  void messageBoxesStandCentredWithTheirFrames() {
    QFETCH(QString, text);
    qep::test::TempDir dir;
    qep::test::writeBytes(dir.path("broken.wav"), {'n', 'o', 't'});
    window_->move(0, 0);  // centred over the window would be elsewhere
    QRect frame;
    QRect screen;
    QString shownText;
    whenModal<QMessageBox>([&](QMessageBox* box) {
      if (QTest::qWaitFor([box] { return framed(box); })) frame = box->frameGeometry();
      screen = box->screen()->geometry();
      shownText = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    if (text == QLatin1String("Could not open file")) {
      window_->MediaPlayer1->setFileName(QString::fromStdString(dir.path("broken.wav")));
      window_->midiPanel()->Open();
    } else {
      window_->MediaPlayer1->setFocus();
      QTest::keyClick(window_->MediaPlayer1, Qt::Key_Space);  // Play with nothing open
    }
    QCOMPARE(shownText, text);
    QVERIFY2(frame.isValid(), "the box was never framed");
    const QPoint off = frame.center() - screen.center();
    QVERIFY2(std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1,
             qPrintable(QStringLiteral("frame at %1 on a screen of %2").arg(describe(frame), describe(screen))));
  }

 private:
  std::unique_ptr<TfRAVadave> window_;
};

QEP_WINDOW_TEST_MAIN(TestDesktopPlacement)
#include "test_desktop_placement.moc"

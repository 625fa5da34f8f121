// What a screen reader learns about the main window's painted components:
// names, roles, states and values through Qt's accessibility interfaces.

#include <QAccessible>
#include <QTest>

#include "IFMIDI.h"
#include "QEPlay.h"
#include "components/message_box.h"
#include "fixtures.h"
#include "main_window.h"
#include "modal.h"
#include "window_test_main.h"

namespace {

// libsndfile's format code joins a container and a sample type: a WAV file with 16-bit samples.
constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Lists names in child index order, so comparing with a fixed list checks the order of the buttons
// as well as their names.
QStringList childNames(QAccessibleInterface* iface) {
  QStringList names;
  for (int i = 0; i < iface->childCount(); ++i) names << iface->child(i)->text(QAccessible::Name);
  return names;
}

QStringList enabledChildren(QAccessibleInterface* iface) {
  QStringList names;
  for (int i = 0; i < iface->childCount(); ++i)
    if (!iface->child(i)->state().disabled) names << iface->child(i)->text(QAccessible::Name);
  return names;
}

}  // namespace

// Each test gets its own main window with nothing open and the keyboard focus put on the media
// control. Tests that need enabled buttons write a short WAV file and open it through the panel.
class TestAccessibility : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    window_ = showMainWindow();
    // showMainWindow returns null when the window is not exposed in time. Failing here keeps the
    // test function from running and using a null window.
    QVERIFY(window_);
    window_->MediaPlayer1->setFocus();
  }
  void cleanup() { window_.reset(); }

  // Names are compared exactly, including the space at the end of "Delete current file ", so a
  // change to a button's hint has to be repeated here.
  void speedButtonsAreNamedByTheirHints_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::newRow("open") << "sbOpenFile"
                          << "Open a file";
    QTest::newRow("close") << "sbCloseFile"
                           << "Close current file";
    QTest::newRow("folder") << "sbChDir"
                            << "Change Directory";
    QTest::newRow("convert") << "sbConvertTo"
                             << "Convert current file";
    QTest::newRow("delete") << "SpeedButton1"
                            << "Delete current file ";
    QTest::newRow("exit") << "sbExit"
                          << "Quit Program";
    QTest::newRow("about") << "sbAbout"
                           << "About";
  }
  void speedButtonsAreNamedByTheirHints() {
    QFETCH(QString, button);
    QFETCH(QString, name);
    auto* widget = window_->findChild<TSpeedButton*>(button);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface != nullptr);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QVERIFY(!iface->state().disabled);
    // The interface was obtained before this change, so the check below shows that it reads the
    // widget's state when asked and keeps no copy.
    widget->setEnabled(false);  // drawn with its disabled image
    QVERIFY(iface->state().disabled);
  }

  void mediaControlButtonsAreNamedAndFollowTheDevice() {
    qep::test::TempDir dir;
    TMediaPlayer* mp = window_->MediaPlayer1;
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(mp);
    QVERIFY(control != nullptr);
    QCOMPARE(control->role(), QAccessible::ToolBar);
    QCOMPARE(childNames(control), QStringList({"Play", "Pause", "Stop", "Next", "Prev", "Eject"}));
    for (int i = 0; i < control->childCount(); ++i) {
      QAccessibleInterface* button = control->child(i);
      QCOMPARE(button->role(), QAccessible::Button);
      QCOMPARE(button->parent(), control);
      QCOMPARE(control->indexOfChild(button), i);
      // Child i stands for the i-th visible button, not the i-th kind there is, so hidden buttons
      // must not take up an index.
      const QRect drawn = mp->ButtonRect(vcl::visibleKinds(mp->VisibleButtons()).at(i));
      // ButtonRect is relative to the control, while accessibility rectangles are in screen
      // coordinates, so the corner is mapped and the size kept. The childAt check then goes the
      // other way, from a button's centre back to the same child.
      QCOMPARE(button->rect(), QRect(mp->mapToGlobal(drawn.topLeft()), drawn.size()));
      QCOMPARE(control->childAt(button->rect().center().x(), button->rect().center().y()), button);
    }
    QCOMPARE(enabledChildren(control), QStringList());  // nothing open: all drawn disabled

    // 8000 * 3 frames at 8000 per second make three seconds of sound, long enough to still be
    // playing when the checks after Play run.
    mp->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("tone.wav"), kPcm16, 8000, 1, 8000 * 3)));
    window_->midiPanel()->Open();
    QCOMPARE(enabledChildren(control), QStringList({"Play", "Next", "Prev"}));

    // Pressed as a screen reader presses it, Play plays.
    QAccessibleActionInterface* play = control->child(0)->actionInterface();
    QVERIFY(play != nullptr);
    QCOMPARE(play->actionNames(), QStringList({QAccessibleActionInterface::pressAction()}));
    play->doAction(QAccessibleActionInterface::pressAction());
    // The press is queued, so doAction returns with the mode unchanged. It takes effect once the
    // event loop runs, which the polling comparison on the next line allows.
    QCOMPARE(mp->Mode(), qep::Mode::Stopped);  // the reader has its answer before the press acts
    QTRY_COMPARE(mp->Mode(), qep::Mode::Playing);
    QCOMPARE(enabledChildren(control), QStringList({"Pause", "Stop", "Next", "Prev"}));
    QVERIFY(control->child(0)->actionInterface()->actionNames().isEmpty());  // drawn disabled now
  }

  // A screen reader's press does nothing while a message box waits for the
  // user: one that arrives while the box is open, and one queued before the
  // box opened that comes due while it is open.
  void aPressWhileAMessageBoxIsOpenDoesNothing_data() {
    QTest::addColumn<bool>("beforeTheBox");
    QTest::newRow("arrives while the box is open") << false;
    QTest::newRow("queued before the box opened") << true;
  }
  void aPressWhileAMessageBoxIsOpenDoesNothing() {
    QFETCH(bool, beforeTheBox);
    qep::test::TempDir dir;
    TMediaPlayer* mp = window_->MediaPlayer1;
    mp->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("tone.wav"), kPcm16, 8000, 1, 8000 * 3)));
    window_->midiPanel()->Open();
    QAccessibleActionInterface* play = QAccessible::queryAccessibleInterface(mp)->child(0)->actionInterface();
    const auto press = [play] { play->doAction(QAccessibleActionInterface::pressAction()); };
    // The box's own event loop runs the queued press before this comes due.
    whenModal<QMessageBox>([&](QMessageBox* box) {
      if (!beforeTheBox) press();
      box->button(QMessageBox::Ok)->click();  // closed before the loop runs again
    });
    if (beforeTheBox) press();
    ShowMessageBox(window_.get(), QMessageBox::Critical, QStringLiteral("RAVadave"), QStringLiteral("Boxed."));
    // Whatever the press left queued runs now.
    QCoreApplication::sendPostedEvents();
    // Proving that nothing happens takes time: a press that was only put off by a timer gets 100
    // ms to act before the mode is checked.
    QTest::qWait(100);
    QCOMPARE(mp->Mode(), qep::Mode::Stopped);
  }

  void theKeyboardsButtonIsTheFocusedChild() {
    TMediaPlayer* mp = window_->MediaPlayer1;
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(mp);
    QTRY_VERIFY(mp->hasFocus());
    QCOMPARE(control->focusChild(), control->child(0));
    QVERIFY(control->child(0)->state().focused);
    // Two steps to the right lead from Play past Pause to Stop. Nothing is open, so the buttons
    // are disabled, yet the keyboard still moves through them and the focused child follows.
    QTest::keyClick(mp, Qt::Key_Right);
    QTest::keyClick(mp, Qt::Key_Right);
    QCOMPARE(control->focusChild()->text(QAccessible::Name), QStringLiteral("Stop"));
    QVERIFY(!control->child(0)->state().focused);
  }

  void gaugeReportsItsPercentage() {
    TGauge* gauge = window_->midiPanel()->Gauge;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(gauge);
    QVERIFY(iface != nullptr);
    QCOMPARE(iface->role(), QAccessible::ProgressBar);
    QAccessibleValueInterface* value = iface->valueInterface();
    QVERIFY(value != nullptr);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 100);
    gauge->setProgress(42);
    QCOMPARE(value->currentValue().toInt(), 42);
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("42%"));
    // A value above the range is held at the maximum: 250 reads as 100.
    gauge->setProgress(250);
    QCOMPARE(value->currentValue().toInt(), 100);
  }

  void lengthReadsAsText() {
    qep::test::TempDir dir;
    TMediaPlayer* mp = window_->MediaPlayer1;
    // 8000 * 61 frames at 8000 per second last 61 seconds, or one minute and one second. The label
    // shows that as "1:1", without a leading zero in the seconds.
    mp->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("tone.wav"), kPcm16, 8000, 1, 8000 * 61)));
    window_->midiPanel()->Open();
    for (TLabel* label : {window_->midiPanel()->LabLit, window_->midiPanel()->LabVal}) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
      QCOMPARE(iface->role(), QAccessible::StaticText);
      QCOMPARE(iface->text(QAccessible::Name), label->Caption());
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(window_->midiPanel()->LabVal)->text(QAccessible::Name),
             QStringLiteral("1:1"));
  }

 private:
  std::unique_ptr<TfRAVadave> window_;
};

QEP_WINDOW_TEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"

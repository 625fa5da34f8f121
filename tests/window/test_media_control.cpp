// The media control and the length panel working together over real
// devices: button rules, keyboard, the progress clock and failures.

#include <fcntl.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>

#include "IFMIDI.h"
#include "QEPlay.h"
#include "components/application.h"
#include "fixtures.h"
#include "main_window.h"
#include "media_error.h"
#include "midi_bytes.h"
#include "modal.h"
#include "server_stand_in.h"
#include "window_test_main.h"

namespace {

constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

}  // namespace

class TestMediaControl : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    window_ = showMainWindow();
    QVERIFY(window_);
    mp_ = window_->MediaPlayer1;
    panel_ = window_->midiPanel();
    mp_->setFocus();
  }
  void cleanup() {
    window_.reset();
    TTimer::setTimerSource({});
  }

  void lengthText_data() {
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0 << "0:0";
    QTest::newRow("just under a half") << 499 << "0:0";
    QTest::newRow("a half rounds up") << 500 << "0:1";
    QTest::newRow("five seconds") << 5000 << "0:5";
    QTest::newRow("a minute") << 60000 << "1:0";
    QTest::newRow("61 s") << 61000 << "1:1";
    QTest::newRow("no padding") << 127000 << "2:7";
    QTest::newRow("60.6 s") << 60600 << "1:1";
    QTest::newRow("three hours") << 3 * 3600 * 1000 << "180:0";
    QTest::newRow("longest") << INT_MAX << "35791:24";
  }
  void lengthText() {
    QFETCH(int, ms);
    QFETCH(QString, text);
    QCOMPARE(FormatLength(ms), text);
  }

  void progressArithmetic_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("gauge");
    QTest::newRow("start") << 0 << 1000 << 0;
    QTest::newRow("999 of 1000") << 999 << 1000 << 99;
    QTest::newRow("equal") << 1000 << 1000 << 100;
    QTest::newRow("beyond") << 1500 << 1000 << 100;
    QTest::newRow("no overflow, large") << INT_MAX << INT_MAX << 100;
    QTest::newRow("no overflow, tiny length") << INT_MAX << 1 << 100;
    QTest::newRow("truncates") << 1 << 3 << 33;
  }
  void progressArithmetic() {
    QFETCH(int, position);
    QFETCH(int, length);
    QFETCH(int, gauge);
    panel_->Gauge->setProgress(ProgressPercent(position, length));
    QCOMPARE(panel_->Gauge->Progress(), gauge);
  }

  void mpClickLeavesTheTimerOffForEveryButtonButPlay_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("doDefault");
    for (int k = 0; k < vcl::kButtonKinds; ++k) {
      if (k == btPlay) continue;
      for (bool doDefault : {true, false})
        QTest::addRow("%s%s", vcl::buttonName(static_cast<TMPBtnType>(k)), doDefault ? "" : " without default")
            << k << doDefault;
    }
  }
  void mpClickLeavesTheTimerOffForEveryButtonButPlay() {
    QFETCH(int, kind);
    QFETCH(bool, doDefault);
    QVERIFY(!panel_->Timer->Enabled());
    bool flag = doDefault;
    panel_->MPClick(mp_, static_cast<TMPBtnType>(kind), flag);
    QCOMPARE(flag, doDefault);
    QVERIFY(!panel_->Timer->Enabled());
  }

  void mpClickOnPlayTurnsTheTimerOnForGood() {
    bool doDefault = true;
    panel_->MPClick(mp_, btPlay, doDefault);
    QVERIFY(doDefault);
    QVERIFY(panel_->Timer->Enabled());
    for (int k = 0; k < vcl::kButtonKinds; ++k) {
      panel_->MPClick(mp_, static_cast<TMPBtnType>(k), doDefault);
      QVERIFY(panel_->Timer->Enabled());
    }
  }

  // The same through the media control's own press, from a resting
  // device and a clock that has never run.
  void aPressStartsTheClockOnlyWhenItIsPlay_data() {
    QTest::addColumn<int>("kind");
    for (int k = 0; k < vcl::kButtonKinds; ++k) QTest::addRow("%s", vcl::buttonName(static_cast<TMPBtnType>(k))) << k;
  }
  void aPressStartsTheClockOnlyWhenItIsPlay() {
    QFETCH(int, kind);
    qep::test::TempDir dir;
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 44100, 2, 44100)));
    panel_->Open();
    QVERIFY(!panel_->Timer->Enabled());
    try {
      mp_->Click(static_cast<TMPBtnType>(kind));
    } catch (const qep::MediaError&) {
      // Record and Eject: the device refuses after the panel saw the press.
    }
    QCOMPARE(panel_->Timer->Enabled(), kind == btPlay);
  }

  void ticksWithNoDeviceOrNoLengthLeaveTheGauge() {
    panel_->Gauge->setProgress(42);
    panel_->MPTime(panel_->Timer);
    QCOMPARE(panel_->Gauge->Progress(), 42);

    qep::test::TempDir dir;
    qep::test::WavBytes silent;
    silent.data.clear();
    qep::test::writeBytes(dir.path("empty.wav"), silent.bytes());
    mp_->setFileName(QString::fromStdString(dir.path("empty.wav")));
    panel_->Open();
    QCOMPARE(panel_->LabVal->Caption(), QStringLiteral("0:0"));
    panel_->MPTime(panel_->Timer);
    QCOMPARE(panel_->Gauge->Progress(), 42);
  }

  void keyboardMovesAmongVisibleButtonsAndSpacePresses() {
    QCOMPARE(mp_->FocusedButton(), btPlay);
    QTest::keyClick(mp_, Qt::Key_Left);
    QCOMPARE(mp_->FocusedButton(), btPlay);
    const TMPBtnType order[] = {btPause, btStop, btNext, btPrev, btEject, btEject};
    for (TMPBtnType expected : order) {
      QTest::keyClick(mp_, Qt::Key_Right);
      QCOMPARE(mp_->FocusedButton(), expected);
    }
    // Eject is in EnabledButtons: Space presses it although it is drawn
    // disabled, and the device layer refuses.
    auto box = expectMessageBox();
    QTest::keyClick(mp_, Qt::Key_Space);
    QCOMPARE(*box, QStringList({"RAVadave", "No MCI device open.", QString::number(QMessageBox::Critical), "1"}));
  }

  // Holding Space sends one press and then the keyboard's autorepeat, a
  // press and release every few tens of milliseconds: the focused button
  // acts once per hold, whatever it toggles.
  void holdingSpaceActsOncePerPress() {
    qep::test::TempDir dir;
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 22050, 2, 22050 * 20)));
    panel_->Open();
    int clicks = 0;
    const TMediaPlayer::ClickHandler panelHandler = mp_->OnClick;
    mp_->OnClick = [&clicks, panelHandler](QObject* sender, TMPBtnType button, bool& doDefault) {
      ++clicks;
      panelHandler(sender, button, doDefault);
    };
    const auto holdSpace = [this] {
      const auto send = [this](QEvent::Type type, bool autoRepeat) {
        QKeyEvent key(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
        QCoreApplication::sendEvent(mp_, &key);
      };
      send(QEvent::KeyPress, false);
      for (int i = 0; i < 10; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
      }
      send(QEvent::KeyRelease, false);
    };
    struct Hold {
      int rightArrows;  // from the button focused before
      TMPBtnType focused;
      qep::Mode after;
    };
    const Hold holds[] = {
        {0, btPlay, qep::Mode::Playing},
        {1, btPause, qep::Mode::Paused},
        {0, btPause, qep::Mode::Playing},
        {1, btStop, qep::Mode::Stopped},
    };
    int expectedClicks = 0;
    for (const Hold& h : holds) {
      for (int i = 0; i < h.rightArrows; ++i) QTest::keyClick(mp_, Qt::Key_Right);
      QCOMPARE(mp_->FocusedButton(), h.focused);
      holdSpace();
      QCOMPARE(clicks, ++expectedClicks);
      QCOMPARE(mp_->Mode(), h.after);
    }
    mp_->OnClick = panelHandler;
  }

  void playWithNoDeviceFailsAfterThePanelSawThePress() {
    auto box = expectMessageBox();
    QTest::keyClick(mp_, Qt::Key_Space);  // Play has the focus
    QCOMPARE(*box, QStringList({"RAVadave", "No MCI device open.", QString::number(QMessageBox::Critical), "1"}));
    QVERIFY(panel_->Timer->Enabled());
    QVERIFY(window_->isVisible());  // the program goes on
    panel_->MPTime(panel_->Timer);  // and its clock leaves the gauge alone
    QCOMPARE(panel_->Gauge->Progress(), 0);
  }

  // A failing press reaches the error box from inside the media control's
  // handler: nothing unwinds out of its event() into Qt's event code.
  void aFailingPressStaysInsideTheEventHandler() {
    auto box = expectMessageBox();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    bool escaped = false;
    try {
      static_cast<QObject*>(mp_)->event(&space);  // Play has the focus
    } catch (...) {
      escaped = true;
    }
    QVERIFY(!escaped);
    QCOMPARE(*box, QStringList({"RAVadave", "No MCI device open.", QString::number(QMessageBox::Critical), "1"}));
  }

  // The same for a tick whose handler fails.
  void aFailingTickStaysInsideTheTimer() {
    static int timerId = 0;
    TTimer::setTimerSource([](QObject* owner, int ms) { return timerId = owner->startTimer(ms); });
    TTimer timer(nullptr);
    connect(&timer, &TTimer::OnTimer, [](QObject*) { throw std::runtime_error("The clock stopped"); });
    auto box = expectMessageBox();
    QTimerEvent tick(timerId);
    bool escaped = false;
    try {
      static_cast<QObject&>(timer).event(&tick);
    } catch (...) {
      escaped = true;
    }
    QVERIFY(!escaped);
    QCOMPARE(*box, QStringList({"RAVadave", "The clock stopped.", QString::number(QMessageBox::Critical), "1"}));
  }

  // The end-of-media notifier goes before the engine closes the descriptor
  // it watches.
  void theNotifierGoesWhileItsDescriptorIsOpen() {
    auto* notifier = mp_->findChild<QSocketNotifier*>();
    QVERIFY(notifier != nullptr);
    const auto fd = static_cast<int>(notifier->socket());
    bool openWhenDestroyed = false;
    connect(notifier, &QObject::destroyed, [&] { openWhenDestroyed = ::fcntl(fd, F_GETFD) != -1; });
    window_.reset();
    QVERIFY(openWhenDestroyed);
  }

  void disabledButtonsIgnoreTheMouse() {
    QSignalSpy none(mp_, &TMediaPlayer::OnNotify);
    bool clicked = false;
    mp_->OnClick = [&clicked](QObject*, TMPBtnType, bool&) { clicked = true; };
    for (TMPBtnType kind : {btPlay, btPause, btStop, btNext, btPrev, btEject})
      QTest::mouseClick(mp_, Qt::LeftButton, {}, mp_->ButtonRect(kind).center());
    QVERIFY(!clicked);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  // A press counts where the mouse is let go: dragged off its button, it
  // presses nothing.
  void aPressCountsOnlyWhenReleasedOverItsButton_data() {
    QTest::addColumn<int>("releaseOver");  // a button kind, or -1 outside the control
    QTest::addColumn<QString>("pressed");
    QTest::newRow("over Next") << int{btNext} << "";
    QTest::newRow("outside the control") << -1 << "";
    QTest::newRow("back over Play") << int{btPlay} << "btPlay";
  }
  void aPressCountsOnlyWhenReleasedOverItsButton() {
    QFETCH(int, releaseOver);
    QFETCH(QString, pressed);
    qep::test::TempDir dir;
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 44100, 2, 44100 * 5)));
    panel_->Open();
    QStringList seen;
    const TMediaPlayer::ClickHandler panelHandler = mp_->OnClick;
    mp_->OnClick = [&seen, panelHandler](QObject* sender, TMPBtnType button, bool& doDefault) {
      seen << QString::fromLatin1(vcl::buttonName(button));
      panelHandler(sender, button, doDefault);
    };
    const QPoint at = releaseOver < 0 ? QPoint(mp_->width() / 2, mp_->height() + 10)
                                      : mp_->ButtonRect(static_cast<TMPBtnType>(releaseOver)).center();
    QTest::mousePress(mp_, Qt::LeftButton, {}, mp_->ButtonRect(btPlay).center());
    QTest::mouseMove(mp_, mp_->ButtonRect(btNext).center());
    QTest::mouseMove(mp_, at);
    QTest::mouseRelease(mp_, Qt::LeftButton, {}, at);
    QCOMPARE(seen.join(QLatin1Char(',')), pressed);
    QCOMPARE(mp_->Mode(), pressed.isEmpty() ? qep::Mode::Stopped : qep::Mode::Playing);
    QCOMPARE(panel_->Timer->Enabled(), !pressed.isEmpty());
    if (pressed.isEmpty()) QCOMPARE(mp_->Position(), 0);
  }

  void buttonsActAndFollowTheMode() {
    qep::test::TempDir dir;
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 22050, 2, 22050 * 20)));
    panel_->Open();
    QCOMPARE(panel_->LabVal->Caption(), QStringLiteral("0:20"));
    auto press = [this](TMPBtnType kind) {
      QTest::mouseClick(mp_, Qt::LeftButton, {}, mp_->ButtonRect(kind).center());
    };
    struct Step {
      TMPBtnType press;
      qep::Mode mode;
      const char* active;
    };
    const Step steps[] = {
        {btPlay, qep::Mode::Playing, "btPause,btStop,btNext,btPrev"},
        {btPause, qep::Mode::Paused, "btPlay,btPause,btStop,btNext,btPrev"},
        {btPause, qep::Mode::Playing, "btPause,btStop,btNext,btPrev"},
        {btPrev, qep::Mode::Playing, "btPause,btStop,btNext,btPrev"},
        {btStop, qep::Mode::Stopped, "btPlay,btNext,btPrev"},
        {btPlay, qep::Mode::Playing, "btPause,btStop,btNext,btPrev"},
        {btNext, qep::Mode::Stopped, "btPlay,btNext,btPrev"},
    };
    for (const Step& s : steps) {
      press(s.press);
      QCOMPARE(mp_->Mode(), s.mode);
      QCOMPARE(mp_->ActiveButtons().toString(), QString::fromLatin1(s.active));
    }
    QCOMPARE(mp_->Position(), mp_->Length());  // Next went to the end
    QVERIFY(panel_->Timer->Enabled());
    QTRY_COMPARE(panel_->Gauge->Progress(), 100);
    press(btPlay);  // from the end, Play starts again from the beginning
    QVERIFY(mp_->Position() < 1000);
    press(btStop);
    QCOMPARE(mp_->Position(), 0);
    QTRY_COMPARE(panel_->Gauge->Progress(), 0);
  }

  void theEndOfTheMediaComesBackThroughTheEventLoop() {
    qep::test::TempDir dir;
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("short.wav"), kPcm16, 44100, 2, 44100 / 4)));
    panel_->Open();
    QSignalSpy ended(mp_, &TMediaPlayer::OnNotify);
    QTest::mouseClick(mp_, Qt::LeftButton, {}, mp_->ButtonRect(btPlay).center());
    QVERIFY(ended.wait(5000));
    QCOMPARE(mp_->ActiveButtons().toString(), QStringLiteral("btPlay,btNext,btPrev"));
    QTRY_COMPARE(panel_->Gauge->Progress(), 100);
  }

  // A MIDI file's end comes back when its last event is due, while the
  // synthesizer rings on; the end of that tail changes nothing the window
  // shows and raises no second notification.
  void theEndOfAMidiFileComesOnceWhileItsTailRingsOn() {
    qep::test::TempDir dir;
    qep::test::Track t;
    t.program(0, 0, 48).noteOn(0, 0, 57, 110).noteOff(240, 0, 57).end(0);  // strings, released at 0.25 s
    qep::test::writeBytes(dir.path("short.mid"), qep::test::smfFile(0, 480, {t}));
    mp_->setFileName(QString::fromStdString(dir.path("short.mid")));
    panel_->Open();
    QSignalSpy ended(mp_, &TMediaPlayer::OnNotify);
    QSignalSpy changed(mp_, &TMediaPlayer::ModeChanged);
    QTest::mouseClick(mp_, Qt::LeftButton, {}, mp_->ButtonRect(btPlay).center());
    QVERIFY(ended.wait(5000));
    QCOMPARE(mp_->ActiveButtons().toString(), QStringLiteral("btPlay,btNext,btPrev"));
    QCOMPARE(mp_->Position(), mp_->Length());
    const auto atTheEnd = changed.count();
    QTRY_VERIFY(changed.count() > atTheEnd);  // the tail is over
    QCOMPARE(ended.count(), 1);
    QCOMPARE(mp_->ActiveButtons().toString(), QStringLiteral("btPlay,btNext,btPrev"));
    QTRY_COMPARE(panel_->Gauge->Progress(), 100);
  }

  // With a sound server that accepts and never answers, Open and Play go
  // back to the event loop at once: the output waits on its own thread, and
  // its failure comes back through the event loop as one error box.
  // As on a desktop, where SDL2 may not stand in for a mute server: with
  // SDL_AUDIODRIVER unset, or naming SDL's own driver for the server (as
  // many desktops set it for games), which would wait on it without end.
  void aMuteSoundServerNeverHoldsTheWindow_data() {
    QTest::addColumn<QByteArray>("sdlDriver");
    QTest::newRow("SDL_AUDIODRIVER unset") << QByteArray();
    QTest::newRow("SDL_AUDIODRIVER=pulseaudio") << QByteArray("pulseaudio");
  }
  void aMuteSoundServerNeverHoldsTheWindow() {
    QFETCH(QByteArray, sdlDriver);
    qep::test::ServerStandIn server("/nonexistent/upstream");
    server.become(qep::test::ServerStandIn::Behaviour::kMute);
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
    qputenv("PULSE_SERVER", QByteArray::fromStdString(server.address()));
    if (sdlDriver.isEmpty()) {
      qunsetenv("SDL_AUDIODRIVER");
    } else {
      qputenv("SDL_AUDIODRIVER", sdlDriver);
    }
    qep::test::TempDir dir;
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 44100, 2, 44100)));

    // The longest the event loop went without running a 10 ms timer.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    MessageBoxWatch boxes;
    sinceTick.start();
    ticks.start(10);
    panel_->Open();  // the output starts connecting
    QTest::mouseClick(mp_, Qt::LeftButton, {}, mp_->ButtonRect(btPlay).center());
    QCOMPARE(mp_->Mode(), qep::Mode::Playing);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 10000);
    QTest::qWait(200);
    ticks.stop();
    qputenv("SDL_AUDIODRIVER", driver);
    qunsetenv("PULSE_SERVER");

    QCOMPARE(boxes.seen, QStringList({"RAVadave: No audio output: the sound server does not answer."}));
    QCOMPARE(mp_->Mode(), qep::Mode::Stopped);
    QCOMPARE(server.accepted(), 1);
    // The output gives the server 1.5 s; the window never waits for it.
    QVERIFY2(longestGap < 300, qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(longestGap)));
  }

  // One box at a time: a failure that comes while a box waits for the user
  // (an output lost meanwhile, say) opens no box inside it.
  void aFailureWhileABoxIsOpenOpensNoSecondBox() {
    bool nested = false;
    whenModal<QMessageBox>([&](QMessageBox* box) {
      QTimer::singleShot(300, [&nested, box] {  // inside a second box's loop, were there one
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        nested = shown != nullptr && shown != box;
        if (nested) shown->button(QMessageBox::Ok)->click();
      });
      Application()->ShowException(QStringLiteral("No audio output: the sound server went away"));
      QTest::qWait(400);
      box->button(QMessageBox::Ok)->click();
    });
    Application()->ShowException(QStringLiteral("Not enough timers available"));
    QVERIFY(!nested);
  }

  void theClockSleepsWhileNothingMovesAndWakesOnAnyChange() {
    qep::test::TempDir dir;
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 44100, 2, 44100 * 20)));
    panel_->Open();
    auto press = [this](TMPBtnType kind) {
      QTest::mouseClick(mp_, Qt::LeftButton, {}, mp_->ButtonRect(kind).center());
    };
    press(btPlay);
    press(btPause);
    QTRY_VERIFY(panel_->Timer->Sleeping());
    QVERIFY(panel_->Timer->Enabled());

    press(btNext);  // a press moves the position
    QVERIFY(!panel_->Timer->Sleeping());
    QTRY_COMPARE(panel_->Gauge->Progress(), 100);
    QTRY_VERIFY(panel_->Timer->Sleeping());

    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("b.wav"), kPcm16, 44100, 2, 44100 * 7)));
    panel_->Open();  // another file
    QVERIFY(!panel_->Timer->Sleeping());
    QTRY_COMPARE(panel_->Gauge->Progress(), 0);
    QTRY_VERIFY(panel_->Timer->Sleeping());

    press(btPlay);
    QTRY_VERIFY(panel_->Gauge->Progress() > 0);
    QVERIFY(!panel_->Timer->Sleeping());
  }

  void aRefusedTimerStopsThePressBeforePlayback() {
    qep::test::TempDir dir;
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 44100, 2, 44100)));
    panel_->Open();
    TTimer::setTimerSource([](QObject*, int) { return 0; });
    auto box = expectMessageBox();
    QTest::mouseClick(mp_, Qt::LeftButton, {}, mp_->ButtonRect(btPlay).center());
    QCOMPARE(*box,
             QStringList({"RAVadave", "Not enough timers available.", QString::number(QMessageBox::Critical), "1"}));
    QCOMPARE(mp_->Mode(), qep::Mode::Stopped);
    QVERIFY(!panel_->Timer->Enabled());
  }

  void openingAnotherFileKeepsTheClockAndTheGauge() {
    qep::test::TempDir dir;
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 44100, 2, 44100 * 3)));
    panel_->Open();
    QTest::mouseClick(mp_, Qt::LeftButton, {}, mp_->ButtonRect(btNext).center());
    bool doDefault = true;
    panel_->MPClick(mp_, btPlay, doDefault);
    QTRY_COMPARE(panel_->Gauge->Progress(), 100);
    panel_->Timer->setEnabled(false);  // hold the clock to look at the moment between ticks
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("b.wav"), kPcm16, 44100, 2, 44100 * 7)));
    panel_->Open();
    QCOMPARE(panel_->LabVal->Caption(), QStringLiteral("0:7"));
    QCOMPARE(panel_->Gauge->Progress(), 100);
    panel_->MPTime(panel_->Timer);
    QCOMPARE(panel_->Gauge->Progress(), 0);
  }

 private:
  std::unique_ptr<TfRAVadave> window_;
  TMediaPlayer* mp_ = nullptr;
  TMidiPanel* panel_ = nullptr;
};

QEP_WINDOW_TEST_MAIN(TestMediaControl)
#include "test_media_control.moc"

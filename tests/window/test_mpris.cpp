// The player on a private session bus, as an MPRIS client sees it: commands
// press what the media control's buttons would, properties follow the
// control, changes are announced, metadata names the open file, and without
// a bus (or with the name taken) nothing is registered.

#include <sys/stat.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <memory>

#include "IFMIDI.h"
#include "QEPlay.h"
#include "components/message_box.h"
#include "desktop/mpris_service.h"
#include "fixtures.h"
#include "main_window.h"
#include "modal.h"
#include "session_bus.h"
#include "window_test_main.h"

namespace {

// Runs the player and its MPRIS client in one process and on one thread: the window publishes
// itself through Qt's shared session connection, while a second connection sends calls and hears
// signals through the same private daemon. Each test starts with a fresh window, usually brought
// to a known state by bringTo(), then compares the D-Bus reply or signal with what the media
// control and length panel show. Because both ends share a thread, waits have to keep the event
// loop running, which call() and the QTRY macros do. A PlayerSignals object must be passed to
// listen() before the action it should hear.
constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
const QString kName = QStringLiteral("org.mpris.MediaPlayer2.qep98");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

}  // namespace

// What a client hears from the player: its PropertiesChanged and Seeked.
class PlayerSignals : public QObject {
  Q_OBJECT

 public:
  // In order of arrival and never cleared, so tests compare the size with an earlier count or read
  // by index.
  QList<QVariantMap> changes;
  // Positions in microseconds, as the bus carries them: 20 s arrives as 20000000.
  QList<qlonglong> seeks;

 public slots:
  // The parameter types must match the SLOT() text in listen(), or the connection fails. The
  // signal's third argument, the names of invalidated properties, is ignored.
  void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    // PropertiesChanged belongs to the shared Properties interface and names the interface it
    // speaks for, so only the player's own changes may count here.
    if (interface == kPlayer) changes << changed;
  }
  void seeked(qlonglong position) { seeks << position; }
};

namespace {

// The main window as the program shows it, on the session bus.
std::unique_ptr<TfRAVadave> showPublishedWindow() {
  auto window = showMainWindow();
  // A null window is handed on as it is, so that init() reports the failure through QVERIFY
  // instead of crashing here.
  if (window) window->PublishOnSessionBus();
  return window;
}

}  // namespace

// init() builds a new window for each test and cleanup() destroys it, so handlers, volume and open
// files don't carry over. The daemon and the client connection last for the whole run.
class TestMpris : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    bus_ = std::make_unique<PrivateSessionBus>();
    QVERIFY2(!bus_->address().isEmpty(), "dbus-daemon did not start");
    // Before anything in this process reaches for the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().toUtf8());
    // Qt opens the shared session connection on first use and keeps it, so this call also ties the
    // rest of the run to the private address set above.
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // A connection of its own, with its own unique name, makes the client a separate peer to the
    // daemon. The name "client" is what cleanupTestCase() needs to close it.
    client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus_->address(), "client"));
    QVERIFY(client_->isConnected());
    // Asking through the client for the session connection's unique name proves that both are on
    // the same daemon.
    QVERIFY(client_->interface()->isServiceRegistered(QDBusConnection::sessionBus().baseService()));
  }
  void cleanupTestCase() {
    // The QDBusConnection object is only a handle. Qt keeps the named connection open until
    // disconnectFromBus(), so the handle goes first and the name after it.
    client_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
  }

  void init() {
    window_ = showPublishedWindow();
    QVERIFY(window_);
    mp_ = window_->MediaPlayer1;
    panel_ = window_->midiPanel();
    mp_->setFocus();
    // There is no wait here: the name has to be registered by the time PublishOnSessionBus()
    // returns.
    QVERIFY(client_->interface()->isServiceRegistered(kName));
  }
  void cleanup() {
    // Destroying the window also gives up the bus name, which the next init() must find free.
    window_.reset();
    // The timer source is set on the class, not on one timer. Without this, the refusing source of
    // aFailureGoesToTheErrorBoxAndTheCallerGoesOn() would stay in force for later tests.
    TTimer::setTimerSource({});
  }

  void theRootInterfaceDescribesThePlayer() {
    QCOMPARE(get(kRoot, "Identity").toString(), QStringLiteral("QEP '98"));
    QCOMPARE(get(kRoot, "DesktopEntry").toString(), QStringLiteral("org.example.qep98"));
    QCOMPARE(get(kRoot, "CanQuit").toBool(), true);
    QCOMPARE(get(kRoot, "CanRaise").toBool(), true);
    QCOMPARE(get(kRoot, "HasTrackList").toBool(), false);
    QCOMPARE(get(kRoot, "SupportedUriSchemes").toStringList(), QStringList({"file"}));
    const QStringList types = get(kRoot, "SupportedMimeTypes").toStringList();
    // Only these three types are required; the list may hold more.
    for (const char* type : {"audio/midi", "audio/x-rmi", "audio/x-wav"}) QVERIFY2(types.contains(type), type);
    QCOMPARE(get(kPlayer, "CanControl").toBool(), true);
    QCOMPARE(get(kPlayer, "CanSeek").toBool(), false);  // nothing to seek in yet
    // Equal minimum and maximum rates tell a client that the speed is fixed. Volume starts at full
    // level.
    for (const char* rate : {"Rate", "MinimumRate", "MaximumRate", "Volume"})
      QCOMPARE(get(kPlayer, rate), QVariant(1.0));
  }

  // Each command against each state of the media control: the button it
  // presses, through the control's click (so the length panel sees it), and
  // the mode that follows. A command the control would not act on presses
  // nothing and shows nothing.
  void commandsPressWhatTheButtonsWould_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<QString>("mode");
    struct Row {
      const char* state;
      const char* command;
      const char* pressed;
      const char* mode;
    };
    // Four states by six commands. The telling rows are those where command and button differ:
    // Pause while paused presses nothing, because btPause would toggle playback on again, and
    // PlayPause while paused presses btPlay, not btPause. Next always ends stopped because it
    // jumps to the end of the media, while Previous keeps the mode.
    const Row rows[] = {
        {"no file", "Play", "", "not open"},
        {"no file", "Pause", "", "not open"},
        {"no file", "PlayPause", "", "not open"},
        {"no file", "Stop", "", "not open"},
        {"no file", "Next", "", "not open"},
        {"no file", "Previous", "", "not open"},
        {"stopped", "Play", "btPlay", "playing"},
        {"stopped", "Pause", "", "stopped"},
        {"stopped", "PlayPause", "btPlay", "playing"},
        {"stopped", "Stop", "", "stopped"},
        {"stopped", "Next", "btNext", "stopped"},
        {"stopped", "Previous", "btPrev", "stopped"},
        {"playing", "Play", "", "playing"},
        {"playing", "Pause", "btPause", "paused"},
        {"playing", "PlayPause", "btPause", "paused"},
        {"playing", "Stop", "btStop", "stopped"},
        {"playing", "Next", "btNext", "stopped"},
        {"playing", "Previous", "btPrev", "playing"},
        {"paused", "Play", "btPlay", "playing"},
        {"paused", "Pause", "", "paused"},
        {"paused", "PlayPause", "btPlay", "playing"},
        {"paused", "Stop", "btStop", "stopped"},
        {"paused", "Next", "btNext", "stopped"},
        {"paused", "Previous", "btPrev", "paused"},
    };
    for (const Row& r : rows)
      QTest::addRow("%s, %s", r.state, r.command) << r.state << r.command << r.pressed << r.mode;
  }
  void commandsPressWhatTheButtonsWould() {
    QFETCH(QString, state);
    QFETCH(QString, command);
    QFETCH(QString, pressed);
    QFETCH(QString, mode);
    qep::test::TempDir dir;
    // This comes before the click handler is wrapped, so the presses that set up the state are not
    // counted as the command's.
    bringTo(state, dir);
    // The clock stays on once Play has been pressed. "Paused, Stop" therefore expects it on
    // although btPlay isn't pressed, while "stopped, Next" expects it still off.
    const bool clockWasOn = panel_->Timer->Enabled();
    QStringList clicks;
    const TMediaPlayer::ClickHandler panelClick = mp_->OnClick;
    // The wrapper records the button and passes the press on. Without the forwarding, the length
    // panel would miss it and its timer would not start.
    mp_->OnClick = [&clicks, panelClick](QObject* sender, TMPBtnType button, bool& doDefault) {
      clicks << QString::fromLatin1(vcl::buttonName(button));
      panelClick(sender, button, doDefault);
    };
    MessageBoxWatch boxes;

    const QDBusMessage reply = call(kPlayer, command);
    // A command that presses nothing still gets a normal reply, not an error.
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(clicks.join(','), pressed);
    QCOMPARE(QString::fromLatin1(qep::modeName(mp_->Mode())), mode);
    QCOMPARE(panel_->Timer->Enabled(), clockWasOn || pressed == QLatin1String("btPlay"));
    QCOMPARE(boxes.seen, QStringList());
  }

  void propertiesFollowTheButtons_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("status");
    // Names the properties expected to be true; one left out of the list must read false, as
    // CanPause does in the stopped state.
    QTest::addColumn<QStringList>("can");
    QTest::newRow("no file") << "no file"
                             << "Stopped" << QStringList();
    QTest::newRow("stopped") << "stopped"
                             << "Stopped" << QStringList({"CanPlay", "CanGoNext", "CanGoPrevious", "CanSeek"});
    QTest::newRow("playing") << "playing"
                             << "Playing"
                             << QStringList({"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"});
    QTest::newRow("paused") << "paused"
                            << "Paused"
                            << QStringList({"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"});
  }
  void propertiesFollowTheButtons() {
    QFETCH(QString, state);
    QFETCH(QString, status);
    QFETCH(QStringList, can);
    // CanPlay stays true while playing: clients read it as "there is
    // something to play", and playerctl sends no Stop without it.
    qep::test::TempDir dir;
    bringTo(state, dir);
    QCOMPARE(get(kPlayer, "PlaybackStatus").toString(), status);
    for (const char* name : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"})
      QVERIFY2(get(kPlayer, name).toBool() == can.contains(QLatin1String(name)), name);
  }

  // Every change of the control, by any route, is announced once, with what
  // changed.
  void changesAreAnnounced() {
    qep::test::TempDir dir;
    const QString longFile =
        QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 44100, 2, 44100 * 20));
    const QString shortFile =
        QString::fromStdString(qep::test::writeWav(dir.path("short.wav"), kPcm16, 44100, 2, 44100 / 4));
    // Listening starts before the first step, because the loop below matches announcements to
    // steps by index and a missed one would shift them all.
    PlayerSignals heard;
    listen(heard);
    struct Step {
      const char* what;
      std::function<void()> action;
      const char* status;  // the new PlaybackStatus, or nullptr when it stays
      const char* title;   // the new title, or nullptr when the metadata stays
    };
    // These helpers return closures that run later, from the steps table, so they capture their
    // arguments by value.
    auto bus = [this](const char* command) { return [this, command] { call(kPlayer, command); }; };
    auto open = [this](const QString& file) {
      return [this, file] {
        mp_->setFileName(file);
        panel_->Open();
      };
    };
    auto mouse = [this](TMPBtnType button) {
      return [this, button] { QTest::mouseClick(mp_, Qt::LeftButton, {}, mp_->ButtonRect(button).center()); };
    };
    // Every step must change something exactly once. The Stop before the second file matters: the
    // status is then already Stopped, so opening announces new metadata alone. The last step does
    // nothing itself and waits for the 0.25 s file (11025 frames at 44100 Hz) to run out.
    const Step steps[] = {
        {"open a file", open(longFile), nullptr, "a.wav"},
        {"bus Play", bus("Play"), "Playing", nullptr},
        {"bus Pause", bus("Pause"), "Paused", nullptr},
        {"mouse Play", mouse(btPlay), "Playing", nullptr},
        {"bus Stop", bus("Stop"), "Stopped", nullptr},
        {"open another file", open(shortFile), nullptr, "short.wav"},
        {"bus PlayPause", bus("PlayPause"), "Playing", nullptr},
        {"the end of the media", [] {}, "Stopped", nullptr},
    };
    // Signals are counted, not waited for one by one: the end of a short
    // file may be heard before the wait for the Play before it returns.
    for (std::size_t i = 0; i < std::size(steps); ++i) {
      const Step& step = steps[i];
      step.action();
      // Step i needs at least i + 1 announcements: the seventh step, index 6, waits for seven and
      // then reads entry 6. An announcement too many would shift later entries or fail the final
      // count.
      QTRY_VERIFY2_WITH_TIMEOUT(static_cast<std::size_t>(heard.changes.size()) > i, step.what, 10000);
      const QVariantMap& changed = heard.changes.at(static_cast<qsizetype>(i));
      // A key missing from the map gives an empty string, so a null status in the table also
      // checks that PlaybackStatus was not announced. The title below works the same way.
      QCOMPARE(changed.value(QStringLiteral("PlaybackStatus")).toString(),
               step.status != nullptr ? QString::fromLatin1(step.status) : QString());
      // The nested map arrives as a QDBusArgument, which has to be cast before its keys can be
      // read.
      const QVariantMap metadata = qdbus_cast<QVariantMap>(changed.value(QStringLiteral("Metadata")));
      QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(),
               step.title != nullptr ? QString::fromLatin1(step.title) : QString());
    }
    QCOMPARE(static_cast<std::size_t>(heard.changes.size()), std::size(steps));
    // What was announced last is what a client reads now.
    QVariantMap last;
    // Inserting the maps in order of arrival lets a later value replace an earlier one, leaving
    // the last announced value of each property.
    for (const QVariantMap& changed : heard.changes) last.insert(changed);
    // Metadata is skipped because it is held here as a marshalled argument rather than a plain
    // value; its titles were compared step by step above.
    for (auto it = last.cbegin(); it != last.cend(); ++it)
      if (it.key() != QLatin1String("Metadata"))
        QVERIFY2(get(kPlayer, qPrintable(it.key())) == it.value(), qPrintable(it.key()));
  }

  void nextAndPrevAnnounceTheJump() {
    qep::test::TempDir dir;
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 44100, 2, 44100 * 20)));
    panel_->Open();
    PlayerSignals heard;
    listen(heard);
    call(kPlayer, "Play");
    call(kPlayer, "Previous");
    // One Seeked after two commands: Play from the start is not a jump, Previous is.
    QTRY_COMPARE(heard.seeks.size(), 1);
    // Playback goes on after Previous, so the position can't be compared exactly; under one second
    // shows that it went back to the start.
    QVERIFY(heard.seeks.last() < 1000000);
    call(kPlayer, "Next");
    QTRY_COMPARE(heard.seeks.size(), 2);
    // Next stops at the end of the 20 s file, so here the position stands still and can be
    // compared exactly.
    QCOMPARE(heard.seeks.last(), 20000000);
    QCOMPARE(get(kPlayer, "Position").toLongLong(), 20000000);
  }

  void metadataNamesTheOpenFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("plain") << "tune.wav"
                           << "tune.wav";
    QTest::newRow("spaces") << "my tune 2.wav"
                            << "my%20tune%202.wav";
    // Letters outside ASCII are encoded as the bytes of their UTF-8 form: ü becomes %C3%BC and ß
    // becomes %C3%9F.
    QTest::newRow("non-ASCII letters") << QStringLiteral("Grüße ♪.wav") << "Gr%C3%BC%C3%9Fe%20%E2%99%AA.wav";
    // A bare # or ? would start a fragment or a query, and a bare % would start an escape, so each
    // must be encoded for the URL to lead back to the file.
    QTest::newRow("URL characters") << "50% #1?.wav"
                                    << "50%25%20%231%3F.wav";
  }
  void metadataNamesTheOpenFile() {
    QFETCH(QString, name);
    QFETCH(QString, encoded);
    qep::test::TempDir dir;
    const QString path = QString::fromStdString(dir.path("")) + name;
    // 66150 frames at 44100 Hz are 1.5 s, the 1500000 µs expected as mpris:length below.
    qep::test::writeWav(path.toStdString(), kPcm16, 44100, 2, 44100 * 3 / 2);
    mp_->setFileName(path);
    panel_->Open();
    const QVariantMap first = metadata();
    QCOMPARE(first.value(QStringLiteral("xesam:title")).toString(), name);
    QCOMPARE(first.value(QStringLiteral("xesam:url")).toString(),
             QStringLiteral("file://") + QString::fromStdString(dir.path("")) + encoded);
    QCOMPARE(first.value(QStringLiteral("mpris:length")), QVariant(qlonglong{1500000}));
    QVERIFY(first.value(QStringLiteral("mpris:trackid")).canConvert<QDBusObjectPath>());

    panel_->Open();  // the same file again is another opening
    const QVariantMap second = metadata();
    QCOMPARE(second.value(QStringLiteral("xesam:url")), first.value(QStringLiteral("xesam:url")));
    // The URL stays but the track id must change: SetPosition names the track it means, and an id
    // kept from the earlier opening must not match the new one.
    QVERIFY(second.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path() !=
            first.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path());
  }

  void metadataIsEmptyWithNoFile() {
    QCOMPARE(metadata(), QVariantMap());
    qep::test::TempDir dir;
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 44100, 2, 44100)));
    panel_->Open();
    QVERIFY(!metadata().isEmpty());
    mp_->setFileName(QString::fromStdString(dir.path("missing.wav")));
    // Set up before Open(), because the box runs its own event loop inside that call and has to be
    // answered from there.
    auto box = expectMessageBox();
    panel_->Open();  // fails, and leaves no device open
    QCOMPARE(box->value(1), QStringLiteral("Could not open file"));
    // The metadata of the file opened before must not survive the failed opening.
    QCOMPARE(metadata(), QVariantMap());
    QCOMPARE(get(kPlayer, "Position").toLongLong(), 0);
  }

  // A failing press goes to the application's error box, and the client has
  // its answer without waiting for the box.
  void aFailureGoesToTheErrorBoxAndTheCallerGoesOn() {
    qep::test::TempDir dir;
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 44100, 2, 44100)));
    panel_->Open();
    // An id of 0 means that no timer could be started, so the panel's clock refuses and the press
    // fails before playback begins.
    TTimer::setTimerSource([](QObject*, int) { return 0; });
    // Sent without blocking, so that the test can look for the answer while the error box is still
    // open. The watcher must outlive the wait below.
    QDBusPendingCallWatcher play(client_->asyncCall(QDBusMessage::createMethodCall(kName, kPath, kPlayer, "Play")));
    bool answered = false;
    QStringList box;
    whenModal<QMessageBox>([&](QMessageBox* shown) {
      // Runs inside the open box, which is closed only afterwards. An answer held back until the
      // user closes the box would time out here and leave answered false.
      answered = QTest::qWaitFor([&] { return play.isFinished(); }, 5000) && !play.isError();
      box << shown->windowTitle() << shown->text();
      shown->button(QMessageBox::Ok)->click();
    });
    QTRY_COMPARE_WITH_TIMEOUT(box.size(), 2, 10000);
    QCOMPARE(box, QStringList({"RAVadave", "Not enough timers available."}));
    QVERIFY(answered);
    QCOMPARE(mp_->Mode(), qep::Mode::Stopped);
  }

  // While a message box waits for the user, a bus command is answered at
  // once and does nothing: no box opens inside it.
  void aCommandWhileAMessageBoxIsOpenIsAnsweredAndDoesNothing() {
    qep::test::TempDir dir;
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 44100, 2, 44100)));
    panel_->Open();
    bool answered = false;
    bool alone = false;
    whenModal<QMessageBox>([&](QMessageBox* box) {
      QDBusPendingCallWatcher play(client_->asyncCall(QDBusMessage::createMethodCall(kName, kPath, kPlayer, "Play")));
      answered = QTest::qWaitFor([&] { return play.isFinished(); }, 5000) && !play.isError();
      // Gives a box that opens only after the reply time to appear before the check.
      QTest::qWait(100);
      alone = QApplication::activeModalWidget() == box;
      box->button(QMessageBox::Ok)->click();
    });
    // Doesn't return until the handler above has clicked OK, so both flags are set by the time
    // they are checked.
    ShowMessageBox(window_.get(), QMessageBox::Critical, QStringLiteral("RAVadave"), QStringLiteral("Boxed."));
    QVERIFY(answered);
    QVERIFY(alone);
    QCOMPARE(mp_->Mode(), qep::Mode::Stopped);
  }

  // OpenUri opens the very file a file:// URI names, as the Open command
  // would, answers, and plays it.
  void openUriOpensAndPlaysTheFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("uri");  // {dir} is the folder's path
    QTest::newRow("plain") << "tune.wav"
                           << "file://{dir}tune.wav";
    QTest::newRow("encoded spaces") << "my tune.wav"
                                    << "file://{dir}my%20tune.wav";
    // A space that the client left unencoded is accepted as well as %20.
    QTest::newRow("literal spaces") << "my tune.wav"
                                    << "file://{dir}my tune.wav";
    QTest::newRow("non-ASCII letters") << QStringLiteral("Grüße ♪.wav")
                                       << "file://{dir}Gr%C3%BC%C3%9Fe%20%E2%99%AA.wav";
    QTest::newRow("URL characters") << "50% #1?.wav"
                                    << "file://{dir}50%25%20%231%3F.wav";
    QTest::newRow("a newline") << "two\nlines.wav"
                               << "file://{dir}two%0Alines.wav";
    // An empty host and localhost both mean this machine; another host is refused in the next
    // test.
    QTest::newRow("localhost") << "tune.wav"
                               << "file://localhost{dir}tune.wav";
    QTest::newRow("upper-case scheme") << "tune.wav"
                                       << "FILE://{dir}tune.wav";
  }
  void openUriOpensAndPlaysTheFile() {
    QFETCH(QString, name);
    QFETCH(QString, uri);
    qep::test::TempDir dir;
    const QString folder = QString::fromStdString(dir.path(""));
    const QString path = folder + name;
    qep::test::writeWav(path.toStdString(), kPcm16, 44100, 2, 44100 * 20);
    MessageBoxWatch boxes;
    // Replaces the mark in a copy. The folder goes in unencoded, which holds as long as its path
    // contains nothing, such as % or #, that a URI reads differently.
    const QDBusMessage reply = call(kPlayer, "OpenUri", {QString(uri).replace(QLatin1String("{dir}"), folder)});
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    // Checked without waiting: by the time the caller has its reply, the file is open and playing.
    QCOMPARE(mp_->FileName(), path);
    QCOMPARE(mp_->Mode(), qep::Mode::Playing);
    QVERIFY(panel_->Timer->Enabled());  // pressed as Play is, so the gauge follows
    QCOMPARE(panel_->LabVal->Caption(), QStringLiteral("0:20"));
    QCOMPARE(metadata().value(QStringLiteral("xesam:title")).toString(), name);
    QCOMPARE(boxes.seen, QStringList());
  }

  // What OpenUri must not open: an error to the caller, no box, nothing
  // hangs. A URI that names no local file leaves the open file playing; a
  // file the media control cannot open leaves none open, as Open does.
  void openUriRefusesWhatItCannotOpen_data() {
    QTest::addColumn<QString>("uri");  // {dir} is the folder's path
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("keepsTheOpenFile");
    // InvalidArgs is for a URI turned down before the open file is touched, so playback goes on.
    // Failed is for one that was acceptable but whose file could not be opened, by which time the
    // old file is gone.
    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    const QString failed = QStringLiteral("org.freedesktop.DBus.Error.Failed");
    QTest::newRow("http") << "http://example.org/b.wav" << invalid << true;
    QTest::newRow("no scheme") << "{dir}b.wav" << invalid << true;
    QTest::newRow("relative") << "b.wav" << invalid << true;
    QTest::newRow("empty") << "" << invalid << true;
    QTest::newRow("another host") << "file://elsewhere{dir}b.wav" << invalid << true;
    QTest::newRow("a query") << "file://{dir}b.wav?x=1" << invalid << true;
    QTest::newRow("a fragment") << "file://{dir}b.wav#x" << invalid << true;
    // The file does exist at b.wav, so this and the encoded form must be refused for the path's
    // wording, not because nothing is there.
    QTest::newRow("..") << "file://{dir}sub/../b.wav" << invalid << true;
    QTest::newRow("encoded ..") << "file://{dir}sub/%2E%2E/b.wav" << invalid << true;
    QTest::newRow(".") << "file://{dir}./b.wav" << invalid << true;
    QTest::newRow("a folder's URI") << "file://{dir}sub/" << invalid << true;
    // A C string would end at the NUL and name the existing b.wav, so the whole URI has to be
    // refused rather than shortened.
    QTest::newRow("NUL") << "file://{dir}b.wav%00.mid" << invalid << true;
    QTest::newRow("missing file") << "file://{dir}missing.wav" << failed << false;
    QTest::newRow("a folder") << "file://{dir}sub" << failed << false;
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here; the
    // error must arrive without that wait.
    QTest::newRow("a FIFO") << "file://{dir}fifo.wav" << failed << false;
    QTest::newRow("not a wave") << "file://{dir}text.wav" << failed << false;
    // b.txt holds the same wave data as b.wav, so only its name can be the reason for the refusal.
    QTest::newRow("no device for it") << "file://{dir}b.txt" << failed << false;
  }
  void openUriRefusesWhatItCannotOpen() {
    QFETCH(QString, uri);
    QFETCH(QString, error);
    QFETCH(bool, keepsTheOpenFile);
    qep::test::TempDir dir;
    // Used as a plain prefix for file names, so it must end in a slash for folder + "sub/b.wav" to
    // land in the subfolder made below.
    const QString folder = QString::fromStdString(dir.path(""));
    QVERIFY(QDir(folder).mkdir(QStringLiteral("sub")));
    for (const char* name : {"b.wav", "sub/b.wav", "b.txt"})
      qep::test::writeWav((folder + QLatin1String(name)).toStdString(), kPcm16, 44100, 2, 44100);
    qep::test::writeBytes(dir.path("text.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
    QCOMPARE(::mkfifo(dir.path("fifo.wav").c_str(), 0600), 0);
    // Something must be playing beforehand, or the rows that keep the open file would prove
    // nothing.
    bringTo(QStringLiteral("playing"), dir);
    const QString playing = mp_->FileName();
    MessageBoxWatch boxes;

    const QDBusMessage reply = call(kPlayer, "OpenUri", {QString(uri).replace(QLatin1String("{dir}"), folder)});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), error);
    QVERIFY2(!reply.errorMessage().isEmpty(), "the error says why");
    QCOMPARE(boxes.seen, QStringList());
    if (keepsTheOpenFile) {
      QCOMPARE(mp_->FileName(), playing);
      QCOMPARE(mp_->Mode(), qep::Mode::Playing);
    } else {
      QCOMPARE(mp_->Mode(), qep::Mode::NotOpen);
    }
  }

  // SetPosition and Seek move playback, keep it playing or paused, and are
  // announced with Seeked; what MPRIS says to ignore changes nothing.
  void seekingMovesPlayback() {
    qep::test::TempDir dir;
    // While paused the position stands still, so the steps can compare it exactly.
    bringTo(QStringLiteral("paused"), dir);  // 20 s, paused near the start
    const QDBusObjectPath track = metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
    const QDBusObjectPath otherTrack(QStringLiteral("/org/qep98/track/other"));
    PlayerSignals heard;
    listen(heard);
    struct Step {
      const char* what;
      const char* method;
      QVariantList args;
      qlonglong position;  // µs afterwards; -1 when it must not move
      const char* mode;
    };
    // Each step starts where the last one ended: 10 s, plus 2.5 is 12.5, minus 3 is 9.5, minus 60
    // stops at 0. Seek is held to the ends of the media, and reaching the end stops playback.
    // SetPosition outside the media, even 1 µs past 20 s, is ignored, as it is for another track.
    const Step steps[] = {
        {"SetPosition 10 s", "SetPosition", {QVariant::fromValue(track), qlonglong{10000000}}, 10000000, "paused"},
        {"Seek +2.5 s", "Seek", {qlonglong{2500000}}, 12500000, "paused"},
        {"Seek -3 s", "Seek", {qlonglong{-3000000}}, 9500000, "paused"},
        {"Seek before the start", "Seek", {qlonglong{-60000000}}, 0, "paused"},
        {"SetPosition of another track",
         "SetPosition",
         {QVariant::fromValue(otherTrack), qlonglong{5000000}},
         -1,
         "paused"},
        {"SetPosition past the end", "SetPosition", {QVariant::fromValue(track), qlonglong{20000001}}, -1, "paused"},
        {"SetPosition before the start", "SetPosition", {QVariant::fromValue(track), qlonglong{-1}}, -1, "paused"},
        {"SetPosition 15 s", "SetPosition", {QVariant::fromValue(track), qlonglong{15000000}}, 15000000, "paused"},
        {"Seek past the end", "Seek", {qlonglong{60000000}}, 20000000, "stopped"},
    };
    for (const Step& step : steps) {
      const qsizetype seeksBefore = heard.seeks.size();
      const qlonglong before = get(kPlayer, "Position").toLongLong();
      QCOMPARE(call(kPlayer, QString::fromLatin1(step.method), step.args).type(), QDBusMessage::ReplyMessage);
      // For an ignored step, the position read just before the call must still hold.
      const qlonglong expected = step.position < 0 ? before : step.position;
      QVERIFY2(get(kPlayer, "Position").toLongLong() == expected, step.what);
      QVERIFY2(QString::fromLatin1(qep::modeName(mp_->Mode())) == QLatin1String(step.mode), step.what);
      // An ignored step has no signal to wait for; a stray one is caught by the wait and the count
      // after the loop.
      if (step.position < 0) continue;
      QTRY_VERIFY2(heard.seeks.size() == seeksBefore + 1, step.what);
      QVERIFY2(heard.seeks.last() == step.position, step.what);
    }
    QTest::qWait(200);  // nothing more announced for what was ignored
    // Six of the nine steps move playback, and each is announced once.
    QCOMPARE(heard.seeks.size(), 6);

    // While playing, a seek goes on playing from there.
    QTest::mouseClick(mp_, Qt::LeftButton, {}, mp_->ButtonRect(btPlay).center());
    QCOMPARE(mp_->Mode(), qep::Mode::Playing);
    call(kPlayer, "SetPosition",
         {QVariant::fromValue(metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>()),
          qlonglong{18000000}});
    QCOMPARE(mp_->Mode(), qep::Mode::Playing);
    // Playback restarted from the beginning after reaching the end, so a lost seek would read
    // close to 0. Half a second of slack below 18 s allows for an inexact position while playing.
    QVERIFY(get(kPlayer, "Position").toLongLong() >= 17500000);
  }

  // Volume is the level heard, clamped to 0..1, and announced.
  void volumeSetsTheLevelHeard() {
    qep::test::TempDir dir;
    bringTo(QStringLiteral("playing"), dir);
    PlayerSignals heard;
    listen(heard);
    // Pairs of the level asked for and the level expected: 1.7 is held to 1.0 and -0.2 to 0.0.
    // Each result differs from the one before, starting from 1.0, so every Set causes one
    // announcement.
    const std::pair<double, double> levels[] = {{0.3, 0.3}, {1.7, 1.0}, {-0.2, 0.0}, {0.5, 0.5}};
    for (const auto& [asked, level] : levels) {
      const qsizetype before = heard.changes.size();
      // Set takes its value as a D-Bus variant, hence the QDBusVariant around the number; a bare
      // double would give the call another signature.
      const QDBusMessage reply = call(kProperties, QStringLiteral("Set"),
                                      {kPlayer, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(asked))});
      QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
      QCOMPARE(get(kPlayer, "Volume").toDouble(), level);
      QCOMPARE(mp_->Volume(), level);
      QTRY_COMPARE(heard.changes.size(), before + 1);
      QCOMPARE(heard.changes.last().value(QStringLiteral("Volume")).toDouble(), level);
    }
    QCOMPARE(mp_->Mode(), qep::Mode::Playing);
  }

  // OpenUri while a message box waits for the user opens nothing, and the
  // caller hears so at once instead of a success.
  void openUriWhileAMessageBoxIsOpenIsRefused() {
    qep::test::TempDir dir;
    const QString file = QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 44100, 2, 44100));
    QDBusMessage message = QDBusMessage::createMethodCall(kName, kPath, kPlayer, "OpenUri");
    message << QUrl::fromLocalFile(file).toString();
    QString error;
    whenModal<QMessageBox>([&](QMessageBox* box) {
      QDBusPendingCallWatcher open(client_->asyncCall(message));
      // If no answer comes in time, error stays empty and the comparison below fails. Unlike Play,
      // which is answered normally while a box is open, OpenUri must report an error.
      if (QTest::qWaitFor([&] { return open.isFinished(); }, 5000)) error = open.error().name();
      box->button(QMessageBox::Ok)->click();
    });
    ShowMessageBox(window_.get(), QMessageBox::Critical, QStringLiteral("RAVadave"), QStringLiteral("Boxed."));
    QCOMPARE(error, QStringLiteral("org.freedesktop.DBus.Error.Failed"));
    QVERIFY(!mp_->IsOpen());
  }

  void raiseShowsTheWindowAndQuitClosesIt() {
    window_->showMinimized();
    QCOMPARE(call(kRoot, "Raise").type(), QDBusMessage::ReplyMessage);
    QVERIFY(window_->isVisible());
    QVERIFY(!window_->isMinimized());
    // Closing only hides the window. window_ still owns the object, so it can be asked about its
    // visibility afterwards.
    QCOMPARE(call(kRoot, "Quit").type(), QDBusMessage::ReplyMessage);
    QVERIFY(!window_->isVisible());  // closed as File > Exit closes it
  }

  // A second player finds the name taken (here by another window of the
  // same program on the same connection, and by another client): it
  // registers nothing, says nothing, and leaves the first player served.
  void aTakenNameRegistersNothing() {
    // Turns any warning logged during this test into a failure, which is how "says nothing" is
    // checked.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    {
      // The second window lives only in this block. Its destruction must not take down the first
      // player's registration, which the Identity read after the block confirms.
      auto second = showPublishedWindow();
      QVERIFY(second);
      QVERIFY(second->findChild<MprisService*>() == nullptr);
    }
    QCOMPARE(get(kRoot, "Identity").toString(), QStringLiteral("QEP '98"));
    // The first player has to release the name before the client can take it.
    window_.reset();
    QVERIFY(!client_->interface()->isServiceRegistered(kName));

    QVERIFY(client_->registerService(kName));
    window_ = showPublishedWindow();
    QVERIFY(window_);
    QVERIFY(window_->findChild<MprisService*>() == nullptr);
    // The object path must be free as well: a player without the name leaves no object behind on
    // the connection.
    QVERIFY(QDBusConnection::sessionBus().objectRegisteredAt(kPath) == nullptr);
    QCOMPARE(client_->interface()->serviceOwner(kName).value(), client_->baseService());
    // Gives the name back; otherwise the next init() would find it taken and fail.
    QVERIFY(client_->unregisterService(kName));
  }

  void noBusRegistersNothing() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/qep-no-bus"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    QWidget window;
    // A plain widget stands as the parent, because the fixture's own window already has a service
    // and would hide whether this call made one.
    QVERIFY(MprisService::publish(
                none, mp_, &window, [] {}, [](const QString&) { return QString(); }) == nullptr);
    QVERIFY(window.findChild<MprisService*>() == nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
  }

 private:
  // Opens a 20 s file and presses the buttons that lead to `state`.
  void bringTo(const QString& state, const qep::test::TempDir& dir) {
    // Returns before a file is written, so the control has no device open.
    if (state == QLatin1String("no file")) return;
    mp_->setFileName(QString::fromStdString(qep::test::writeWav(dir.path("a.wav"), kPcm16, 44100, 2, 44100 * 20)));
    panel_->Open();
    // Stays empty for "stopped", the state that Open() leaves behind. Any name not matched below
    // ends up stopped too.
    QList<TMPBtnType> presses;
    if (state == QLatin1String("playing")) presses = {btPlay};
    if (state == QLatin1String("paused")) presses = {btPlay, btPause};
    for (TMPBtnType button : presses) QTest::mouseClick(mp_, Qt::LeftButton, {}, mp_->ButtonRect(button).center());
  }

  // A blocking call from the client that keeps this thread's event loop,
  // and so the player, running meanwhile.
  QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(kName, kPath, interface, method);
    message.setArguments(args);
    // The player lives on this thread, so a call that blocked without running the event loop could
    // never be answered and would end in a timeout. Timers and message box handlers can therefore
    // run inside this call.
    return client_->call(message, QDBus::BlockWithGui);
  }
  QVariant get(const QString& interface, const char* property) {
    const QDBusMessage reply = call(kProperties, QStringLiteral("Get"), {interface, QString::fromLatin1(property)});
    // An error reply becomes an invalid QVariant, which reads as false, 0 or an empty string.
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    // The reply wraps the value in a D-Bus variant, which is taken off here so that tests compare
    // plain values.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }
  QVariantMap metadata() { return qdbus_cast<QVariantMap>(get(kPlayer, "Metadata")); }

  void listen(PlayerSignals& heard) {
    // The slot's argument types give the signature to match. When heard goes out of scope, Qt
    // drops the connection with it.
    QVERIFY(client_->connect(kName, kPath, kProperties, QStringLiteral("PropertiesChanged"), &heard,
                             SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    QVERIFY(client_->connect(kName, kPath, kPlayer, QStringLiteral("Seeked"), &heard, SLOT(seeked(qlonglong))));
    // A round trip, so the bus has the client's match rules before anything
    // happens.
    get(kRoot, "Identity");
  }

  // Members are destroyed in reverse order, so the window and the client go before the bus they
  // use.
  std::unique_ptr<PrivateSessionBus> bus_;
  std::unique_ptr<QDBusConnection> client_;
  std::unique_ptr<TfRAVadave> window_;
  // This and panel_ are taken from window_ in init() and not refreshed when a test replaces the
  // window, as aTakenNameRegistersNothing() does, so they must not be used after that.
  TMediaPlayer* mp_ = nullptr;
  TMidiPanel* panel_ = nullptr;
};

QEP_WINDOW_TEST_MAIN(TestMpris)
#include "test_mpris.moc"

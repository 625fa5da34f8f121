// One player per desktop, on a private session bus: the first launch owns
// the player's name, a later one hands it the very files it was given (or
// raises it) and ends; without a bus each launch plays alone. Then the
// program itself: started with a file it plays it, and a second launch's
// file plays in the first player, which stays the only one.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "components/message_box.h"
#include "desktop/player_instance.h"
#include "fixtures.h"
#include "modal.h"
#include "session_bus.h"
#include "window_test_main.h"

namespace {

constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
const QString kMpris = QStringLiteral("org.mpris.MediaPlayer2.qep98");
const QString kMprisPath = QStringLiteral("/org/mpris/MediaPlayer2");

}  // namespace

class TestSinglePlayer : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    bus_ = std::make_unique<PrivateSessionBus>();
    QVERIFY2(!bus_->address().isEmpty(), "dbus-daemon did not start");
    player_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus_->address(), "player"));
    launch_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus_->address(), "launch"));
    QVERIFY(player_->isConnected());
    QVERIFY(launch_->isConnected());
  }
  void cleanupTestCase() {
    player_.reset();
    launch_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("player"));
    QDBusConnection::disconnectFromBus(QStringLiteral("launch"));
  }

  void theFirstOwnsTheNameTheNextFindItTaken() {
    PlayerInstance* first = nullptr;
    QCOMPARE(PlayerInstance::claim(*player_, this, &first), PlayerInstance::Claim::Owned);
    QVERIFY(first != nullptr);
    PlayerInstance* second = nullptr;
    QCOMPARE(PlayerInstance::claim(*launch_, this, &second), PlayerInstance::Claim::Taken);
    QVERIFY(second == nullptr);
    QVERIFY(launch_->objectRegisteredAt(PlayerInstance::kObjectPath) == nullptr);
    delete first;  // the player ends: the name is free for the next
    QVERIFY(!launch_->interface()->isServiceRegistered(PlayerInstance::kServiceName));
    QCOMPARE(PlayerInstance::claim(*launch_, this, &second), PlayerInstance::Claim::Owned);
    delete second;

    QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/qep-no-bus"), QStringLiteral("none"));
    PlayerInstance* alone = nullptr;
    QCOMPARE(PlayerInstance::claim(none, this, &alone), PlayerInstance::Claim::Alone);
    QVERIFY(alone == nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
  }

  // The running player receives the first file exactly as the launch named
  // it, made absolute from the launch's folder and not cleaned up, so it
  // opens the very file the launch would have.
  void filesArriveAsTheyWereGiven_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("received");  // %1 is the launch's folder
    QTest::newRow("absolute") << "/music/song.mid"
                              << "/music/song.mid";
    QTest::newRow("relative") << "song.mid"
                              << "%1/song.mid";
    QTest::newRow("spaces") << "my song 1.mid"
                            << "%1/my song 1.mid";
    QTest::newRow("URL characters") << "/music/50% #1?.wav"
                                    << "/music/50% #1?.wav";
    QTest::newRow("non-ASCII letters") << QStringLiteral("/music/Grüße ♪.rmi") << QStringLiteral("/music/Grüße ♪.rmi");
    QTest::newRow("a newline") << "/music/two\nlines.wav"
                               << "/music/two\nlines.wav";
    QTest::newRow("dots kept") << "link/../song.mid"
                               << "%1/link/../song.mid";
  }
  void filesArriveAsTheyWereGiven() {
    QFETCH(QString, given);
    QFETCH(QString, received);
    PlayerInstance* running = nullptr;
    QCOMPARE(PlayerInstance::claim(*player_, this, &running), PlayerInstance::Claim::Owned);
    std::unique_ptr<PlayerInstance> owner(running);
    QStringList opened;
    int activated = 0;
    running->onOpen = [&opened](const QString& path) { opened << path; };
    running->onActivate = [&activated] { ++activated; };

    QString problem;
    QCOMPARE(PlayerInstance::handOver(*launch_, {given, QStringLiteral("/music/second.wav")}, &problem),
             PlayerInstance::HandOver::Taken);
    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(opened.first(), received.contains(QLatin1String("%1")) ? received.arg(QDir::currentPath()) : received);
    QCOMPARE(activated, 1);
  }

  void aLaunchWithoutFilesRaisesThePlayer() {
    PlayerInstance* running = nullptr;
    QCOMPARE(PlayerInstance::claim(*player_, this, &running), PlayerInstance::Claim::Owned);
    std::unique_ptr<PlayerInstance> owner(running);
    int opened = 0;
    int activated = 0;
    running->onOpen = [&opened](const QString&) { ++opened; };
    running->onActivate = [&activated] { ++activated; };
    QString problem;
    QCOMPARE(PlayerInstance::handOver(*launch_, {}, &problem), PlayerInstance::HandOver::Taken);
    QTRY_COMPARE(activated, 1);
    QCOMPARE(opened, 0);
  }

  // While a message box waits for the user the player takes no file, and
  // the launch hears so; a player that is gone is no answer.
  void aPlayerBehindABoxRefusesAndAGoneOneDoesNotAnswer() {
    PlayerInstance* running = nullptr;
    QCOMPARE(PlayerInstance::claim(*player_, this, &running), PlayerInstance::Claim::Owned);
    std::unique_ptr<PlayerInstance> owner(running);
    int opened = 0;
    running->onOpen = [&opened](const QString&) { ++opened; };
    PlayerInstance::HandOver behindBox = PlayerInstance::HandOver::Taken;
    QString problem;
    whenModal<QMessageBox>([&](QMessageBox* box) {
      behindBox = PlayerInstance::handOver(*launch_, {QStringLiteral("/music/a.wav")}, &problem);
      box->button(QMessageBox::Ok)->click();
    });
    ShowMessageBox(nullptr, QMessageBox::Critical, QStringLiteral("RAVadave"), QStringLiteral("Boxed."));
    QCOMPARE(behindBox, PlayerInstance::HandOver::Refused);
    QVERIFY(!problem.isEmpty());
    QTest::qWait(50);  // a queued open would have run
    QCOMPARE(opened, 0);

    owner.reset();
    QCOMPARE(PlayerInstance::handOver(*launch_, {QStringLiteral("/music/a.wav")}, &problem),
             PlayerInstance::HandOver::NoAnswer);
  }

  // Open takes local file URIs only; anything else is an error to the
  // caller and opens nothing.
  void openRefusesWhatIsNoLocalFile() {
    PlayerInstance* running = nullptr;
    QCOMPARE(PlayerInstance::claim(*player_, this, &running), PlayerInstance::Claim::Owned);
    std::unique_ptr<PlayerInstance> owner(running);
    int opened = 0;
    running->onOpen = [&opened](const QString&) { ++opened; };
    for (const char* uri : {"http://example.org/a.wav", "file:///a.wav?x", "file://elsewhere/a.wav", "a.wav", ""}) {
      QDBusMessage call =
          QDBusMessage::createMethodCall(PlayerInstance::kServiceName, PlayerInstance::kObjectPath,
                                         QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
      call << QStringList({QString::fromLatin1(uri)}) << QVariantMap();
      const QDBusMessage reply = launch_->call(call, QDBus::BlockWithGui);
      QVERIFY2(reply.type() == QDBusMessage::ErrorMessage, uri);
    }
    QTest::qWait(50);  // a queued open would have run
    QCOMPARE(opened, 0);
  }

  // The program as a user starts it: with a file it plays it; a second
  // launch with another file ends at once and the first player plays that;
  // a launch with none ends and leaves the first playing.
  void aSecondLaunchPlaysInTheFirstPlayer() {
    qep::test::TempDir dir;
    const QString first =
        QString::fromStdString(qep::test::writeWav(dir.path("first.wav"), kPcm16, 44100, 2, 44100 * 60));
    qep::test::writeWav(dir.path("other song.wav"), kPcm16, 44100, 2, 44100 * 60);
    QProcess player;
    start(player, {first});
    QTRY_VERIFY_WITH_TIMEOUT(launch_->interface()->isServiceRegistered(kMpris), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(mprisTitle(), QStringLiteral("first.wav"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(mprisGet("PlaybackStatus").toString(), QStringLiteral("Playing"), 30000);

    for (const QStringList& args : {QStringList({QStringLiteral("other song.wav")}), QStringList()}) {
      QProcess second;
      second.setWorkingDirectory(QString::fromStdString(dir.path("")));
      start(second, args);
      QVERIFY(second.waitForFinished(60000));
      QCOMPARE(second.exitStatus(), QProcess::NormalExit);
      QCOMPARE(second.exitCode(), 0);
      QCOMPARE(player.state(), QProcess::Running);
    }
    // The launch ends once the player has the file; it opens it just after.
    QTRY_COMPARE_WITH_TIMEOUT(mprisTitle(), QStringLiteral("other song.wav"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(mprisGet("PlaybackStatus").toString(), QStringLiteral("Playing"), 30000);

    QDBusMessage quit =
        QDBusMessage::createMethodCall(kMpris, kMprisPath, QStringLiteral("org.mpris.MediaPlayer2"), "Quit");
    QCOMPARE(launch_->call(quit, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
    QVERIFY(player.waitForFinished(30000));
    QCOMPARE(player.exitCode(), 0);
  }

 private:
  void start(QProcess& process, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_->address());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(QEP98_PROGRAM), args);
    QVERIFY(process.waitForStarted());
  }
  QVariant mprisGet(const char* property) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kMpris, kMprisPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QString::fromLatin1(property);
    const QDBusMessage reply = launch_->call(get, QDBus::BlockWithGui);
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }
  QString mprisTitle() {
    return qdbus_cast<QVariantMap>(mprisGet("Metadata")).value(QStringLiteral("xesam:title")).toString();
  }

  std::unique_ptr<PrivateSessionBus> bus_;
  std::unique_ptr<QDBusConnection> player_;
  std::unique_ptr<QDBusConnection> launch_;
};

QEP_WINDOW_TEST_MAIN(TestSinglePlayer)
#include "test_single_player.moc"

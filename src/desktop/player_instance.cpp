#include "desktop/player_instance.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QMetaObject>
#include <QUrl>

#include "components/message_box.h"

const QString PlayerInstance::kServiceName = QStringLiteral("org.example.qep98");
const QString PlayerInstance::kObjectPath = QStringLiteral("/org/example/qep98");

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Application");
// Long enough for a player on a busy machine, short enough that a player
// that hangs does not hold the launch for ever.
constexpr int kHandOverTimeoutMs = 15000;

}  // namespace

PlayerInstance::PlayerInstance(const QDBusConnection& bus) : bus_(bus) { new ApplicationAdaptor(this); }

PlayerInstance::~PlayerInstance() {
  if (!registered_) return;
  bus_.unregisterService(kServiceName);
  bus_.unregisterObject(kObjectPath);
}

PlayerInstance::Claim PlayerInstance::claim(const QDBusConnection& bus, QObject* parent, PlayerInstance** instance) {
  *instance = nullptr;
  if (!bus.isConnected()) return Claim::Alone;
  auto* candidate = new PlayerInstance(bus);
  // The object is in place before the name appears, so a launch that sees
  // the name finds the interface.
  QDBusConnection registrar = bus;
  if (!registrar.registerObject(kObjectPath, candidate, QDBusConnection::ExportAdaptors)) {
    delete candidate;
    return Claim::Alone;
  }
  // Without queueing: a second launch must learn at once that the name is
  // taken, not wait in line for it.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = registrar.interface()->registerService(
      kServiceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    registrar.unregisterObject(kObjectPath);
    delete candidate;
    return reply.isValid() ? Claim::Taken : Claim::Alone;
  }
  candidate->registered_ = true;
  candidate->setParent(parent);
  *instance = candidate;
  return Claim::Owned;
}

PlayerInstance::HandOver PlayerInstance::handOver(const QDBusConnection& bus, const QStringList& paths,
                                                  QString* problem) {
  QDBusMessage call;
  if (paths.isEmpty()) {
    call = QDBusMessage::createMethodCall(kServiceName, kObjectPath, kInterface, QStringLiteral("Activate"));
    call << QVariantMap();
  } else {
    QStringList uris;
    for (const QString& path : paths) uris << desktop::handOverUri(path);
    call = QDBusMessage::createMethodCall(kServiceName, kObjectPath, kInterface, QStringLiteral("Open"));
    call << uris << QVariantMap();
  }
  // Events go on meanwhile: a launch has no window yet, and a player in the
  // same process (as in the tests) can answer.
  const QDBusMessage reply = QDBusConnection(bus).call(call, QDBus::BlockWithGui, kHandOverTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return HandOver::Taken;
  *problem = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
  // The player's own errors are answers; the bus's mean there was none.
  return reply.errorName().startsWith(QLatin1String("org.freedesktop.DBus.Error.Invalid")) ||
                 reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Failed")
             ? HandOver::Refused
             : HandOver::NoAnswer;
}

void PlayerInstance::activate(const QDBusMessage& call) {
  call.setDelayedReply(true);
  bus_.send(call.createReply());
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (onActivate) onActivate();
      },
      Qt::QueuedConnection);
}

void PlayerInstance::open(const QStringList& uris, const QDBusMessage& call) {
  call.setDelayedReply(true);
  // The first file is played, as from the command line.
  const QString path = uris.isEmpty() ? QString() : desktop::handedOverPath(uris.constFirst());
  if (path.isEmpty()) {
    bus_.send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                    QStringLiteral("Open takes local file:// URIs")));
    return;
  }
  // As with the bus's other commands, nothing happens behind a box that
  // waits for the user; the launch hears so and says so.
  if (MessageBoxShowing()) {
    bus_.send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                    QStringLiteral("The player is waiting for a message box to be closed")));
    return;
  }
  bus_.send(call.createReply());
  QMetaObject::invokeMethod(
      this,
      [this, path] {
        if (onActivate) onActivate();
        if (onOpen) onOpen(path);
      },
      Qt::QueuedConnection);
}

ApplicationAdaptor::ApplicationAdaptor(PlayerInstance* instance)
    : QDBusAbstractAdaptor(instance), instance_(instance) {}

void ApplicationAdaptor::Activate(const QVariantMap&, const QDBusMessage& call) { instance_->activate(call); }

void ApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&, const QDBusMessage& call) {
  instance_->open(uris, call);
}

namespace desktop {

QString handOverUri(const QString& path) {
  // Not cleaned: "a/../b" goes as it is, for the kernel to resolve as it
  // would have here (a may be a link).
  const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
  QUrl url;
  url.setScheme(QStringLiteral("file"));
  url.setPath(absolute, QUrl::DecodedMode);
  return QString::fromLatin1(url.toEncoded());
}

QString handedOverPath(const QString& uri) {
  const QUrl url(uri, QUrl::TolerantMode);
  if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.host().isEmpty() || url.hasQuery() ||
      url.hasFragment())
    return {};
  const QString path = url.path(QUrl::FullyDecoded);
  if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0))) return {};
  return path;
}

}  // namespace desktop

#pragma once

// One player per desktop. The first launch on a session bus owns the name
// org.example.qep98 and serves org.freedesktop.Application on
// /org/example/qep98; a later launch finds the name taken, hands its files
// to that player (Open) or asks it to come to the front (Activate), and
// ends. Without a session bus every launch is a player of its own.
//
// A launch goes one of three ways:
//   claim() -> Claim::Owned      the first player: serves the interface
//           -> Claim::Taken      another player runs: handOver() to it; if
//                                that fails, play alone (no name, no MPRIS)
//           -> Claim::Alone      no bus: play alone

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class PlayerInstance : public QObject {
  Q_OBJECT

 public:
  static const QString kServiceName;
  static const QString kObjectPath;

  enum class Claim { Owned, Taken, Alone };

  // Serves the interface on `bus` and claims the name. Owned returns the
  // instance, a child of `parent`; otherwise nothing stays registered and
  // the instance is null.
  static Claim claim(const QDBusConnection& bus, QObject* parent, PlayerInstance** instance);

  // Hands the files to the player that owns the name, or, without files,
  // brings it to the front. Taken once the player has them; Refused when it
  // answered no (it waits for a message box to be closed, say); NoAnswer
  // when it did not answer in time or is gone. `problem` says why.
  enum class HandOver { Taken, Refused, NoAnswer };
  static HandOver handOver(const QDBusConnection& bus, const QStringList& paths, QString* problem);

  // What a file handed over does and what Activate does; set once the
  // window is up. Calls that come before are answered once the event loop
  // runs, so none is lost.
  std::function<void(const QString& path)> onOpen;
  std::function<void()> onActivate;

  ~PlayerInstance() override;

  // The interface's calls. Each answers at once; what they do happens after
  // the answer, so a warning the player shows never holds the caller.
  void activate(const QDBusMessage& call);
  void open(const QStringList& uris, const QDBusMessage& call);

 private:
  explicit PlayerInstance(const QDBusConnection& bus);

  QDBusConnection bus_;
  bool registered_ = false;
};

// org.freedesktop.Application, as far as a player that is not started by
// the bus and has no actions needs it: Activate and Open.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  explicit ApplicationAdaptor(PlayerInstance* instance);

 public slots:
  void Activate(const QVariantMap& platformData, const QDBusMessage& call);
  void Open(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& call);

 private:
  PlayerInstance* instance_;
};

namespace desktop {

// The file:// URI that hands `path` to another process: absolute (from this
// process's folder when relative), percent-encoded, otherwise as given, so
// the other process opens the very file this one was asked for.
QString handOverUri(const QString& path);

// The path such a URI names; empty for anything but a local file:// URI
// without query or fragment.
QString handedOverPath(const QString& uri);

}  // namespace desktop

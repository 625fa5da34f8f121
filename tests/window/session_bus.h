#pragma once

// A private session bus: a dbus-daemon of the test's own, on a socket in a
// temporary folder, ended with the fixture.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    if (!dir_.isValid()) return;
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:dir=") + dir_.path()});
    daemon_.start();
    if (!daemon_.waitForStarted()) return;
    // The daemon prints its address once it listens.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) qWarning("dbus-daemon: %s", daemon_.readAllStandardError().constData());
  }
  ~PrivateSessionBus() {
    if (daemon_.state() == QProcess::NotRunning) return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) daemon_.kill();
    daemon_.waitForFinished();
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Empty when the daemon did not start.
  QString address() const { return address_; }

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
};

/*
 * Forwards MPRIS property reads and method calls from D-Bus to one MprisService, keeping no player
 * state here. Both adaptors are children of that service, which is how QtDBus finds them to export
 * and why service_ stays valid for as long as they live. Methods that receive the QDBusMessage
 * pass it on, so the service decides when and how the caller is answered.
 */
#include "desktop/mpris_adaptors.h"

#include "desktop/mpris_service.h"

MprisRootAdaptor::MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisRootAdaptor::identity() const { return QStringLiteral("QEP '98"); }

QString MprisRootAdaptor::desktopEntry() const { return MprisService::kDesktopEntry; }

// The same formats appear under several names, because a client that compares strings finds only
// the names listed.
QStringList MprisRootAdaptor::supportedMimeTypes() const {
  return {QStringLiteral("audio/midi"),    QStringLiteral("audio/x-midi"), QStringLiteral("audio/mid"),
          QStringLiteral("audio/x-rmi"),   QStringLiteral("audio/x-wav"),  QStringLiteral("audio/wav"),
          QStringLiteral("audio/vnd.wave")};
}

void MprisRootAdaptor::Raise() { service_->raise(); }

void MprisRootAdaptor::Quit(const QDBusMessage& call) {
  // The answer goes out first, since quitting may end the process before an automatic reply could
  // be sent.
  service_->replyNow(call);
  service_->quit();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisPlayerAdaptor::playbackStatus() const { return service_->playbackStatus(); }
QVariantMap MprisPlayerAdaptor::metadata() const { return service_->metadata(); }
qlonglong MprisPlayerAdaptor::position() const { return service_->position(); }
// The service uses the same isActive tests when it announces CanGoNext, CanGoPrevious and
// CanPause; change both places together so that a read agrees with the last signal.
bool MprisPlayerAdaptor::canGoNext() const { return service_->isActive(btNext); }
bool MprisPlayerAdaptor::canGoPrevious() const { return service_->isActive(btPrev); }
bool MprisPlayerAdaptor::canPlay() const { return service_->canPlay(); }
bool MprisPlayerAdaptor::canPause() const { return service_->isActive(btPause); }
bool MprisPlayerAdaptor::canSeek() const { return service_->canSeek(); }
double MprisPlayerAdaptor::volume() const { return service_->volume(); }
void MprisPlayerAdaptor::setVolume(double level) { service_->setVolume(level); }

// The commands from here to Previous share one route: run() picks the button from the command and
// the player's mode at that moment.
void MprisPlayerAdaptor::Play(const QDBusMessage& call) { service_->run(mpris::Command::Play, call); }
void MprisPlayerAdaptor::Pause(const QDBusMessage& call) { service_->run(mpris::Command::Pause, call); }
void MprisPlayerAdaptor::PlayPause(const QDBusMessage& call) { service_->run(mpris::Command::PlayPause, call); }
void MprisPlayerAdaptor::Stop(const QDBusMessage& call) { service_->run(mpris::Command::Stop, call); }
void MprisPlayerAdaptor::Next(const QDBusMessage& call) { service_->run(mpris::Command::Next, call); }
void MprisPlayerAdaptor::Previous(const QDBusMessage& call) { service_->run(mpris::Command::Previous, call); }

// Offset here and Position below are in microseconds; the service converts them to the player's
// milliseconds.
void MprisPlayerAdaptor::Seek(qlonglong Offset, const QDBusMessage& call) { service_->seek(Offset, call); }
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position, const QDBusMessage& call) {
  service_->setPosition(TrackId, Position, call);
}
void MprisPlayerAdaptor::OpenUri(const QString& Uri, const QDBusMessage& call) { service_->openUri(Uri, call); }

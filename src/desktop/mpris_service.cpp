/*
 * Links a media player to D-Bus in both directions. Calls come in through the two adaptors; most
 * are answered first and then acted on, while openUri answers once it knows whether the file
 * opened. The player's signals lead back out: a mode change makes the service compare its
 * properties with the last announced set and send the differences, and a jump is sent as Seeked.
 * The player and window are held in guarded pointers, so the getters return closed-player values
 * once the player is gone.
 */
#include "desktop/mpris_service.h"

#include <cmath>
#include <utility>

#include "components/application.h"
#include "components/message_box.h"
#include "desktop/mpris_adaptors.h"

const QString MprisService::kServiceName = QStringLiteral("org.mpris.MediaPlayer2.qep98");
const QString MprisService::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString MprisService::kDesktopEntry = QStringLiteral("org.example.qep98");

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

}  // namespace

MprisService* MprisService::publish(const QDBusConnection& bus, TMediaPlayer* player, QWidget* window,
                                    std::function<void()> quit, OpenFile open) {
  if (!bus.isConnected()) return nullptr;
  auto* service = new MprisService(bus, player, window, std::move(quit), std::move(open));
  // The object is in place before the name appears, so a client that sees
  // the name finds the interfaces.
  QDBusConnection registrar = bus;
  // ExportAdaptors exposes only the adaptors, not the service's own methods. The copied connection
  // shares the same bus link; it is there because registering needs a non-const object.
  if (!registrar.registerObject(kObjectPath, service, QDBusConnection::ExportAdaptors)) {
    delete service;
    return nullptr;
  }
  if (!registrar.registerService(kServiceName)) {
    // Undoes the registration above, so a taken name leaves nothing of this service on the bus.
    registrar.unregisterObject(kObjectPath);
    delete service;
    return nullptr;
  }
  // Set only after both registrations succeed: the destructor unregisters only when it is true, so
  // deleting a half-published service above touches neither name nor path.
  service->published_ = true;
  service->setParent(window);
  return service;
}

MprisService::MprisService(const QDBusConnection& bus, TMediaPlayer* player, QWidget* window,
                           std::function<void()> quit, OpenFile open)
    : bus_(bus), player_(player), window_(window), quit_(std::move(quit)), open_(std::move(open)) {
  // Not stored, because the service as parent deletes it. The player adaptor's pointer is kept so
  // that announceJump can emit its signal.
  new MprisRootAdaptor(this);
  playerAdaptor_ = new MprisPlayerAdaptor(this);
  // Records the path and counts the opening, even when the same file is opened again; both go into
  // the metadata. Nothing is announced here, so the new metadata reaches the bus with the next
  // announceChanges.
  connect(player, &TMediaPlayer::Opened, this, [this] {
    openedPath_ = player_->FileName();
    ++openings_;
  });
  connect(player, &TMediaPlayer::ModeChanged, this, &MprisService::announceChanges);
  connect(player, &TMediaPlayer::PositionJumped, this, &MprisService::announceJump);
  // The starting point for comparison: the first announcement holds only what has changed since
  // construction.
  announced_ = changingProperties();
}

MprisService::~MprisService() {
  if (!published_) return;
  bus_.unregisterService(kServiceName);
  bus_.unregisterObject(kObjectPath);
}

QString MprisService::playbackStatus() const {
  return mpris::playbackStatus(player_ ? player_->Mode() : qep::Mode::NotOpen);
}

QVariantMap MprisService::metadata() const {
  if (!player_ || !player_->IsOpen()) return {};
  return mpris::trackMetadata(openedPath_, player_->Length(), openings_);
}

qlonglong MprisService::position() const {
  if (!player_ || !player_->IsOpen()) return 0;
  // Widened before multiplying: in a 32-bit int the product would overflow past 2,147,483 ms,
  // about 36 minutes.
  return static_cast<qlonglong>(player_->Position()) * 1000;
}

bool MprisService::isActive(TMPBtnType button) const { return player_ && player_->ActiveButtons().contains(button); }

bool MprisService::canPlay() const {
  return player_ && mpris::canPlay(player_->Mode(), player_->ActiveButtons(), player_->EnabledButtons());
}

bool MprisService::canSeek() const { return player_ && player_->IsOpen(); }

double MprisService::volume() const { return player_ ? player_->Volume() : 1.0; }

void MprisService::setVolume(double level) {
  // NaN compares false with every bound, so a range check could not be relied on to catch it.
  if (!player_ || std::isnan(level)) return;
  player_->setVolume(level);
  // Sends nothing if Volume still reads the same afterwards, as when a level beyond the range is
  // clamped to the one already set.
  announceChanges();
}

void MprisService::seek(qlonglong offsetUs, const QDBusMessage& call) {
  // Replying before the checks means that an ignored seek still gets an ordinary empty answer, not
  // an error.
  replyNow(call);
  if (!canSeek() || MessageBoxShowing()) return;
  seekTo(mpris::seekTarget(position(), offsetUs, player_->Length()));
}

void MprisService::setPosition(const QDBusObjectPath& trackId, qlonglong positionUs, const QDBusMessage& call) {
  replyNow(call);
  if (!canSeek() || MessageBoxShowing()) return;
  const QVariant current = metadata().value(QStringLiteral("mpris:trackid"));
  if (trackId.path() != current.value<QDBusObjectPath>().path()) return;
  // Both ends are accepted: a 60,000 ms file takes 0 to 60,000,000. The division below drops the
  // remainder, so 1,500,999 becomes 1500 ms.
  if (positionUs < 0 || positionUs > static_cast<qlonglong>(player_->Length()) * 1000) return;
  seekTo(static_cast<int>(positionUs / 1000));
}

void MprisService::seekTo(int ms) {
  // Exceptions must not travel out into Qt's event dispatch, which does not support them; the
  // caller has its answer by now, so the application's handler reports the failure.
  try {
    player_->Seek(ms);
  } catch (...) {
    Application()->HandleException();
  }
}

void MprisService::openUri(const QString& uri, const QDBusMessage& call) {
  const QString failed = QStringLiteral("org.freedesktop.DBus.Error.Failed");
  if (!player_ || !open_) return replyError(call, failed, QStringLiteral("The player cannot open files now"));
  // As with the other commands: nothing happens behind a box that waits for
  // the user, but the caller hears so.
  if (MessageBoxShowing())
    return replyError(call, failed, QStringLiteral("The player is waiting for a message box to be closed"));
  const mpris::UriTarget target = mpris::fileFromUri(uri);
  if (target.path.isEmpty())
    return replyError(call, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), target.problem);
  // An empty string means success; any other text is the reason passed back to the caller.
  const QString problem = open_(target.path);
  if (!problem.isEmpty()) return replyError(call, failed, problem);
  // The answer covers opening only. It is sent before Press, so the caller neither waits for
  // playback to start nor hears of a failure there.
  replyNow(call);
  if (player_->ActiveButtons().contains(btPlay)) player_->Press(btPlay);
}

void MprisService::replyError(const QDBusMessage& call, const QString& name, const QString& text) {
  // Stops QtDBus from sending its automatic reply when the slot returns, which would be a second
  // answer. A caller that asked for no reply gets none.
  call.setDelayedReply(true);
  if (call.isReplyRequired()) bus_.send(call.createErrorReply(name, text));
}

void MprisService::run(mpris::Command command, const QDBusMessage& call) {
  replyNow(call);
  // While a message box waits for the user, commands from the bus do
  // nothing, as the window's own buttons can do nothing then.
  if (!player_ || MessageBoxShowing()) return;
  // The mode and active buttons are read at this moment; when no button fits the command, nothing
  // is pressed.
  if (const auto button = mpris::buttonFor(command, player_->Mode(), player_->ActiveButtons())) player_->Press(*button);
}

void MprisService::raise() {
  if (!window_) return;
  // Clears only the minimized bit, so a maximized window comes back maximized. show() then covers
  // a hidden window, raise() the stacking order and activateWindow() the focus.
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void MprisService::quit() {
  // Calling an empty std::function would throw.
  if (quit_) quit_();
}

void MprisService::replyNow(const QDBusMessage& call) {
  call.setDelayedReply(true);
  if (call.isReplyRequired()) bus_.send(call.createReply());
}

// Keys must match the adaptor's property names, since clients look values up by them. Position is
// left out: clients learn of jumps through Seeked and read the position when they need it.
QVariantMap MprisService::changingProperties() const {
  return {
      {QStringLiteral("PlaybackStatus"), playbackStatus()},
      {QStringLiteral("Metadata"), metadata()},
      {QStringLiteral("CanPlay"), canPlay()},
      {QStringLiteral("CanPause"), isActive(btPause)},
      {QStringLiteral("CanGoNext"), isActive(btNext)},
      {QStringLiteral("CanGoPrevious"), isActive(btPrev)},
      {QStringLiteral("CanSeek"), canSeek()},
      {QStringLiteral("Volume"), volume()},
  };
}

void MprisService::announceChanges() {
  const QVariantMap now = changingProperties();
  QVariantMap changed;
  // The key set is the same each time, so walking the new map finds every difference. If only the
  // volume goes from 1.0 to 0.5, the signal carries Volume alone.
  for (auto it = now.cbegin(); it != now.cend(); ++it)
    if (announced_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  announced_ = now;
  if (changed.isEmpty()) return;
  QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  // PropertiesChanged takes the interface, the changed values and a list of names sent without
  // values; the last is empty because each change carries its value.
  signal << kPlayerInterface << changed << QStringList();
  bus_.send(signal);
}

// Sends the position as read now, in microseconds, so the player must already have moved when
// PositionJumped arrives.
void MprisService::announceJump() { emit playerAdaptor_->Seeked(position()); }

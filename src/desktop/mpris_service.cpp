#include "desktop/mpris_service.h"

#include <utility>

#include "components/message_box.h"
#include "desktop/mpris_adaptors.h"

const QString MprisService::kServiceName = QStringLiteral("org.mpris.MediaPlayer2.qep98");
const QString MprisService::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

}  // namespace

MprisService* MprisService::publish(const QDBusConnection& bus, TMediaPlayer* player, QWidget* window,
                                    std::function<void()> quit) {
  if (!bus.isConnected()) return nullptr;
  auto* service = new MprisService(bus, player, window, std::move(quit));
  // The object is in place before the name appears, so a client that sees
  // the name finds the interfaces.
  QDBusConnection registrar = bus;
  if (!registrar.registerObject(kObjectPath, service, QDBusConnection::ExportAdaptors)) {
    delete service;
    return nullptr;
  }
  if (!registrar.registerService(kServiceName)) {
    registrar.unregisterObject(kObjectPath);
    delete service;
    return nullptr;
  }
  service->published_ = true;
  service->setParent(window);
  return service;
}

MprisService::MprisService(const QDBusConnection& bus, TMediaPlayer* player, QWidget* window,
                           std::function<void()> quit)
    : bus_(bus), player_(player), window_(window), quit_(std::move(quit)) {
  new MprisRootAdaptor(this);
  playerAdaptor_ = new MprisPlayerAdaptor(this);
  connect(player, &TMediaPlayer::Opened, this, [this] {
    openedPath_ = player_->FileName();
    ++openings_;
  });
  connect(player, &TMediaPlayer::ModeChanged, this, &MprisService::announceChanges);
  connect(player, &TMediaPlayer::PositionJumped, this, &MprisService::announceJump);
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
  return static_cast<qlonglong>(player_->Position()) * 1000;
}

bool MprisService::isActive(TMPBtnType button) const { return player_ && player_->ActiveButtons().contains(button); }

bool MprisService::canPlay() const {
  return player_ && mpris::canPlay(player_->Mode(), player_->ActiveButtons(), player_->EnabledButtons());
}

void MprisService::run(mpris::Command command, const QDBusMessage& call) {
  replyNow(call);
  // While a message box waits for the user, commands from the bus do
  // nothing, as the window's own buttons can do nothing then.
  if (!player_ || MessageBoxShowing()) return;
  if (const auto button = mpris::buttonFor(command, player_->Mode(), player_->ActiveButtons())) player_->Press(*button);
}

void MprisService::raise() {
  if (!window_) return;
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void MprisService::quit() {
  if (quit_) quit_();
}

void MprisService::replyNow(const QDBusMessage& call) {
  call.setDelayedReply(true);
  if (call.isReplyRequired()) bus_.send(call.createReply());
}

QVariantMap MprisService::changingProperties() const {
  return {
      {QStringLiteral("PlaybackStatus"), playbackStatus()},
      {QStringLiteral("Metadata"), metadata()},
      {QStringLiteral("CanPlay"), canPlay()},
      {QStringLiteral("CanPause"), isActive(btPause)},
      {QStringLiteral("CanGoNext"), isActive(btNext)},
      {QStringLiteral("CanGoPrevious"), isActive(btPrev)},
  };
}

void MprisService::announceChanges() {
  const QVariantMap now = changingProperties();
  QVariantMap changed;
  for (auto it = now.cbegin(); it != now.cend(); ++it)
    if (announced_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  announced_ = now;
  if (changed.isEmpty()) return;
  QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  signal << kPlayerInterface << changed << QStringList();
  bus_.send(signal);
}

void MprisService::announceJump() { emit playerAdaptor_->Seeked(position()); }

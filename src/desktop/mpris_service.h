#pragma once

// The player on the session bus: media keys, the lock screen and the
// desktop's sound menu reach the media control through MPRIS. The service
// owns org.mpris.MediaPlayer2.qep98 and serves /org/mpris/MediaPlayer2 on
// the window's thread. A bus command presses the matching media-control
// button, as Space on that button would, so the control's click handler sees
// it first; every change of the control's mode, by any route, is announced
// with PropertiesChanged. OpenUri opens a local file through the window, as
// its Open command would but answering a failure to the caller rather than
// in a box, and plays it; Seek and SetPosition move playback and Volume sets
// the level heard.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>

#include "components/media_player.h"
#include "desktop/mpris_state.h"

class MprisPlayerAdaptor;

class MprisService : public QObject {
  Q_OBJECT

 public:
  static const QString kServiceName;
  static const QString kObjectPath;
  // The desktop entry's name without ".desktop", which Qt tells the window
  // system too.
  static const QString kDesktopEntry;

  // Opens a file in the window without a box; returns why it could not, or
  // nothing once it is open.
  using OpenFile = std::function<QString(const QString& path)>;

  // Publishes `player` on `bus`, with `window` raised by Raise, `quit` run
  // by Quit and `open` opening what OpenUri names. Returns the service, a
  // child of `window`; or null, with nothing registered, when the bus is not
  // connected or the name is taken.
  static MprisService* publish(const QDBusConnection& bus, TMediaPlayer* player, QWidget* window,
                               std::function<void()> quit, OpenFile open);
  ~MprisService() override;

  // What the interfaces show and do.
  QString playbackStatus() const;
  QVariantMap metadata() const;
  qlonglong position() const;  // microseconds
  bool isActive(TMPBtnType button) const;
  bool canPlay() const;
  bool canSeek() const;
  double volume() const;
  void setVolume(double level);
  // Answers the call at once, then presses the command's button if the
  // media control would act on it; a failure goes to the error box, which
  // the caller does not wait for.
  void run(mpris::Command command, const QDBusMessage& call);
  // Answer the call at once, then move playback while a file is open; a
  // position past the end or for another track is ignored, as MPRIS asks.
  void seek(qlonglong offsetUs, const QDBusMessage& call);
  void setPosition(const QDBusObjectPath& trackId, qlonglong positionUs, const QDBusMessage& call);
  // Answers an error for a URI that names no local file or a file that
  // cannot be opened; otherwise answers, then plays the file.
  void openUri(const QString& uri, const QDBusMessage& call);
  void raise();
  void quit();
  // Sends the call's empty reply now rather than when the handler returns.
  void replyNow(const QDBusMessage& call);

 private:
  MprisService(const QDBusConnection& bus, TMediaPlayer* player, QWidget* window, std::function<void()> quit,
               OpenFile open);
  void seekTo(int ms);
  void replyError(const QDBusMessage& call, const QString& name, const QString& text);

  // The player's properties that change with the media control, by name.
  QVariantMap changingProperties() const;
  void announceChanges();
  void announceJump();

  QDBusConnection bus_;
  QPointer<TMediaPlayer> player_;
  QPointer<QWidget> window_;
  std::function<void()> quit_;
  OpenFile open_;
  MprisPlayerAdaptor* playerAdaptor_ = nullptr;
  QString openedPath_;  // the file the media control opened last
  quint64 openings_ = 0;
  QVariantMap announced_;
  bool published_ = false;
};

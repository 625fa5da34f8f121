#pragma once

// The two MPRIS interfaces on /org/mpris/MediaPlayer2: the root
// (org.mpris.MediaPlayer2) and the player (org.mpris.MediaPlayer2.Player).
// They only translate; the service behind them holds the media control.

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

class MprisService;

class MprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ canQuit)
  Q_PROPERTY(bool CanRaise READ canRaise)
  Q_PROPERTY(bool HasTrackList READ hasTrackList)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

 public:
  explicit MprisRootAdaptor(MprisService* service);

  bool canQuit() const { return true; }
  bool canRaise() const { return true; }
  bool hasTrackList() const { return false; }
  QString identity() const;
  QString desktopEntry() const;
  // OpenUri takes local files only.
  QStringList supportedUriSchemes() const { return {QStringLiteral("file")}; }
  QStringList supportedMimeTypes() const;

 public slots:
  void Raise();
  void Quit(const QDBusMessage& call);

 private:
  MprisService* service_;
};

class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(double Rate READ rate WRITE setRate)
  Q_PROPERTY(double MinimumRate READ rate)
  Q_PROPERTY(double MaximumRate READ rate)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(double Volume READ volume WRITE setVolume)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(bool CanGoNext READ canGoNext)
  Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
  Q_PROPERTY(bool CanPlay READ canPlay)
  Q_PROPERTY(bool CanPause READ canPause)
  Q_PROPERTY(bool CanSeek READ canSeek)
  Q_PROPERTY(bool CanControl READ canControl)

 public:
  explicit MprisPlayerAdaptor(MprisService* service);

  QString playbackStatus() const;
  // The player plays at its own speed only: Rate stays 1, which MPRIS
  // clients may always set.
  double rate() const { return 1.0; }
  void setRate(double) {}
  // What is heard, 0 to 1, for this run; a client's new level is clamped
  // into that range and announced.
  double volume() const;
  void setVolume(double level);
  QVariantMap metadata() const;
  qlonglong position() const;
  bool canGoNext() const;
  bool canGoPrevious() const;
  bool canPlay() const;
  bool canPause() const;
  // While a file is open.
  bool canSeek() const;
  bool canControl() const { return true; }

 public slots:
  void Play(const QDBusMessage& call);
  void Pause(const QDBusMessage& call);
  void PlayPause(const QDBusMessage& call);
  void Stop(const QDBusMessage& call);
  void Next(const QDBusMessage& call);
  void Previous(const QDBusMessage& call);
  void Seek(qlonglong Offset, const QDBusMessage& call);
  void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position, const QDBusMessage& call);
  void OpenUri(const QString& Uri, const QDBusMessage& call);

 signals:
  void Seeked(qlonglong Position);

 private:
  MprisService* service_;
};

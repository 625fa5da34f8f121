#include "desktop/mpris_state.h"

#include <QDBusObjectPath>
#include <QFileInfo>
#include <QUrl>

namespace mpris {

std::optional<TMPBtnType> buttonFor(Command command, qep::Mode mode, TButtonSet active) {
  TMPBtnType button = btPlay;
  switch (command) {
    case Command::Play: button = btPlay; break;
    case Command::Pause:
      // The Pause button resumes a paused device; a bus Pause leaves it be.
      if (mode != qep::Mode::Playing) return std::nullopt;
      button = btPause;
      break;
    case Command::PlayPause: button = mode == qep::Mode::Playing ? btPause : btPlay; break;
    case Command::Stop: button = btStop; break;
    case Command::Next: button = btNext; break;
    case Command::Previous: button = btPrev; break;
  }
  if (!active.contains(button)) return std::nullopt;
  return button;
}

bool canPlay(qep::Mode mode, TButtonSet active, TButtonSet enabled) {
  return active.contains(btPlay) || (mode == qep::Mode::Playing && enabled.contains(btPlay));
}

QString playbackStatus(qep::Mode mode) {
  switch (mode) {
    case qep::Mode::Playing: return QStringLiteral("Playing");
    case qep::Mode::Paused: return QStringLiteral("Paused");
    case qep::Mode::NotOpen:
    case qep::Mode::Stopped: break;
  }
  return QStringLiteral("Stopped");
}

QVariantMap trackMetadata(const QString& path, int lengthMs, quint64 opening) {
  const QFileInfo file(path);
  QVariantMap metadata;
  metadata.insert(QStringLiteral("mpris:trackid"),
                  QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/qep98/track/%1").arg(opening))));
  metadata.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(lengthMs) * 1000);
  metadata.insert(QStringLiteral("xesam:title"), file.fileName());
  metadata.insert(QStringLiteral("xesam:url"),
                  QString::fromLatin1(QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded()));
  return metadata;
}

}  // namespace mpris

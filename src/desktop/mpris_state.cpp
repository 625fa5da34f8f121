/*
 * Translates both ways between the media control and MPRIS: bus commands, URIs and seek offsets
 * become a button, a path or a position, while mode and file details become status text and
 * metadata. Nothing is kept between calls, so the caller passes the current mode, button sets and
 * position each time. A request that cannot be met comes back as an empty optional or a filled
 * problem text.
 */
#include "desktop/mpris_state.h"

#include <QDBusObjectPath>
#include <QFileInfo>
#include <QUrl>
#include <climits>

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
  // The check covers the button chosen above, not the command: PlayPause while playing yields
  // nothing if btPause is inactive, even when btPlay is active.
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
  // Widened before multiplying: one hour is 3,600,000 ms, and its 3,600,000,000 microseconds would
  // overflow a 32-bit int.
  metadata.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(lengthMs) * 1000);
  metadata.insert(QStringLiteral("xesam:title"), file.fileName());
  metadata.insert(QStringLiteral("xesam:url"),
                  QString::fromLatin1(QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded()));
  return metadata;
}

UriTarget fileFromUri(const QString& uri) {
  const auto refused = [](const QString& why) { return UriTarget{QString(), why}; };
  // Tolerant of what clients send unencoded, spaces above all.
  const QUrl url(uri, QUrl::TolerantMode);
  if (uri.isEmpty() || !url.isValid()) return refused(QStringLiteral("\"%1\" is not a valid URI").arg(uri));
  if (url.scheme() != QLatin1String("file"))
    return refused(QStringLiteral("Only file:// URIs can be opened, not \"%1\"").arg(uri));
  if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
    return refused(QStringLiteral("\"%1\" names a file on another host").arg(uri));
  if (url.hasQuery() || url.hasFragment())
    return refused(QStringLiteral("\"%1\" has a query or a fragment; a file URI has neither").arg(uri));
  // Decoded before the checks below, so that an encoded NUL (%00) is caught as the character it
  // stands for.
  const QString path = url.path(QUrl::FullyDecoded);
  if (!path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/')))
    return refused(QStringLiteral("\"%1\" does not name a file").arg(uri));
  if (path.contains(QChar(0))) return refused(QStringLiteral("\"%1\" holds a NUL character").arg(uri));
  for (const QString& segment : path.split(QLatin1Char('/')))
    if (segment == QLatin1String(".") || segment == QLatin1String(".."))
      return refused(QStringLiteral("\"%1\" holds a \".\" or \"..\" segment").arg(uri));
  return UriTarget{path, QString()};
}

int seekTarget(qlonglong positionUs, qlonglong offsetUs, int lengthMs) {
  // Saturating, so that an offset near the limits of 64 bits cannot wrap.
  qlonglong target = 0;
  // A sum overflows only when both operands share a sign, so the offset's sign tells the
  // direction: forwards ends at the file's end, backwards at 0.
  if (__builtin_add_overflow(positionUs, offsetUs, &target)) target = offsetUs > 0 ? LLONG_MAX : 0;
  const qlonglong ms = target / 1000;
  if (ms <= 0) return 0;
  // Compared in 64 bits before narrowing, so the cast always fits. From 5,000,000 with offset
  // 2,500,000, ms is 7500; a 7000 ms file gives 7000.
  return ms >= lengthMs ? lengthMs : static_cast<int>(ms);
}

}  // namespace mpris

#pragma once

// What the player shows on the session bus (MPRIS), worked out from the
// media control's state: the button a bus command presses, the playback
// status and the metadata of the open file. Pure functions, apart from the
// bus code, so tests can reach them.

#include <QString>
#include <QVariantMap>
#include <optional>

#include "components/media_buttons.h"
#include "media_engine.h"

namespace mpris {

enum class Command { Play, Pause, PlayPause, Stop, Next, Previous };

// The media-control button a command presses in `mode`, given the buttons
// the control lets act now; nothing when the control would not act on it.
// Pause only pauses and Play only plays (a paused player resumes with
// Play), as MPRIS clients expect.
std::optional<TMPBtnType> buttonFor(Command command, qep::Mode mode, TButtonSet active);

// Whether Play and PlayPause can start playback (CanPlay): while Play is
// among the buttons the control lets act, and also while playing, since
// MPRIS clients read it as "there is something to play" and send no Stop or
// PlayPause without it. `enabled` is the control's EnabledButtons.
bool canPlay(qep::Mode mode, TButtonSet active, TButtonSet enabled);

// "Playing", "Paused" or "Stopped"; a player with no file is stopped.
QString playbackStatus(qep::Mode mode);

// The metadata of an open file: its track id (one per opening, `opening`
// counting them), its length in microseconds, its name without the folder
// as the title, and its file:// URL, percent-encoded.
QVariantMap trackMetadata(const QString& path, int lengthMs, quint64 opening);

// The file a client asks for by URI: its path, or why the URI names none.
struct UriTarget {
  QString path;     // absolute, percent-decoded; empty when refused
  QString problem;  // why it was refused
};

// The local file a file:// URI names (percent-encoded, host empty or
// "localhost"). Any other scheme, a relative URI, a query, a fragment, a
// "." or ".." segment, a NUL or a name ending in "/" is refused: the player
// opens only the very file named.
UriTarget fileFromUri(const QString& uri);

// Where a seek by `offsetUs` from `positionUs` lands, in milliseconds, for a
// file `lengthMs` long: never before the start, and at the end (which stops
// playback, as Next does) past it.
int seekTarget(qlonglong positionUs, qlonglong offsetUs, int lengthMs);

}  // namespace mpris

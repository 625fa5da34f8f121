#pragma once

// What a window tells an X11 window manager beyond what Qt tells it: the
// Motif hints that choose its title-bar boxes and what the user may do to
// it, and whether it has a task-bar entry of its own; and what the window
// manager says of the frame it puts around a window. Elsewhere nothing is
// sent.

#include <QMargins>
#include <QtGlobal>
#include <chrono>
#include <optional>

class QWidget;

namespace vcl {

// _MOTIF_WM_HINTS, five 32-bit fields as window managers read them.
struct MotifHints {
  enum Flags : quint32 { kFunctions = 1u << 0, kDecorations = 1u << 1 };
  enum Functions : quint32 {
    kResize = 1u << 1,
    kMove = 1u << 2,
    kMinimize = 1u << 3,
    kMaximize = 1u << 4,
    kClose = 1u << 5,
  };
  enum Decorations : quint32 {
    kBorder = 1u << 1,
    kResizeHandle = 1u << 2,
    kTitle = 1u << 3,
    kMenu = 1u << 4,
    kMinimizeBox = 1u << 5,
    kMaximizeBox = 1u << 6,
  };

  quint32 flags = 0;
  quint32 functions = 0;
  quint32 decorations = 0;
  qint32 inputMode = 0;
  quint32 status = 0;
};

// The hints of a fixed-size window with a title bar: the system menu brings
// the menu and the close box, and each box its function. Nobody resizes it.
MotifHints fixedWindowHints(bool systemMenu, bool minimize, bool maximize);

// Sets the hints on a created top-level window; window managers read them
// when the window is mapped.
void setMotifHints(QWidget* window, const MotifHints& hints);

// Keeps a top-level window that is about to be shown off the task bar.
void skipTaskBar(QWidget* window);

// _NET_FRAME_EXTENTS (left, right, top, bottom, in the display's pixels) as
// margins in the window's own units, each rounded up to a whole unit.
QMargins frameExtentsInUnits(const QMargins& devicePixels, qreal devicePixelRatio);

// The frame the window manager puts around a created top-level window, in
// the window's units: the one it declares once it has framed the window,
// and before that the one it says it will put there (asked with
// _NET_REQUEST_FRAME_EXTENTS, its answer awaited for up to `wait`). None
// without an answer, or off X11. The window's hints are set by then, since
// the frame depends on them.
std::optional<QMargins> frameExtents(QWidget* window, std::chrono::milliseconds wait);

}  // namespace vcl

#include "components/window_manager_hints.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vcl {

MotifHints fixedWindowHints(bool systemMenu, bool minimize, bool maximize) {
  MotifHints hints;
  hints.flags = MotifHints::kFunctions | MotifHints::kDecorations;
  hints.functions = MotifHints::kMove;
  hints.decorations = MotifHints::kBorder | MotifHints::kTitle;
  if (systemMenu) {
    hints.functions |= MotifHints::kClose;
    hints.decorations |= MotifHints::kMenu;
  }
  if (minimize) {
    hints.functions |= MotifHints::kMinimize;
    hints.decorations |= MotifHints::kMinimizeBox;
  }
  if (maximize) {
    hints.functions |= MotifHints::kMaximize;
    hints.decorations |= MotifHints::kMaximizeBox;
  }
  return hints;
}

namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// The X11 connection and window of a created top-level window; none on
// other desktops.
struct X11Window {
  xcb_connection_t* connection = nullptr;
  xcb_window_t window = 0;
};

X11Window x11Window(QWidget* widget) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || !widget->isWindow() || !widget->testAttribute(Qt::WA_WState_Created)) return {};
  return {x11->connection(), static_cast<xcb_window_t>(widget->winId())};
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

void setMotifHints(QWidget* window, const MotifHints& hints) {
  const X11Window x = x11Window(window);
  if (x.connection == nullptr) return;
  const xcb_atom_t motif = atom(x.connection, "_MOTIF_WM_HINTS");
  xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, x.window, motif, motif, 32, 5, &hints);
  xcb_flush(x.connection);
}

void skipTaskBar(QWidget* window) {
  const X11Window x = x11Window(window);
  if (x.connection == nullptr) return;
  // Qt adds its own states to the window's _NET_WM_STATE as it maps it and
  // keeps ours; the window manager drops the list whenever the window is
  // hidden, so this goes before every showing.
  const xcb_atom_t state = atom(x.connection, "_NET_WM_STATE");
  const xcb_atom_t skip = atom(x.connection, "_NET_WM_STATE_SKIP_TASKBAR");
  std::vector<xcb_atom_t> states;
  const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      x.connection, xcb_get_property(x.connection, 0, x.window, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
  if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    states.assign(atoms, atoms + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t));
  }
  for (xcb_atom_t s : states)
    if (s == skip) return;
  states.push_back(skip);
  xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, x.window, state, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
  xcb_flush(x.connection);
}

}  // namespace vcl

/*
 * Reads and writes X11 window properties through xcb on the connection Qt already has. Functions
 * that take a widget first ask x11Window for its connection and window id, and give up when there
 * is none. Writes replace a whole property and then flush; reads check the type and format of the
 * reply before using its values. The frame query looks at the window's property first, and only if
 * that is absent sends a request to the window manager and polls the same property until a
 * deadline.
 */
#include "components/window_manager_hints.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace vcl {

// With a system menu and a minimize box but no maximize box, functions is 4 + 32 + 8 = 44 and
// decorations is 2 + 8 + 16 + 32 = 58. kResize and kResizeHandle are never set.
MotifHints fixedWindowHints(bool systemMenu, bool minimize, bool maximize) {
  MotifHints hints;
  // These bits mark the functions and decorations fields as valid; a window manager disregards a
  // field whose bit is clear.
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

// xcb allocates replies with malloc, so they must go back through free, not delete.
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
  // The created flag is tested before winId(), which would otherwise create the native window as a
  // side effect.
  if (x11 == nullptr || !widget->isWindow() || !widget->testAttribute(Qt::WA_WState_Created)) return {};
  return {x11->connection(), static_cast<xcb_window_t>(widget->winId())};
}

// The 0 asks the server to create a missing atom, so XCB_ATOM_NONE comes back only when the
// request itself fails. Each call waits for a round trip to the server.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t rootOf(xcb_connection_t* connection) {
  return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// A property of 32-bit values; empty when it is not there.
std::vector<quint32> cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                               xcb_atom_t type) {
  const ReplyPtr<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr));
  // On a type mismatch the server answers with the real type and no data, so that case ends here
  // too. The format check is what permits reading the bytes as 32-bit values.
  if (!reply || reply->format != 32 || reply->type != type) return {};
  const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: four frame extents arrive as 16 bytes and give 4 values. The request's
  // limit of 1024 counts 32-bit units.
  return std::vector<quint32>(values, values + xcb_get_property_value_length(reply.get()) / sizeof(quint32));
}

}  // namespace

void setMotifHints(QWidget* window, const MotifHints& hints) {
  const X11Window x = x11Window(window);
  if (x.connection == nullptr) return;
  const xcb_atom_t motif = atom(x.connection, "_MOTIF_WM_HINTS");
  // The struct is sent as raw memory, 5 being its number of 32-bit fields, so their order, size
  // and count in MotifHints must stay as they are. The property's type is the same atom as its
  // name.
  xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, x.window, motif, motif, 32, 5, &hints);
  // xcb queues requests; without the flush the change could stay in the buffer past the moment the
  // window is mapped.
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
  // The property is replaced as a whole below, so the states already there are collected first and
  // written back with the new one.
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

QMargins frameExtentsInUnits(const QMargins& devicePixels, qreal devicePixelRatio) {
  const auto units = [devicePixelRatio](int pixels) {
    // Subtracting 1e-9 keeps a quotient that lands a hair above a whole number from gaining a
    // unit: 30 pixels at 1.25 stay 24, while 5 pixels at 1.5 (3.33) become 4.
    return static_cast<int>(std::ceil(pixels / devicePixelRatio - 1e-9));
  };
  return {units(devicePixels.left()), units(devicePixels.top()), units(devicePixels.right()),
          units(devicePixels.bottom())};
}

// Blocks the calling thread while it polls, for about `wait` at most plus the server round trips.
std::optional<QMargins> frameExtents(QWidget* window, std::chrono::milliseconds wait) {
  const X11Window x = x11Window(window);
  if (x.connection == nullptr) return std::nullopt;
  const xcb_atom_t extents = atom(x.connection, "_NET_FRAME_EXTENTS");
  const auto declared = [&]() -> std::optional<QMargins> {
    const std::vector<quint32> v = cardinals(x.connection, x.window, extents, XCB_ATOM_CARDINAL);
    // Anything but exactly four values counts as not declared, including the empty result for a
    // missing property.
    if (v.size() != 4) return std::nullopt;
    // left, right, top, bottom
    const QMargins pixels(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                          static_cast<int>(v[3]));
    return frameExtentsInUnits(pixels, window->devicePixelRatioF());
  };
  if (std::optional<QMargins> known = declared()) return known;

  // Only a window manager that lists the request answers it.
  const xcb_atom_t request = atom(x.connection, "_NET_REQUEST_FRAME_EXTENTS");
  const std::vector<quint32> supported =
      cardinals(x.connection, rootOf(x.connection), atom(x.connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
  // A missing _NET_SUPPORTED reads as an empty list, so this returns at once instead of waiting
  // for an answer that will not come.
  if (request == XCB_ATOM_NONE || std::find(supported.begin(), supported.end(), request) == supported.end())
    return std::nullopt;
  xcb_client_message_event_t message = {};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = x.window;
  message.type = request;
  // The message names the window in question but is sent to the root, where these two masks
  // deliver it to the window manager.
  xcb_send_event(x.connection, 0, rootOf(x.connection),
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(x.connection);
  // The answer is a property the window manager sets on the window. Qt reads
  // the connection's events on a thread of its own, so this asks for the
  // property rather than waiting for its change.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Testing the deadline last means the property is read at least once, even with a `wait` of
  // zero.
  do {
    if (std::optional<QMargins> answer = declared()) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

}  // namespace vcl

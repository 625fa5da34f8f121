// The two windows on a real X desktop, under a window manager of the test's
// own: what they ask of the window manager, their task-bar entries and
// icons, where the About window and the message boxes stand once framed
// (the user sees the frame, so centred means centred frame and all), the
// Open dialog's frame on the screen, and how About comes back from being
// minimised.

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "IFMIDI.h"
#include "QEPlay.h"
#include "about.h"
#include "backends/linked_backends.h"
#include "components/application.h"
#include "fixtures.h"
#include "main_window.h"
#include "modal.h"
#include "x_desktop_test_main.h"
#include "x_session.h"

namespace {

constexpr quint32 kIconicState = 3;
constexpr quint32 kNormalState = 1;

xcb_connection_t* connection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

xcb_atom_t atom(const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection(), xcb_intern_atom(connection(), 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
  const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return found;
}

// A window property of 32-bit values, as the window manager reads it.
QList<quint32> x11Property(xcb_window_t window, const char* name) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection(), xcb_get_property(connection(), 0, window, atom(name), XCB_ATOM_ANY, 0, 1 << 16), nullptr);
  QList<quint32> values;
  if (reply != nullptr && reply->format == 32) {
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
    values = QList<quint32>(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

QList<quint32> x11Property(const QWidget* window, const char* name) {
  return x11Property(static_cast<xcb_window_t>(window->winId()), name);
}

QList<quint32> rootProperty(const char* name) {
  return x11Property(xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root, name);
}

// Asks the window manager to activate a window as a pager or task bar
// does for the user (_NET_ACTIVE_WINDOW from source 2).
void activateAsPager(const QWidget* window) {
  xcb_client_message_event_t message = {};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window->winId());
  message.type = atom("_NET_ACTIVE_WINDOW");
  message.data.data32[0] = 2;
  message.data.data32[1] = XCB_CURRENT_TIME;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
  xcb_send_event(connection(), 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection());
}

// The frame the window manager has put around a window, as the X server and
// the window manager say it is now: the client area's place on the root
// window, grown by the frame extents the window manager declares
// (_NET_FRAME_EXTENTS). Invalid until the window manager manages the window
// (WM_STATE Normal) and has declared them. Qt's own frameGeometry() is read
// once when a window moves and keeps whatever the frame was then, which on a
// busy machine can be before the window manager framed the window.
QRect managedFrame(const QWidget* window) {
  const auto id = static_cast<xcb_window_t>(window->winId());
  const QList<quint32> extents = x11Property(id, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
  if (x11Property(id, "WM_STATE").value(0) != kNormalState || extents.size() != 4) return {};
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
  xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), id), nullptr);
  xcb_translate_coordinates_reply_t* place =
      xcb_translate_coordinates_reply(connection(), xcb_translate_coordinates(connection(), id, root, 0, 0), nullptr);
  QRect frame;
  if (size != nullptr && place != nullptr) {
    frame = QRect(place->dst_x, place->dst_y, size->width, size->height)
                .adjusted(-static_cast<int>(extents[0]), -static_cast<int>(extents[2]), static_cast<int>(extents[1]),
                          static_cast<int>(extents[3]));
  }
  std::free(size);
  std::free(place);
  return frame;
}

// Whether a frame stands centred on a screen, to the pixel that an odd
// difference in size leaves over.
bool centredOn(const QRect& frame, const QRect& screen) {
  const QPoint off = frame.center() - screen.center();
  return frame.isValid() && std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
}

// The share of the pixels in which two images of a size differ by more
// than a little in any colour; all of them when the sizes differ.
double differingShare(const QImage& a, const QImage& b) {
  if (a.isNull() || a.size() != b.size()) return 1.0;
  qint64 differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      const int most =
          std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
      differing += most > 16 ? 1 : 0;
    }
  }
  return static_cast<double>(differing) / (qint64{a.width()} * a.height());
}

QString describe(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

class TestWindowManager : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(qep::test::showTheProgramsWindows()); }

  void aMessageBoxIsDrawnOnItsFirstShowing() {
    // The first box the program shows, as the X server has it on the
    // screen, against what the box draws (run at a desktop scale of 2 too).
    // A window the X server shows before anything is drawn in it keeps what
    // was there before: black on an empty desktop.
    qep::test::TempDir dir;
    qep::test::writeBytes(dir.path("broken.wav"), {'n', 'o', 't'});
    fRAVadave->activateWindow();
    double differing = 1.0;
    whenModal<QMessageBox>([&](QMessageBox* box) {
      static_cast<void>(QTest::qWaitFor([&] {
        const QRect area = box->geometry();
        const QImage shown = box->screen()
                                 ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const QImage drawn = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        differing = differingShare(shown, drawn);
        return differing < 0.02;
      }));
      box->button(QMessageBox::Ok)->click();
    });
    showMessageBox(*fRAVadave, QStringLiteral("Could not open file"), QString::fromStdString(dir.path("broken.wav")));
    QVERIFY2(differing < 0.02, qPrintable(QStringLiteral("%1 % of the box not as drawn").arg(differing * 100)));
  }

  void aboutShowsFirstCentredWithItsFrame() {
    fRAVadave->sbAboutClick();
    QVERIFY(QTest::qWaitForWindowExposed(AboutBox));
    const QRect screen = AboutBox->screen()->geometry();
    // The window manager frames the window first and may move it after.
    QRect frame;
    const auto centred = [&] {
      frame = managedFrame(AboutBox);
      return frame.isValid() &&
             frame.topLeft() == QPoint((screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / 2);
    };
    QVERIFY2(QTest::qWaitFor(centred),
             qPrintable(QStringLiteral("frame at %1 on a screen of %2").arg(describe(frame), describe(screen))));
  }

  void messageBoxesStandCentredWithTheirFrames_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("the panel's warning") << "Could not open file";
    QTest::newRow("the application's error box") << "No MCI device open.";
  }
  void messageBoxesStandCentredWithTheirFrames() {
    QFETCH(QString, text);
    AboutBox->hide();
    qep::test::TempDir dir;
    qep::test::writeBytes(dir.path("broken.wav"), {'n', 'o', 't'});
    fRAVadave->move(0, 0);  // centred over the window would be elsewhere
    fRAVadave->activateWindow();
    QTRY_VERIFY(fRAVadave->isActiveWindow());
    QRect frame;
    QRect screen;
    QString shownText;
    whenModal<QMessageBox>([&](QMessageBox* box) {
      screen = box->screen()->geometry();
      // The window manager frames the box first and may move it after.
      static_cast<void>(QTest::qWaitFor([&] {
        frame = managedFrame(box);
        return centredOn(frame, screen);
      }));
      shownText = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    showMessageBox(*fRAVadave, text, QString::fromStdString(dir.path("broken.wav")));
    QCOMPARE(shownText, text);
    QVERIFY2(frame.isValid(), "the box was never framed");
    QVERIFY2(centredOn(frame, screen),
             qPrintable(QStringLiteral("frame at %1 on a screen of %2").arg(describe(frame), describe(screen))));
  }

  void theOpenDialogsFrameStaysOnTheScreen() {
    // Run at a desktop scale of 2 on a screen of 1280 x 800 too, where Qt's
    // own size for the dialog is taller than the screen. The dialog can be
    // resized, and openbox gives it a thicker frame than the main window's.
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data;
    const QRect screen(0, 0, root->width_in_pixels, root->height_in_pixels);
    QRect frame;
    QRect last;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
      // Framed, and left where it is: the window manager may move it after.
      static_cast<void>(QTest::qWaitFor([&] {
        last = std::exchange(frame, managedFrame(dialog));
        return frame.isValid() && frame == last;
      }));
      dialog->reject();
    });
    fRAVadave->OpenDialog1->Execute();
    QVERIFY2(frame.isValid(), "the dialog was never framed");
    QVERIFY2(screen.contains(frame),
             qPrintable(QStringLiteral("frame at %1 on a screen of %2").arg(describe(frame), describe(screen))));
  }

  void motifHints_data() {
    QTest::addColumn<bool>("about");
    QTest::addColumn<QList<quint32>>("hints");  // flags, functions, decorations, input mode, status
    // Functions: move 4, minimise 8, close 32. Decorations: border 2,
    // title 8, window menu 16, minimise box 32. Nobody resizes either.
    QTest::newRow("main window") << false << QList<quint32>{3, 4 | 8 | 32, 2 | 8 | 16 | 32, 0, 0};
    QTest::newRow("About window") << true << QList<quint32>{3, 4, 2 | 8, 0, 0};
  }
  void motifHints() {
    QFETCH(bool, about);
    QFETCH(QList<quint32>, hints);
    QWidget* window = about ? static_cast<QWidget*>(AboutBox) : fRAVadave;
    AboutBox->Show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(x11Property(window, "_MOTIF_WM_HINTS"), hints);
  }

  void onlyTheMainWindowIsOnTheTaskBar_data() {
    QTest::addColumn<bool>("about");
    QTest::addColumn<bool>("onTaskBar");
    QTest::newRow("main window") << false << true;
    QTest::newRow("About window") << true << false;
  }
  void onlyTheMainWindowIsOnTheTaskBar() {
    QFETCH(bool, about);
    QFETCH(bool, onTaskBar);
    QWidget* window = about ? static_cast<QWidget*>(AboutBox) : fRAVadave;
    // Shown anew: the window manager forgets a hidden window's states.
    AboutBox->hide();
    QTRY_VERIFY(!rootProperty("_NET_CLIENT_LIST").contains(static_cast<quint32>(AboutBox->winId())));
    AboutBox->Show();
    QVERIFY(QTest::qWaitForWindowExposed(AboutBox));
    // Managed again before anything hides it: a window withdrawn while the
    // window manager is still taking it on can stay on the screen.
    QTRY_COMPARE(x11Property(AboutBox, "WM_STATE").value(0), kNormalState);
    const QList<quint32> states = x11Property(window, "_NET_WM_STATE");
    QCOMPARE(!states.contains(atom("_NET_WM_STATE_SKIP_TASKBAR")), onTaskBar);
    // Neither is kept above the other.
    QVERIFY(!states.contains(atom("_NET_WM_STATE_ABOVE")));
    QVERIFY(x11Property(window, "WM_TRANSIENT_FOR").isEmpty());
  }

  void theMainWindowCanComeAboveTheAboutWindow() {
    AboutBox->Show();
    const auto stackIndex = [](const QWidget* w) {
      return rootProperty("_NET_CLIENT_LIST_STACKING").indexOf(static_cast<quint32>(w->winId()));
    };
    // Active and on top as the window manager has it. (Qt's own idea of the
    // active window can miss the focus coming back to a window it hid a
    // moment before, while the window manager and the X server have it.)
    QTRY_COMPARE(rootProperty("_NET_ACTIVE_WINDOW").value(0), static_cast<quint32>(AboutBox->winId()));
    QTRY_VERIFY(stackIndex(AboutBox) > stackIndex(fRAVadave));
    // As a task bar asks when the user picks the main window.
    activateAsPager(fRAVadave);
    QTRY_VERIFY(stackIndex(fRAVadave) > stackIndex(AboutBox));
    QVERIFY(stackIndex(AboutBox) >= 0);
  }

  void everyWindowShowsTheApplicationsIcon() {
    AboutBox->Show();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), QStringLiteral("Could not open file"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    for (const QWidget* window : {static_cast<const QWidget*>(AboutBox), static_cast<const QWidget*>(&box)}) {
      // _NET_WM_ICON: width, height, then the pixels.
      const QList<quint32> icon = x11Property(window, "_NET_WM_ICON");
      QVERIFY2(icon.size() >= 2 + 32 * 32, qPrintable(window->windowTitle()));
      QCOMPARE(icon.mid(0, 2), QList<quint32>({32, 32}));
      QCOMPARE(icon.mid(2, 32 * 32), x11Property(fRAVadave, "_NET_WM_ICON").mid(2, 32 * 32));
    }
  }

  void aMinimisedAboutWindowComesBack() {
    AboutBox->Show();
    QVERIFY(QTest::qWaitForWindowExposed(AboutBox));
    const QPoint at = AboutBox->pos();
    AboutBox->showMinimized();
    QTRY_COMPARE(x11Property(AboutBox, "WM_STATE").value(0), kIconicState);
    fRAVadave->activateWindow();
    QTRY_VERIFY(fRAVadave->isActiveWindow());
    fRAVadave->mhAbout->trigger();
    QTRY_COMPARE(x11Property(AboutBox, "WM_STATE").value(0), kNormalState);
    QTRY_VERIFY(AboutBox->isActiveWindow());
    QVERIFY(!AboutBox->isMinimized());
    QCOMPARE(AboutBox->pos(), at);
  }
};

QEP_X_DESKTOP_TEST_MAIN(TestWindowManager)

#include "test_window_manager.moc"

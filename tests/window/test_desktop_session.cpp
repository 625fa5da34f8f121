// The application as a whole on a real X desktop under openbox, with a
// display and window manager of the test's own: its dialog buttons as the
// desktop's theme would draw them, minimising the application from its main
// window, and a modal message box that the window manager minimises.

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "QEPlay.h"
#include "about.h"
#include "backends/linked_backends.h"
#include "components/application.h"
#include "components/message_box.h"
#include "modal.h"
#include "x_desktop_test_main.h"
#include "x_session.h"

namespace {

xcb_connection_t* connection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root; }

xcb_atom_t atom(const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection(), xcb_intern_atom(connection(), 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
  const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return found;
}

constexpr quint32 kNormalState = 1;
constexpr quint32 kIconicState = 3;

// WM_STATE as the window manager keeps it: normal, iconic, or 0 when the
// window is not managed.
quint32 wmState(const QWidget* window) {
  const xcb_atom_t state = atom("WM_STATE");
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection(), xcb_get_property(connection(), 0, static_cast<xcb_window_t>(window->winId()), state, state, 0, 2),
      nullptr);
  quint32 value = 0;
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
    value = *static_cast<const quint32*>(xcb_get_property_value(reply));
  std::free(reply);
  return value;
}

// A client message to the window manager about a window, as a task bar or
// the window's own title-bar boxes send it.
void tellWindowManager(const QWidget* window, const char* type, quint32 first, quint32 second = 0) {
  xcb_client_message_event_t message = {};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window->winId());
  message.type = atom(type);
  message.data.data32[0] = first;
  message.data.data32[1] = second;
  xcb_send_event(connection(), 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection());
}

// The user minimises a window with its minimise box (ICCCM WM_CHANGE_STATE).
void minimiseAsTheUser(const QWidget* window) { tellWindowManager(window, "WM_CHANGE_STATE", kIconicState); }

// The user picks a window on a task bar (_NET_ACTIVE_WINDOW from a pager).
void restoreAsTheUser(const QWidget* window) { tellWindowManager(window, "_NET_ACTIVE_WINDOW", 2, XCB_CURRENT_TIME); }

// Whether a widget was ever minimised while it was watched.
class MinimisedWatch : public QObject {
 public:
  explicit MinimisedWatch(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::WindowStateChange && widget_->isMinimized()) seen = true;
    return false;
  }
  bool seen = false;

 private:
  QWidget* widget_;
};

}  // namespace

class TestDesktopSession : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(qep::test::showTheProgramsWindows());
    QTRY_COMPARE(wmState(fRAVadave), kNormalState);
  }

  void dialogButtonsArePlain_data() {
    QTest::addColumn<bool>("fileDialog");
    QTest::newRow("message box") << false;
    QTest::newRow("Open dialog") << true;
  }
  void dialogButtonsArePlain() {
    // The desktop's theme gives dialog buttons icons where nothing says
    // otherwise; ours are plain, like the windows' other buttons.
    QFETCH(bool, fileDialog);
    QStringList withIcons;
    int buttons = 0;
    const auto look = [&withIcons, &buttons](QDialog* dialog) {
      for (QPushButton* button : dialog->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>()) {
        ++buttons;
        if (!button->icon().isNull()) withIcons << button->text();
      }
      dialog->reject();
    };
    if (fileDialog) {
      whenModal<QFileDialog>(look);
      fRAVadave->OpenDialog1->Execute();
    } else {
      whenModal<QMessageBox>(look);
      ShowMessageBox(fRAVadave, QMessageBox::Warning, QStringLiteral("Warning"), QStringLiteral("Could not open file"));
    }
    QVERIFY(buttons > 0);
    QCOMPARE(withIcons, QStringList());
  }

  void minimisingTheMainWindowMinimisesTheApplication_data() {
    QTest::addColumn<bool>("aboutMinimisedBefore");
    QTest::newRow("About on the screen") << false;
    // What the user minimised stays minimised when the main window comes back.
    QTest::newRow("About minimised by the user before") << true;
  }
  void minimisingTheMainWindowMinimisesTheApplication() {
    QFETCH(bool, aboutMinimisedBefore);
    AboutBox->Show();
    QTRY_COMPARE(wmState(AboutBox), kNormalState);
    const QPoint before = AboutBox->pos();
    AboutBox->move(before + QPoint(40, 30));  // placed by the user
    QTRY_VERIFY(AboutBox->isActiveWindow());
    // Where the window manager has put it: moved, and staying there.
    QPoint at;
    QTRY_VERIFY([&] {
      const QPoint now = AboutBox->pos();
      const bool settled = now != before && now == at;
      at = now;
      return settled;
    }());
    if (aboutMinimisedBefore) {
      minimiseAsTheUser(AboutBox);
      QTRY_COMPARE(wmState(AboutBox), kIconicState);
      QTRY_VERIFY(AboutBox->isMinimized());
    }

    minimiseAsTheUser(fRAVadave);
    QTRY_COMPARE(wmState(fRAVadave), kIconicState);
    QTRY_COMPARE(wmState(AboutBox), kIconicState);

    restoreAsTheUser(fRAVadave);
    QTRY_COMPARE(wmState(fRAVadave), kNormalState);
    // The application follows the main window as soon as Qt sees it back.
    QTRY_VERIFY(!fRAVadave->isMinimized());
    if (aboutMinimisedBefore) {
      QVERIFY(AboutBox->isMinimized());
      QCOMPARE(wmState(AboutBox), kIconicState);
      AboutBox->Show();  // as the user brings it back
    }
    QTRY_COMPARE(wmState(AboutBox), kNormalState);
    QVERIFY(!AboutBox->isMinimized());
    QCOMPARE(AboutBox->pos(), at);
    AboutBox->hide();
  }

  void aMinimisedMessageBoxComesBackWithItsOwner() {
    // openbox gives the modal box a minimise box and minimises its owner
    // with it; with no task bar nothing would be left on the screen.
    fRAVadave->showNormal();
    QTRY_COMPARE(wmState(fRAVadave), kNormalState);
    fRAVadave->activateWindow();
    QTRY_VERIFY(fRAVadave->isActiveWindow());
    bool minimised = false;
    bool back = false;
    whenModal<QMessageBox>([&minimised, &back](QMessageBox* box) {
      MinimisedWatch watch(box);
      // Minimised once the window manager has taken the box on. Qt asks the
      // window manager twice to activate a box it shows, and an activation
      // that comes after the minimise brings the box back before Qt sees it
      // go; a user whose click came that soon clicks again.
      if (QTest::qWaitFor([box] { return wmState(box) == kNormalState && box->isActiveWindow(); })) {
        for (int click = 0; click < 5 && !minimised; ++click) {
          minimiseAsTheUser(box);
          minimised = QTest::qWaitFor([&watch] { return watch.seen; }, 1000);
        }
      }
      back = QTest::qWaitFor([box] {
        return wmState(box) == kNormalState && wmState(fRAVadave) == kNormalState && !box->isMinimized() &&
               !fRAVadave->isMinimized();
      });
      box->button(QMessageBox::Ok)->click();
    });
    ShowMessageBox(fRAVadave, QMessageBox::Warning, QStringLiteral("Warning"), QStringLiteral("Could not open file"));
    QVERIFY2(minimised, "the window manager never minimised the box");
    QVERIFY(back);
  }
};

QEP_X_DESKTOP_TEST_MAIN(TestDesktopSession)

#include "test_desktop_session.moc"

#include "components/message_box.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>

#include "components/form.h"

namespace {

class CentredMessageBox : public QMessageBox {
 public:
  CentredMessageBox(QWidget* owner, Icon icon, const QString& caption, const QString& text)
      : QMessageBox(icon, caption, text, QMessageBox::Ok, owner), owner_(owner) {
    setDefaultButton(QMessageBox::Ok);
    setEscapeButton(QMessageBox::Ok);
  }

 protected:
  void changeEvent(QEvent* event) override {
    QMessageBox::changeEvent(event);
    // The box has no minimise box of its own, but some window managers give
    // it one all the same, and minimise its owner with it (openbox, which
    // minimises a window's transients with it). A modal box that goes
    // leaves nothing to act on: it comes back at once, its owner first.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
      QTimer::singleShot(0, this, [this] {
        for (QWidget* window : {owner_.data(), static_cast<QWidget*>(this)})
          if (window != nullptr && window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        activateWindow();
      });
  }

  void showEvent(QShowEvent* event) override {
    // QMessageBox takes its size here, before the window is mapped; the
    // place follows from it.
    QMessageBox::showEvent(event);
    const QWidget* ownerWindow = owner_ ? owner_->window() : nullptr;
    const QScreen* screen = ownerWindow ? ownerWindow->screen() : QGuiApplication::primaryScreen();
    const QMargins margins = vcl::frameMargins(this, ownerWindow);
    const QPoint frameAt = vcl::centredFrame(screen->geometry(), size().grownBy(margins));
    // move() places the frame once Qt knows it; before the window manager
    // has framed the window it places the client area.
    const QPoint knownFrame = geometry().topLeft() - pos();
    move(frameAt + QPoint(margins.left(), margins.top()) - knownFrame);
  }

 private:
  QPointer<QWidget> owner_;
};

int boxesShowing = 0;  // the window's thread

}  // namespace

void ShowMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text,
                    const QString& detail) {
  CentredMessageBox box(owner ? owner->window() : nullptr, icon, caption, text);
  // Beneath the text rather than behind a "Show Details..." button: the
  // box keeps its single OK button.
  if (!detail.isEmpty()) box.setInformativeText(detail);
  struct Showing {
    Showing() { ++boxesShowing; }
    ~Showing() { --boxesShowing; }
  } showing;
  box.exec();
}

bool MessageBoxShowing() { return boxesShowing > 0; }

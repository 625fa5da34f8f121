#include "components/form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

#include "components/application.h"
#include "components/resources.h"
#include "components/vcl_style.h"
#include "components/window_manager_hints.h"

namespace vcl {

QPoint centredFrame(const QRect& screen, const QSize& frame) {
  return {screen.x() + std::max(0, (screen.width() - frame.width()) / 2),
          screen.y() + std::max(0, (screen.height() - frame.height()) / 2)};
}

QMargins frameMargins(const QWidget* window, const QWidget* like) {
  for (const QWidget* w : {window, like}) {
    if (w == nullptr || !w->isVisible()) continue;
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    if (!margins.isNull()) return margins;
  }
  return {};
}

QRect fittedFrame(const QRect& available, const QRect& frame, const QSize& minimum) {
  const QSize size = frame.size().boundedTo(available.size()).expandedTo(minimum);
  const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - size.width()));
  const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - size.height()));
  return {QPoint(x, y), size};
}

void fitOnScreen(QWidget* window, const QWidget* like) {
  const QScreen* screen = like != nullptr ? like->screen() : window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // The window manager's own word on the frame where it gives one: a window
  // it has not framed yet can get another frame than `like` (a resizable
  // dialog has a handle along its bottom edge).
  const QMargins margins = frameExtents(window, std::chrono::milliseconds(500)).value_or(frameMargins(window, like));
  const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize()).grownBy(margins);
  const QRect client = fittedFrame(screen->availableGeometry(), window->geometry().marginsAdded(margins), minimum)
                           .marginsRemoved(margins);
  if (client.size() != window->size()) window->resize(client.size());
  // move() places the frame once Qt knows it; before the window manager has
  // framed the window it places the client area.
  const QPoint knownFrame = window->geometry().topLeft() - window->pos();
  window->move(client.topLeft() - knownFrame);
}

}  // namespace vcl

namespace {

// The window the others are placed by: the main window, or else any other
// window of ours on the screen.
QWidget* shownNeighbour(const QWidget* window) {
  QWidget* main = Application() != nullptr ? Application()->MainForm() : nullptr;
  if (main != nullptr && main != window && main->isVisible()) return main;
  for (QWidget* other : QApplication::topLevelWidgets())
    if (other != window && other->isVisible() && qobject_cast<TForm*>(other) != nullptr) return other;
  return nullptr;
}

}  // namespace

TForm::TForm(QWidget* parent) : QMainWindow(parent) { qepInitResources(); }

void TForm::setIcon(const QString& path) {
  qepInitResources();
  icon_ = path;
  setWindowIcon(QIcon(QPixmap::fromImage(loadPicture(path))));
}

void TForm::setFontSpec(const QString& spec) {
  font_ = spec;
  vcl::applyFont(this, spec);
}

void TForm::finishCreation() {
  for (QAction* action : findChildren<QAction*>())
    if (action->property("Separator").toBool()) action->setSeparator(true);

  QWidget* client = centralWidget();
  client->setFixedSize(clientWidth_, clientHeight_);
  client->setAutoFillBackground(true);
  QPalette palette = client->palette();
  palette.setColor(QPalette::Window, vcl::namedColor(color_));
  client->setPalette(palette);
  // The window is as large as its client area and menu bar, and no larger.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  layout()->activate();
  applyBorderIcons();
  if (position_ == QLatin1String("poDesigned")) move(left_, top_);
  emit OnCreate();
}

void TForm::applyBorderIcons() {
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (borderIcons_.contains(QLatin1String("biSystemMenu")))
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (borderIcons_.contains(QLatin1String("biMinimize"))) flags |= Qt::WindowMinimizeButtonHint;
  if (borderIcons_.contains(QLatin1String("biMaximize"))) flags |= Qt::WindowMaximizeButtonHint;
  setWindowFlags(flags);
}

void TForm::Show() {
  if (!shownOnce_ && position_ == QLatin1String("poScreenCenter")) centreOnScreen();
  shownOnce_ = true;
  // show() leaves a minimised window minimised.
  if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TForm::centreOnScreen() {
  adjustSize();
  // The window manager frames a window only once it shows; until then the
  // frame is taken to be that of our window already on the screen, which
  // the same window manager decorates alike.
  const QWidget* neighbour = shownNeighbour(this);
  const QMargins frame = vcl::frameMargins(this, neighbour);
  const QScreen* screen = neighbour != nullptr ? neighbour->screen() : this->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  move(vcl::centredFrame(screen->geometry(), size().grownBy(frame)));
}

bool TForm::OnTaskBar() const { return Application() != nullptr && Application()->MainForm() == this; }

void TForm::showEvent(QShowEvent* event) {
  // Sent before the window is mapped, when the window manager reads what
  // the window asks for: Qt's own Motif hints would leave it resizable and,
  // with no box, give it every box.
  if (!event->spontaneous()) {
    vcl::setMotifHints(this, vcl::fixedWindowHints(borderIcons_.contains(QLatin1String("biSystemMenu")),
                                                   borderIcons_.contains(QLatin1String("biMinimize")),
                                                   borderIcons_.contains(QLatin1String("biMaximize"))));
    if (!OnTaskBar()) vcl::skipTaskBar(this);
  }
  QMainWindow::showEvent(event);
}

void TForm::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  // Closing the main window, in any way, ends the program.
  if (event->isAccepted() && Application() != nullptr && Application()->MainForm() == this) QCoreApplication::quit();
}

void TForm::keyPressEvent(QKeyEvent* event) {
  // Enter presses the window's default button, wherever the focus is.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    for (QPushButton* button : findChildren<QPushButton*>()) {
      if (button->isDefault() && button->isVisible() && button->isEnabled()) {
        button->click();
        return;
      }
    }
  }
  QMainWindow::keyPressEvent(event);
}

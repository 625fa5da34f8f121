#include "components/form.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QScreen>

#include "components/application.h"
#include "components/resources.h"
#include "components/vcl_style.h"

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
  if (!shownOnce_ && position_ == QLatin1String("poScreenCenter")) {
    adjustSize();
    const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->geometry();
    const QSize size = frameGeometry().size();
    move(screen.x() + std::max(0, (screen.width() - size.width()) / 2),
         screen.y() + std::max(0, (screen.height() - size.height()) / 2));
  }
  shownOnce_ = true;
  show();
  raise();
  activateWindow();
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

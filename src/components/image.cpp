#include "components/image.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "components/resources.h"

TImage::TImage(QWidget* parent) : QWidget(parent) {
  qepInitResources();
  // Qt hands a release to the widget where its press began; the windows'
  // own releases show the ones that end over the picture.
  QCoreApplication::instance()->installEventFilter(this);
}

void TImage::setPicture(const QString& path) {
  path_ = path;
  picture_ = QPixmap::fromImage(loadPicture(path));
  update();
}

void TImage::setStretch(bool stretch) {
  stretch_ = stretch;
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (stretch_) {
    p.drawPixmap(rect(), picture_);
  } else {
    p.drawPixmap(0, 0, picture_);
  }
}

void TImage::mousePressEvent(QMouseEvent* event) {
  pressed_ |= event->button();
  const QPoint at = event->position().toPoint();
  emit OnMouseDown(this, event->button(), event->modifiers(), at.x(), at.y());
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  pressed_ &= ~event->button();
  const QPoint at = event->position().toPoint();
  // Qt grabs the mouse for every button; only the left one is captured here.
  if (event->button() != Qt::LeftButton && !rect().contains(at)) return;
  emit OnMouseUp(this, event->button(), event->modifiers(), at.x(), at.y());
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double-click is a press as well.
  mousePressEvent(event);
  if (event->button() == Qt::LeftButton) emit OnDblClick(this);
}

void TImage::hideEvent(QHideEvent* event) {
  pressed_ = {};  // a hidden picture hears no more of its presses
  QWidget::hideEvent(event);
}

bool TImage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonRelease || !watched->isWindowType()) return false;
  const auto* release = static_cast<QMouseEvent*>(event);
  if (pressed_ & release->button()) return false;  // it comes to the picture itself
  const QPoint global = release->globalPosition().toPoint();
  if (QApplication::widgetAt(global) != this) return false;
  const QPoint at = mapFromGlobal(global);
  emit OnMouseUp(this, release->button(), release->modifiers(), at.x(), at.y());
  return false;
}

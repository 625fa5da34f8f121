#include "components/image.h"

#include <QMouseEvent>
#include <QPainter>

#include "components/resources.h"

TImage::TImage(QWidget* parent) : QWidget(parent) { qepInitResources(); }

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
  const QPoint at = event->position().toPoint();
  emit OnMouseDown(this, event->button(), event->modifiers(), at.x(), at.y());
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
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

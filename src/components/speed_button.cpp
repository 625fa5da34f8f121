/*
 * Draws a button from its state and from glyph images cut in advance. Changing the path or the
 * image count goes through split(), which rebuilds the list that currentGlyph() picks from at each
 * paint.
 */
#include "components/speed_button.h"

#include <QEvent>
#include <QImage>
#include <QPainter>

#include "components/glyph.h"
#include "components/resources.h"
#include "components/vcl_style.h"

TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);  // speed buttons never take the focus
  resize(25, 23);
}

void TSpeedButton::setGlyph(const QString& path) {
  glyphPath_ = path;
  split();
}

void TSpeedButton::setNumGlyphs(int count) {
  // Zero or negative counts become one.
  numGlyphs_ = std::max(1, count);
  split();
}

void TSpeedButton::split() {
  // Loads the picture again on each call, so path and count can be set in either order.
  images_ = glyphPath_.isEmpty() ? QList<QPixmap>() : vcl::splitGlyph(loadPicture(glyphPath_), numGlyphs_);
  update();
}

QPixmap TSpeedButton::currentGlyph() const {
  if (images_.isEmpty()) return {};
  if (isEnabled()) return images_.first();
  // A glyph with a single image has no disabled picture, so one is derived from the enabled image.
  return images_.size() > 1 ? images_.at(1) : vcl::embossedGlyph(images_.first());
}

bool TSpeedButton::event(QEvent* event) {
  // Tooltips follow the window's ShowHint.
  if (event->type() == QEvent::ToolTip && !window()->property("ShowHint").toBool()) return true;
  return QAbstractButton::event(event);
}

void TSpeedButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, vcl::namedColor(QStringLiteral("clBtnFace")));
  const bool sunken = isDown();
  const QColor light = vcl::namedColor(QStringLiteral("clBtnHighlight"));
  const QColor dark = vcl::namedColor(QStringLiteral("clBtnShadow"));
  const QColor black(0, 0, 0);
  // Outer frame black on the bottom and right, inner shadow inside it.
  p.setPen(sunken ? black : light);
  // Stops short of the corner, which belongs to the right edge's colour.
  p.drawLine(r.topLeft(), r.topRight() - QPoint(1, 0));
  p.drawLine(r.topLeft(), r.bottomLeft() - QPoint(0, 1));
  p.setPen(sunken ? light : black);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
  p.setPen(dark);
  if (sunken) {
    p.drawLine(r.topLeft() + QPoint(1, 1), r.topRight() + QPoint(-2, 1));
    p.drawLine(r.topLeft() + QPoint(1, 1), r.bottomLeft() + QPoint(1, -2));
  } else {
    p.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1));
    p.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1));
  }
  const QPixmap glyph = currentGlyph();
  if (!glyph.isNull()) {
    // A 16 by 16 glyph on a 25 by 23 button lands at (4, 3), and at (5, 4) while pressed.
    const QPoint at((width() - glyph.width()) / 2, (height() - glyph.height()) / 2);
    p.drawPixmap(at + (sunken ? QPoint(1, 1) : QPoint()), glyph);
  }
}

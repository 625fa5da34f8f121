/*
 * Paints the shape from its stored colour and pen names.
 */
#include "components/shape.h"

#include <QPainter>

#include "components/vcl_style.h"

void TShape::setBrushColor(const QString& color) {
  brush_ = color;
  update();
}

void TShape::setPenStyle(const QString& style) {
  pen_ = style;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), vcl::namedColor(brush_));
  if (pen_ != QLatin1String("psClear")) {
    p.setPen(Qt::black);
    // A one-pixel outline reaches one past the rectangle's size, hence the shrinking.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

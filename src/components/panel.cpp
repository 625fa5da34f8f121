/*
 * Paints a panel from two stored strings. The setters only record a value and ask for a repaint;
 * paintEvent then lays down face, bevel and caption in that order.
 */
#include "components/panel.h"

#include <QPainter>

#include "components/vcl_style.h"

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

void TPanel::setCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TPanel::setBevelOuter(const QString& bevel) {
  bevelOuter_ = bevel;
  update();
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, vcl::namedColor(QStringLiteral("clBtnFace")));
  if (bevelOuter_ != QLatin1String("bvNone")) {
    // Names other than bvNone and bvRaised draw as sunken.
    const bool raised = bevelOuter_ == QLatin1String("bvRaised");
    const QColor light = vcl::namedColor(QStringLiteral("clBtnHighlight"));
    const QColor dark = vcl::namedColor(QStringLiteral("clBtnShadow"));
    p.setPen(raised ? light : dark);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(raised ? dark : light);
    // Drawn after the first pair, so the shared corner pixels take this colour.
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
  }
  if (!caption_.isEmpty()) {
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r, Qt::AlignCenter, caption_);
  }
}

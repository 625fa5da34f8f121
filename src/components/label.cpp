/*
 * Keeps a label's size in step with its text: a new caption, font or auto-size setting ends in
 * fitToText, which measures the text and reads the stored alignment name to choose the edge that
 * stays put.
 */
#include "components/label.h"

#include <QFontMetrics>

#include "components/vcl_style.h"

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
  resize(65, 17);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::setCaption(const QString& caption) {
  setText(caption);
  fitToText();
}

void TLabel::setAlignmentName(const QString& alignment) {
  alignment_ = alignment;
  // An unknown name is stored as given but aligns left.
  Qt::Alignment h = Qt::AlignLeft;
  if (alignment == QLatin1String("taRightJustify")) h = Qt::AlignRight;
  if (alignment == QLatin1String("taCenter")) h = Qt::AlignHCenter;
  setAlignment(h | Qt::AlignTop);
}

void TLabel::setAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  fitToText();
}

void TLabel::setFontSpec(const QString& spec) {
  font_ = spec;
  vcl::applyFont(this, spec);
  fitToText();
}

void TLabel::setColor(const QString& color) {
  color_ = color;
  QPalette p = palette();
  p.setColor(QPalette::Window, vcl::namedColor(color));
  setPalette(p);
  setAutoFillBackground(true);
}

void TLabel::fitToText() {
  if (!autoSize_ || wordWrap()) return;
  const QFontMetrics metrics(font());
  const QSize size(metrics.horizontalAdvance(text()), metrics.height());
  // Taken before the size changes: at x 100 and 65 wide the edge is 165, so 40-pixel text moves x
  // to 125.
  const int right = x() + width();
  if (alignment_ == QLatin1String("taRightJustify")) {
    setGeometry(right - size.width(), y(), size.width(), size.height());
  } else {
    resize(size);
  }
}

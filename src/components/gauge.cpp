/*
 * Turns a progress value into a percentage, and that into a bar and its text. setProgress() clamps
 * and stores the value, then asks for a repaint and tells a listening screen reader; paintEvent()
 * has the whole picture drawn anew from the current fields.
 */
#include "components/gauge.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "components/accessible.h"

namespace vcl {

// The inner max keeps the bounds in order, as std::clamp requires; with max below min the result
// is min.
int clampProgress(int progress, int min, int max) { return std::clamp(progress, min, std::max(min, max)); }

int percentDone(int progress, int min, int max) {
  if (max <= min) return 0;
  // Multiplied in 64 bits, as 100 times a large progress overflows an int. The division truncates:
  // 2 in 0..3 gives 66.
  return static_cast<int>((static_cast<long long>(clampProgress(progress, min, max)) - min) * 100 / (max - min));
}

// Rounds down: 33 percent of 98 pixels is 32.
int barWidth(int percent, int innerWidth) { return std::clamp(percent, 0, 100) * std::max(0, innerWidth) / 100; }

QString percentText(int percent) { return QString::asprintf("%d%%", percent); }

QImage gaugePicture(const QSize& size, qreal ratio, const QColor& back, const QColor& fore, int percent,
                    const QFont& font) {
  // Painted at the screen's own resolution, so the text is as sharp as the
  // labels beside it.
  QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_RGB32);
  // Set before painting, so the drawing below stays in widget units: at ratio 1.5 a width of 100
  // covers 150 pixels.
  image.setDevicePixelRatio(ratio);
  QPainter p(&image);
  const QRect all(QPoint(0, 0), size);
  p.fillRect(all, Qt::black);  // the single-line border
  const QRect inner = all.adjusted(1, 1, -1, -1);
  p.fillRect(inner, back);
  p.fillRect(QRect(inner.topLeft(), QSize(barWidth(percent, inner.width()), inner.height())), fore);
  // White XORed onto the picture inverts whatever lies beneath the text.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.setPen(Qt::white);
  QFont textFont = font;
  textFont.setStyleStrategy(QFont::NoAntialias);  // inverting smoothed edges leaves fringes
  p.setFont(textFont);
  p.drawText(inner, Qt::AlignCenter, percentText(percent));
  p.end();
  return image;
}

}  // namespace vcl

TGauge::TGauge(QWidget* parent) : QWidget(parent) { resize(100, 100); }

void TGauge::setProgress(int progress) {
  const int clamped = vcl::clampProgress(progress, min_, max_);
  // An unchanged value, even one clamped to the same bound, causes no repaint and no event.
  if (clamped == progress_) return;
  progress_ = clamped;
  update();
  vcl::notifyGaugeValue(this);
}

void TGauge::setForeColor(const QColor& color) {
  fore_ = color;
  update();
}

void TGauge::setBackColor(const QColor& color) {
  back_ = color;
  update();
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter(this).drawImage(0, 0, vcl::gaugePicture(size(), devicePixelRatioF(), back_, fore_, PercentDone(), font()));
}

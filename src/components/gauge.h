#pragma once

// A horizontal percentage bar with a single-line border and the percentage
// as centred text, drawn inverted over the bar and the background.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

namespace vcl {

// Progress clamped into min..max.
int clampProgress(int progress, int min, int max);
// Percent done, 0..100, for a progress within min..max.
int percentDone(int progress, int min, int max);
// Width in pixels of the bar inside an inner width.
int barWidth(int percent, int innerWidth);
// The text drawn on the gauge: "%d%%".
QString percentText(int percent);

// The gauge's picture in device pixels, `ratio` of them to a pixel of a
// gauge of `size`: a single-line border, the bar and the percentage in
// `font`, inverted over whatever lies beneath it.
QImage gaugePicture(const QSize& size, qreal ratio, const QColor& back, const QColor& fore, int percent,
                    const QFont& font);

}  // namespace vcl

class TGauge : public QWidget {
  Q_OBJECT

 public:
  explicit TGauge(QWidget* parent = nullptr);

  int Progress() const { return progress_; }
  void setProgress(int progress);  // stores the nearer bound when out of range
  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  QColor ForeColor() const { return fore_; }
  void setForeColor(const QColor& color);
  QColor BackColor() const { return back_; }
  void setBackColor(const QColor& color);
  int PercentDone() const { return vcl::percentDone(progress_, min_, max_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int progress_ = 0;
  int min_ = 0;
  int max_ = 100;
  QColor fore_ = Qt::black;
  QColor back_ = Qt::white;
};

#pragma once

// A horizontal track bar in the classic desktop look: a sunken channel
// that shows no value, a thumb pointing down at the tick marks below it,
// one tick for every Frequency (QSlider's tickInterval) values. The value,
// its range, steps and keys are QSlider's; the mouse follows the thumb as
// drawn: dragging it moves the value, a press beside it moves the value a
// page toward the pointer.

#include <QList>
#include <QPolygon>
#include <QRect>
#include <QSlider>

namespace vcl {

// Where the parts of a track bar go in a control of a given size.
struct TrackBarLayout {
  int first = 0;  // x of the thumb's middle at the minimum
  int last = 0;   // and at the maximum
  QRect channel;
  int thumbTop = 0;
  int tickTop = 0;     // the tick marks' first and last rows, clear of the
  int tickBottom = 0;  // focus rectangle along the edge

  // The box of the thumb whose middle is at x.
  QRect thumb(int x) const;
  // Its outline: top-left, top-right, the two ends of the body's bottom
  // (right, then left) and the tip between them.
  QPolygon thumbOutline(int x) const;
};

TrackBarLayout trackBarLayout(const QSize& size);

// x of the thumb's middle for a value within min..max.
int thumbMiddle(const TrackBarLayout& layout, int value, int min, int max);

// The value nearest to a pointer at x, within min..max.
int trackValueAt(const TrackBarLayout& layout, int x, int min, int max);

// x of each tick mark: every `frequency` values from min, and max.
QList<int> tickMiddles(const TrackBarLayout& layout, int min, int max, int frequency);

}  // namespace vcl

class TTrackBar : public QSlider {
  Q_OBJECT

 public:
  explicit TTrackBar(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int grabOffset_ = 0;  // from the thumb's middle to the pointer, while dragging
  bool dragging_ = false;
};

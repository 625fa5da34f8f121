/*
 * Lays out, paints and drags a horizontal slider. trackBarLayout turns the widget's size into
 * pixel positions, while thumbMiddle and trackValueAt map between a value and the thumb's middle
 * in opposite directions. Painting and mouse handling each compute the layout from the current
 * size, so what is drawn and what can be grabbed agree. A press on the thumb starts a drag, which
 * the move and release handlers continue through dragging_ and grabOffset_.
 */
#include "components/track_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "components/vcl_style.h"

namespace vcl {
namespace {

constexpr int kThumbWidth = 11;  // an odd width, so the point has a middle
constexpr int kThumbBody = 8;    // rows above the point
constexpr int kThumbPoint = 5;   // rows of the point
constexpr int kMargin = 3;       // between the thumb at either end and the edge
constexpr int kChannelHeight = 4;
constexpr int kTickLength = 3;

}  // namespace

QRect TrackBarLayout::thumb(int x) const {
  return {x - kThumbWidth / 2, thumbTop, kThumbWidth, kThumbBody + kThumbPoint};
}

// The order of the points matters: paintEvent picks the corners and the tip by index.
QPolygon TrackBarLayout::thumbOutline(int x) const {
  const QRect t = thumb(x);
  const int bodyBottom = t.top() + kThumbBody - 1;
  return QPolygon(
      {t.topLeft(), t.topRight(), QPoint(t.right(), bodyBottom), QPoint(x, t.bottom()), QPoint(t.left(), bodyBottom)});
}

TrackBarLayout trackBarLayout(const QSize& size) {
  TrackBarLayout layout;
  layout.first = kThumbWidth / 2 + kMargin;
  // At width 100 the thumb's middle travels from 8 to 91. A widget too narrow for that gets last
  // equal to first, never less.
  layout.last = std::max(layout.first, size.width() - 1 - kThumbWidth / 2 - kMargin);
  layout.thumbTop = 0;
  // The channel runs a little past both ends of the thumb's travel, level
  // with the middle of the thumb's body.
  layout.channel = QRect(QPoint(layout.first - 2, (kThumbBody - kChannelHeight) / 2),
                         QPoint(layout.last + 2, (kThumbBody - kChannelHeight) / 2 + kChannelHeight - 1));
  // At height 30 the ticks take rows 26 to 28, which leaves row 29 to the focus rectangle.
  layout.tickBottom = size.height() - 2;
  layout.tickTop = layout.tickBottom - kTickLength + 1;
  return layout;
}

int thumbMiddle(const TrackBarLayout& layout, int value, int min, int max) {
  if (max <= min) return layout.first;
  const long long span = max - min;
  const long long offset = static_cast<long long>(std::clamp(value, min, max)) - min;
  // Adding half the span rounds to the nearest pixel: value 5 of 0 to 10 over 83 pixels gives (415
  // + 5) / 10 = 42 past first.
  return layout.first + static_cast<int>((offset * (layout.last - layout.first) + span / 2) / span);
}

int trackValueAt(const TrackBarLayout& layout, int x, int min, int max) {
  const int travel = layout.last - layout.first;
  if (max <= min || travel <= 0) return min;
  // Positions beyond either end count as that end, so dragging too far holds the minimum or
  // maximum.
  const long long along = std::clamp(x, layout.first, layout.last) - layout.first;
  return min + static_cast<int>((along * (static_cast<long long>(max) - min) + travel / 2) / travel);
}

QList<int> tickMiddles(const TrackBarLayout& layout, int min, int max, int frequency) {
  QList<int> ticks;
  const int step = std::max(1, frequency);
  // The wide counter lets the last step pass max without overflowing.
  for (long long v = min; v < max; v += step) ticks.append(thumbMiddle(layout, static_cast<int>(v), min, max));
  // The maximum gets a tick even off the step: 0 to 10 by 4 marks 0, 4, 8 and 10.
  ticks.append(thumbMiddle(layout, max, min, max));
  return ticks;
}

}  // namespace vcl

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void TTrackBar::paintEvent(QPaintEvent*) {
  const vcl::TrackBarLayout layout = vcl::trackBarLayout(size());
  const QColor face = vcl::namedColor(QStringLiteral("clBtnFace"));
  const QColor light = vcl::namedColor(QStringLiteral("clBtnHighlight"));
  const QColor shadow = vcl::namedColor(QStringLiteral("clBtnShadow"));
  const QColor black(0, 0, 0);
  QPainter p(this);
  p.fillRect(rect(), face);

  // The channel: sunken, the same from end to end whatever the value.
  const QRect c = layout.channel;
  // The lines below leave this light colour showing along the bottom and right edges.
  p.fillRect(c, light);
  p.setPen(shadow);
  p.drawLine(c.topLeft(), c.topRight() - QPoint(1, 0));
  p.drawLine(c.topLeft(), c.bottomLeft() - QPoint(0, 1));
  p.setPen(black);
  p.drawLine(c.topLeft() + QPoint(1, 1), c.topRight() + QPoint(-2, 1));
  p.drawLine(c.topLeft() + QPoint(1, 1), c.bottomLeft() + QPoint(1, -2));
  p.setPen(face);
  p.drawLine(c.bottomLeft() + QPoint(1, -1), c.bottomRight() + QPoint(-1, -1));
  p.drawLine(c.topRight() + QPoint(-1, 1), c.bottomRight() + QPoint(-1, -1));

  // TicksBothSides includes this bit, so it draws the lower ticks too.
  if (tickPosition() & QSlider::TicksBelow) {
    p.setPen(black);
    for (int x : vcl::tickMiddles(layout, minimum(), maximum(), tickInterval()))
      p.drawLine(x, layout.tickTop, x, layout.tickBottom);
  }

  // The thumb, a raised pentagon pointing down at the ticks.
  const QPolygon thumb = layout.thumbOutline(vcl::thumbMiddle(layout, sliderPosition(), minimum(), maximum()));
  const QPoint topLeft = thumb.at(0), topRight = thumb.at(1), bodyRight = thumb.at(2), tip = thumb.at(3),
               bodyLeft = thumb.at(4);
  p.setPen(Qt::NoPen);
  p.setBrush(face);
  p.drawPolygon(thumb);
  p.setPen(light);
  p.drawLine(topLeft, topRight - QPoint(1, 0));
  p.drawLine(topLeft, bodyLeft);
  p.drawLine(bodyLeft, tip);
  p.setPen(shadow);
  p.drawLine(topRight + QPoint(-1, 1), bodyRight - QPoint(1, 0));
  p.drawLine(bodyRight - QPoint(1, 0), tip - QPoint(0, 1));
  p.setPen(black);
  p.drawLine(topRight, bodyRight);
  // Drawn last, so black covers the tip where the light slope also ended.
  p.drawLine(bodyRight, tip);

  if (hasFocus()) {
    QPen dotted(black);
    dotted.setStyle(Qt::DotLine);
    p.setPen(dotted);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TTrackBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  event->accept();
  const vcl::TrackBarLayout layout = vcl::trackBarLayout(size());
  const int x = event->position().toPoint().x();
  const int middle = vcl::thumbMiddle(layout, sliderPosition(), minimum(), maximum());
  if (layout.thumb(middle).contains(event->position().toPoint())) {
    dragging_ = true;
    // Keeps the thumb from jumping to the pointer: grabbed 3 pixels right of its middle, it stays
    // 3 pixels behind.
    grabOffset_ = x - middle;
    setSliderDown(true);
  } else {
    // One page step for each press, towards the side of the thumb that was clicked.
    triggerAction(x < middle ? SliderPageStepSub : SliderPageStepAdd);
  }
}

void TTrackBar::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const int x = event->position().toPoint().x() - grabOffset_;
  setSliderPosition(vcl::trackValueAt(vcl::trackBarLayout(size()), x, minimum(), maximum()));
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing another button leaves the drag running.
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  setSliderDown(false);
}

#pragma once

#include <QSlider>

// A track bar: a slider with tick marks, set up by its description through
// QSlider's own properties.
class TTrackBar : public QSlider {
  Q_OBJECT

 public:
  explicit TTrackBar(QWidget* parent = nullptr) : QSlider(Qt::Horizontal, parent) {}
};

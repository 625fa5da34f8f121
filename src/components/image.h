#pragma once

// A picture, stretched to the control when Stretch is set, with mouse-down,
// mouse-up and double-click events. It captures the mouse only while the
// left button is held: a release of another button outside the picture
// belongs to whatever lies there, so the picture does not hear it, and a
// release over the picture is the picture's wherever its press began.

#include <QPixmap>
#include <QString>
#include <QWidget>

class TImage : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Picture READ Picture WRITE setPicture)
  Q_PROPERTY(bool Stretch READ Stretch WRITE setStretch)

 public:
  explicit TImage(QWidget* parent = nullptr);

  QString Picture() const { return path_; }
  void setPicture(const QString& path);
  bool Stretch() const { return stretch_; }
  void setStretch(bool stretch);
  const QPixmap& pixmap() const { return picture_; }

 signals:
  void OnMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void OnMouseUp(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void OnDblClick(QObject* sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString path_;
  QPixmap picture_;
  bool stretch_ = false;
  Qt::MouseButtons pressed_;  // presses the picture heard, whose releases come to it
};

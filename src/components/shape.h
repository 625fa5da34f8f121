/*
 * Holds a fill colour and a pen style as names, which paintEvent interprets at each repaint.
 */
#pragma once

// A filled rectangle; with no pen it has no outline.

#include <QString>
#include <QWidget>

class TShape : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString BrushColor READ BrushColor WRITE setBrushColor)
  Q_PROPERTY(QString PenStyle READ PenStyle WRITE setPenStyle)

 public:
  explicit TShape(QWidget* parent = nullptr) : QWidget(parent) {}

  QString BrushColor() const { return brush_; }
  void setBrushColor(const QString& color);
  QString PenStyle() const { return pen_; }
  void setPenStyle(const QString& style);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString brush_ = QStringLiteral("clWhite");
  // Only psClear drops the outline; other names draw the same black line.
  QString pen_ = QStringLiteral("psSolid");
};

#pragma once

// A flat toolbar button with a picture and a tooltip: it draws raised, sinks
// while pressed, and shows the left image of its glyph when enabled and the
// right one when disabled.

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

class TSpeedButton : public QAbstractButton {
  Q_OBJECT
  Q_PROPERTY(QString Glyph READ Glyph WRITE setGlyph)
  Q_PROPERTY(int NumGlyphs READ NumGlyphs WRITE setNumGlyphs)
  Q_PROPERTY(QString Hint READ Hint WRITE setHint)

 public:
  explicit TSpeedButton(QWidget* parent = nullptr);

  QString Glyph() const { return glyphPath_; }
  void setGlyph(const QString& path);  // an image file or a Qt resource path
  int NumGlyphs() const { return numGlyphs_; }
  void setNumGlyphs(int count);
  QString Hint() const { return toolTip(); }
  // The hint is the tooltip, and what a screen reader calls the button.
  void setHint(const QString& hint) {
    setToolTip(hint);
    setAccessibleName(hint);
  }

  // The image drawn in the current state.
  QPixmap currentGlyph() const;

  QSize sizeHint() const override { return {25, 23}; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void split();

  QString glyphPath_;
  int numGlyphs_ = 1;
  QList<QPixmap> images_;
};

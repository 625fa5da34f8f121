#pragma once

// A label drawn on its parent's face. With AutoSize it takes the size of its
// text; a right-justified auto-sized label keeps its right edge where it is.

#include <QLabel>

class TLabel : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
  Q_PROPERTY(QString Alignment READ AlignmentName WRITE setAlignmentName)
  Q_PROPERTY(bool AutoSize READ AutoSize WRITE setAutoSize)
  Q_PROPERTY(QString Font READ FontSpec WRITE setFontSpec)
  Q_PROPERTY(QString Color READ Color WRITE setColor)

 public:
  // A new label is 65 x 17, auto-sized and left-justified.
  explicit TLabel(QWidget* parent = nullptr);

  QString Caption() const { return text(); }
  void setCaption(const QString& caption);
  QString AlignmentName() const { return alignment_; }
  void setAlignmentName(const QString& alignment);  // taLeftJustify, taRightJustify, taCenter
  bool AutoSize() const { return autoSize_; }
  void setAutoSize(bool autoSize);
  QString FontSpec() const { return font_; }
  void setFontSpec(const QString& spec);
  QString Color() const { return color_; }
  void setColor(const QString& color);  // an opaque background; none by default

 private:
  void fitToText();

  QString alignment_ = QStringLiteral("taLeftJustify");
  QString font_;
  QString color_;
  bool autoSize_ = true;
};

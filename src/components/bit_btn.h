#pragma once

// A push button with a glyph. Kind bkOK makes it the standard OK button:
// caption "OK", a check-mark glyph, and the window's default button, which
// Enter presses.

#include <QPushButton>
#include <QString>

class TBitBtn : public QPushButton {
  Q_OBJECT
  Q_PROPERTY(QString Kind READ Kind WRITE setKind)

 public:
  explicit TBitBtn(QWidget* parent = nullptr);

  QString Kind() const { return kind_; }
  void setKind(const QString& kind);

 private:
  QString kind_ = QStringLiteral("bkCustom");
};

#pragma once

// A panel: a button-face rectangle with a one-pixel outer bevel (raised
// unless told otherwise) and an optional centred caption.

#include <QString>
#include <QWidget>

class TPanel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
  Q_PROPERTY(QString BevelOuter READ BevelOuter WRITE setBevelOuter)

 public:
  explicit TPanel(QWidget* parent = nullptr);

  QString Caption() const { return caption_; }
  void setCaption(const QString& caption);
  QString BevelOuter() const { return bevelOuter_; }
  void setBevelOuter(const QString& bevel);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  QString bevelOuter_ = QStringLiteral("bvRaised");
};

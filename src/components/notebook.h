#pragma once

// Pages of which one shows at a time, chosen by PageIndex.

#include <QStackedWidget>

class TNotebook : public QStackedWidget {
  Q_OBJECT
  Q_PROPERTY(int PageIndex READ PageIndex WRITE setPageIndex)
  Q_PROPERTY(QString Color READ Color WRITE setColor)

 public:
  explicit TNotebook(QWidget* parent = nullptr) : QStackedWidget(parent) {}

  int PageIndex() const { return currentIndex(); }
  void setPageIndex(int index) { setCurrentIndex(index); }
  QString Color() const { return color_; }
  void setColor(const QString& color);

 private:
  QString color_;
};

#pragma once

// The window's menu bar. Alt pressed and released alone hands it the
// keyboard with its first title highlighted; Escape, Alt again or a chosen
// command gives the keyboard back to the control that had it.

#include <QMenuBar>
#include <QPointer>

class TMainMenu : public QMenuBar {
  Q_OBJECT

 public:
  explicit TMainMenu(QWidget* parent = nullptr);

 protected:
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void giveBack();

  QPointer<QWidget> control_;  // the control the keyboard goes back to
};

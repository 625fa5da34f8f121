#include "components/main_menu.h"

#include <QApplication>
#include <QFocusEvent>
#include <QStyle>
#include <QStyleOptionMenuItem>

TMainMenu::TMainMenu(QWidget* parent) : QMenuBar(parent) {
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now != nullptr && now != this && now->window() == window()) control_ = now;
  });
}

void TMainMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
  QMenuBar::initStyleOption(option, action);
  // While the menu bar has the keyboard its current title is drawn as
  // chosen, so the user sees where the keyboard is.
  if (hasFocus() && action == activeAction()) option->state |= QStyle::State_Selected | QStyle::State_Sunken;
}

void TMainMenu::focusInEvent(QFocusEvent* event) {
  QMenuBar::focusInEvent(event);
  // A menu opened by its mnemonic while the bar already had the keyboard
  // leaves Qt remembering the bar itself as the control to return to: when
  // the navigation ends, or the window comes back from a dialog, the bar gets
  // the focus with no title to move among. The keyboard belongs to the
  // control that last had it.
  if (activeAction() == nullptr && QApplication::activePopupWidget() == nullptr) giveBack();
}

void TMainMenu::giveBack() {
  if (control_ != nullptr && control_->isVisible() && control_->isEnabled()) control_->setFocus(Qt::OtherFocusReason);
}

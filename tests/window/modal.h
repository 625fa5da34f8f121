#pragma once

// Acting on modal dialogs that the code under test opens: the action runs
// once the dialog is up, from the dialog's own event loop.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

template <typename Dialog>
void whenModal(std::function<void(Dialog*)> action, int triesLeft = 500) {
  QTimer::singleShot(10, [action, triesLeft] {
    if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
      action(dialog);
    } else if (triesLeft > 0) {
      whenModal<Dialog>(action, triesLeft - 1);
    }
  });
}

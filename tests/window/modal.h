#pragma once

// Acting on modal dialogs that the code under test opens: the action runs
// once the dialog is up, from the dialog's own event loop.

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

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

// Presses OK on the next message box, keeping its caption, text, icon,
// number of buttons and, when it has one, the detail under its text.
inline std::shared_ptr<QStringList> expectMessageBox() {
  auto seen = std::make_shared<QStringList>();
  whenModal<QMessageBox>([seen](QMessageBox* box) {
    *seen << box->windowTitle() << box->text() << QString::number(box->icon())
          << QString::number(box->buttons().size());
    if (!box->informativeText().isEmpty()) *seen << box->informativeText();
    box->button(QMessageBox::Ok)->click();
  });
  return seen;
}

// Closes every message box shown while it lives with OK, and keeps each
// one's caption and text, for code that must show none or one.
class MessageBoxWatch : public QObject {
 public:
  MessageBoxWatch() { QApplication::instance()->installEventFilter(this); }
  ~MessageBoxWatch() override { QApplication::instance()->removeEventFilter(this); }

  QStringList seen;

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box != nullptr && event->type() == QEvent::Show) {
      seen << box->windowTitle() + QStringLiteral(": ") + box->text();
      QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
    }
    return QObject::eventFilter(watched, event);
  }
};

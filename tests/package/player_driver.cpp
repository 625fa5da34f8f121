// Loaded by Qt into the unpacked player (QT_QPA_GENERIC_PLUGINS), this does
// what a person would: presses the Open button, names the file given in
// QEP_DRIVE_FILE in the dialog, presses Play once the media control offers
// it, and presses Exit once playback has come to its end. It finds the
// controls by their names and by what they tell a screen reader, so it needs
// none of the player's code. Any message box ends the player with status 3
// and the box's text on standard error.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

template <typename Widget>
Widget* findNamed(const QString& name) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* widget = top->findChild<Widget*>(name)) return widget;
  return nullptr;
}

// The media control's button a screen reader reads as `name`.
QAccessibleInterface* mediaButton(const QString& name) {
  QAccessibleInterface* control = QAccessible::queryAccessibleInterface(findNamed<QWidget>("MediaPlayer1"));
  if (control == nullptr) return nullptr;
  for (int i = 0; i < control->childCount(); ++i)
    if (control->child(i)->text(QAccessible::Name) == name) return control->child(i);
  return nullptr;
}

bool offered(const QString& name) {
  const QAccessibleInterface* button = mediaButton(name);
  return button != nullptr && !button->state().disabled;
}

// From the event loop, so that a modal dialog the click opens runs there.
void click(QAbstractButton* button) {
  QTimer::singleShot(0, button, [button] { button->click(); });
}

class PlayerDriver : public QObject {
 public:
  explicit PlayerDriver(QString file) : file_(std::move(file)) {
    QCoreApplication::instance()->installEventFilter(this);
    connect(&tick_, &QTimer::timeout, this, &PlayerDriver::step);
    tick_.start(10);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        std::fprintf(stderr, "player_driver: message box \"%s\"\n", qPrintable(box->text()));
        std::fflush(stderr);
        std::_Exit(3);
      }
    return QObject::eventFilter(watched, event);
  }

 private:
  enum class Stage { Window, Dialog, Opened, Started, Playing, Done };

  // One look at the player each tick: each stage waits for what the person
  // would wait to see.
  void step() {
    switch (stage_) {
      case Stage::Window:
        if (auto* open = findNamed<QAbstractButton>("sbOpenFile"); open != nullptr && open->isVisible()) {
          click(open);
          stage_ = Stage::Dialog;
        }
        break;
      case Stage::Dialog:
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
          dialog->findChild<QLineEdit*>("fileNameEdit")->setText(file_);
          dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open)->click();
          stage_ = Stage::Opened;
        }
        break;
      case Stage::Opened:
        if (offered("Play")) {
          mediaButton("Play")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
          stage_ = Stage::Started;
        }
        break;
      case Stage::Started:
        if (offered("Stop")) stage_ = Stage::Playing;
        break;
      case Stage::Playing:
        if (!offered("Stop") && offered("Play")) {
          click(findNamed<QAbstractButton>("sbExit"));
          stage_ = Stage::Done;
        }
        break;
      case Stage::Done: break;
    }
  }

  QString file_;
  QTimer tick_;
  Stage stage_ = Stage::Window;
};

}  // namespace

class PlayerDriverPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "player_driver.json")

 public:
  QObject* create(const QString&, const QString&) override {
    return new PlayerDriver(qEnvironmentVariable("QEP_DRIVE_FILE"));
  }
};

#include "player_driver.moc"

#include "components/application.h"

#include <QFile>
#include <QSettings>
#include <QTimer>
#include <exception>
#include <utility>

#include "components/accessible.h"
#include "components/message_box.h"
#include "components/vcl_style.h"

namespace {

// The command line as Qt sees it, for the life of the process (there is only
// ever one application object): the program's name and nothing else.
int qtArgc = 1;
char fallbackName[] = "qep98";
char* qtArgv[] = {fallbackName, nullptr};

int& programNameOnly(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr) qtArgv[0] = argv[0];
  return qtArgc;
}

}  // namespace

TApplication::TApplication(int argc, char** argv, const qep::Backends& backends)
    : QApplication(programNameOnly(argc, argv), qtArgv), backends_(backends) {
  // Names as the system gives them; a name that is not valid in the locale's
  // encoding comes through as the file system encodes it.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) files_ << QFile::decodeName(argv[i]);
  // The player keeps no settings: point Qt's own settings files (the file
  // dialog's history among them) at a place no file can be created.
  for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
  setQuitOnLastWindowClosed(false);
  vcl::installFontSubstitutions();
  vcl::installStyle();
  vcl::installAccessibility();
}

TApplication::~TApplication() {
  // Windows go in the reverse order of their creation.
  while (!forms_.isEmpty()) delete forms_.takeLast();
}

void TApplication::setTitle(const QString& title) {
  // The application name, not the display name: Qt would append a display
  // name to every window title.
  setApplicationName(title);
}

void TApplication::adoptForm(QWidget* form) {
  forms_.append(form);
  if (mainForm_ != nullptr) return;
  mainForm_ = form;
  form->installEventFilter(this);
  // The main window's icon is the application's, on its task-bar entry and
  // on every window that has none of its own.
  setWindowIcon(form->windowIcon());
}

int TApplication::Run() {
  if (mainForm_ == nullptr) return 0;
  mainForm_->show();
  return exec();
}

void TApplication::AfterFirstPaint(std::function<void()> work) { afterFirstPaint_ = std::move(work); }

bool TApplication::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mainForm_ && event->type() == QEvent::Paint && afterFirstPaint_) {
    // Queued, so the paint and its flush to the screen come first.
    QTimer::singleShot(0, this, std::exchange(afterFirstPaint_, {}));
  }
  if (watched == mainForm_ && event->type() == QEvent::WindowStateChange) followMainForm();
  return QApplication::eventFilter(watched, event);
}

void TApplication::followMainForm() {
  if (mainForm_->isMinimized()) {
    for (QWidget* form : forms_) {
      if (form == mainForm_ || !form->isVisible() || form->isMinimized()) continue;
      minimisedWithMain_.append(form);
      form->showMinimized();
    }
    return;
  }
  for (const QPointer<QWidget>& form : std::exchange(minimisedWithMain_, {}))
    if (form && form->isVisible() && form->isMinimized())
      form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
}

void TApplication::HandleException() {
  try {
    throw;
  } catch (const std::exception& e) {
    ShowException(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowException(QStringLiteral("Unknown failure"));
  }
}

void TApplication::ShowException(const QString& message) {
  // One box at a time: a failure while a box waits for the user (an output
  // lost while the box is up, say) is not stacked on it.
  if (MessageBoxShowing()) return;
  // Over whichever of our windows is active; centred on its screen.
  QWidget* owner = QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : mainForm_;
  ShowMessageBox(owner, QMessageBox::Critical, title(), message + QLatin1Char('.'));
}

TApplication* Application() { return qobject_cast<TApplication*>(QCoreApplication::instance()); }

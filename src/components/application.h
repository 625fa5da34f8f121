#pragma once

// The application object: its title, the windows it owns, the event loop,
// the media back-ends its media controls play through, and the
// application-level handler that shows a failure of an event handler in an
// error box, after which the loop carries on. The components that run
// handlers catch their failures and hand them to it, so none unwinds
// through Qt's event code.

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "backends.h"

class TApplication : public QApplication {
  Q_OBJECT

 public:
  // `backends` opens the media controls' devices and outputs; it outlives
  // the application. Every argument is a file to play, so Qt sees the
  // program's name alone and acts on none of its own options (-reverse,
  // -stylesheet, ...).
  TApplication(int argc, char** argv, const qep::Backends& backends);
  ~TApplication() override;

  // The title the window system and our error boxes use.
  void setTitle(const QString& title);
  QString title() const { return applicationName(); }

  // Takes ownership of a window; the first one created ends the program
  // when it closes.
  template <typename Form>
  Form* CreateForm() {
    auto* form = new Form();
    adoptForm(form);
    return form;
  }

  int Run();

  // Runs work once on the loop after the main window's first paint, for
  // what the window need not wait for. Call it before Run().
  void AfterFirstPaint(std::function<void()> work);

  const qep::Backends& MediaBackends() const { return backends_; }

  // The files the program was started with, as given.
  QStringList Files() const { return files_; }

  // The first window created; closing it ends the program. Minimising it
  // minimises the application as a whole: the other windows go with it and
  // come back where they were when it is restored.
  QWidget* MainForm() const { return mainForm_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

  // Shows a failure as the application-level handler does: the message
  // followed by ".", captioned with the title, with an error icon and OK.
  void ShowException(const QString& message);
  // The same for the exception being handled; call it from a catch block.
  void HandleException();

 private:
  void adoptForm(QWidget* form);
  void followMainForm();

  const qep::Backends& backends_;
  QWidget* mainForm_ = nullptr;
  QList<QWidget*> forms_;
  // The windows minimised because the main window was, to restore with it.
  QList<QPointer<QWidget>> minimisedWithMain_;
  std::function<void()> afterFirstPaint_;
  QStringList files_;
};

TApplication* Application();
